#pragma once

// The processor registry: every file kind and every processor, with the texts, options and tool
// of each. Everything else (file records, flows, profiles, the log's names, the watcher, the
// Files pane, the Settings pages, the warm tools) looks things up here.
//
// Adding a processor:
//   1. one ProcessorKind in processorKinds() (processor_registry.cpp): its id (the stored key,
//      never changed once released), texts, options (an option added later to a released
//      processor has writtenWhenAbsent = false, so that older files read and write the same
//      bytes), Settings page, tool script (relative to resources/scripts) and whether the warm
//      worker may host it; add its id to the processors of the FileKind whose flow runs it
//      (or a new FileKind);
//   2. one adapter script under resources/scripts/<folder>/ (and, when it runs warm and keeps
//      state between runs, a <folder>/warm.js hook: see worker/worker.js);
//   3. one argument builder (tool_arguments.h) named in the descriptor. A tool whose result is
//      not the output file (a linter's report) gets a run of its own in processing/processor.cpp
//      instead (see customRun there).
// The Settings page, the flow popups, the log's name and the profile's stored form follow.

#include "model/project.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace mirevale::model {

class Profile;
struct ToolCall;
struct ToolInput;

// How an option is stored and shown.
enum class OptionKind {
    Switch,      // bool; a check box
    Choice,      // int, the row; a radio group
    NamedChoice, // string, the row's title lower-cased; a radio group
    Text,        // string ("" when absent)
    List,        // string list
};

struct OptionDescriptor {
    QString key; // in the profile's stored form
    OptionKind kind = OptionKind::Switch;
    QJsonValue initial; // in the processor's default profile; undefined: the kind's zero
    QString label;      // the control's title
    QString help;       // its tool tip; may be empty
    QStringList rows;   // the rows of a choice
    // Choice: the value stored for each row (JSHint's "esversion": 11); empty: the row itself.
    QList<int> values;
    QString outlet;      // the control's objectName
    int fallbackRow = 0; // Choice: the row of a stored value that is no row (-1: none)
    // False for an option added after its processor was released: a profile that lacks it
    // keeps lacking it (and reads as the kind's zero), so older files keep their bytes.
    bool writtenWhenAbsent = true;
    // NamedChoice: stored values the tool no longer has, each shown as the row named by its
    // replacement (stored value -> {row, the row's title meanwhile}); nothing is written
    // until the user chooses.
    QList<std::pair<QString, std::pair<int, QString>>> retired;
    // Choice: an older option this one took over. While this one is absent, a non-zero value
    // of that key reads as legacyRow.
    QString legacyKey;
    int legacyRow = 0;
    // False for an option kept only as stored, which another option shows (no control).
    bool shown = true;
};

// The row an option reads as in profile (Choice: legacyKey considered).
int choiceRow(const Profile &profile, const OptionDescriptor &option);

// Where a processor stands in its file kind's chain.
enum class ProcessorStage {
    Compile, // makes the output from the source
    Check,   // reads the output (or the source) and reports; writes nothing
    Rewrite, // rewrites the output in place
};

// How a failed run's message is made from what the tool printed.
enum class FailureText { Plain, Sass, Uglify };

enum class SettingsPageKind {
    None,
    Fields,     // the options' controls, made from the descriptors
    OptionList, // a checked list made from the option catalogue
};

using ArgumentBuilder = ToolCall (*)(const Profile &profile, const ToolInput &input);
using ProfileFactory = std::shared_ptr<Profile> (*)(const QJsonObject &dictionary);

struct ProcessorKind {
    QString id;        // the stored key ("less")
    QString logName;   // in the log and the flow popups ("UglifyJS")
    QString pageTitle; // the Settings source list ("Uglify.js")
    QString pageName;  // the page's objectName ("SettingsUglifyController")
    SettingsPageKind page = SettingsPageKind::None;
    QString flowOutlet; // the Defaults page's popup ("btnUglify")
    QString catalogue;  // OptionList pages: the option list in the resource folder
    QString defaultProfileName;
    // The profile class; nullptr: a plain Profile. Processors without options have none.
    ProfileFactory makeProfile = nullptr;
    QList<OptionDescriptor> options;
    ProcessorStage stage = ProcessorStage::Compile;
    // The adapter, relative to the scripts folder; its first component is the tool's folder.
    QString tool;
    bool warm = false; // the node worker may host it
    // How many of its runs one worker takes at once (its adapter's warm.js serve hook).
    int warmSlots = 1;
    // nullptr: a run of its own in processing (or no tool at all).
    ArgumentBuilder arguments = nullptr;
    QString successMessage;
    FailureText failure = FailureText::Plain;

    bool hasProfiles() const { return !defaultProfileName.isEmpty(); }
    const OptionDescriptor *option(const QString &key) const;
};

struct FileKind {
    QString id;             // the stored file type ("sass")
    QStringList extensions; // lower case; the first is the kind's own
    FileCategory category = FileCategory::All;
    QString typeName;       // "JavaScript"
    QString icon;           // image name
    QString flowName;       // part of the flow pages' names ("Javascript")
    QString inspectorLabel; // the stylesheet inspector's label; empty for scripts
    // The processors of the flow, in the order they run.
    QStringList processors;
    // Those of them that the default flow leaves out: off until the user chooses a profile.
    QStringList offByDefault;
    QString outputPattern; // of the default flow
    QString outputSuffix;  // of an output named after the source when the pattern has no "*"
    // The processor that makes the output from the source; empty: the source is the output.
    QString compiler;
    // The compiler is chosen per file, not by the flow: without its profile nothing runs (no
    // log record is touched), and an imported file is processed all the same.
    bool perFileCompiler = false;
    bool partials = false;     // a name beginning with "_" is only ever imported
    bool joinsImports = false; // its imports are joined into the output first
    // Its imports are modules of its own: an imported file is compiled all the same, and
    // saving it rebuilds what imports it too. They are read from the text (imports and
    // re-exports from a relative path).
    bool importsModules = false;
    // Names ending so are declarations (".d.ts"): never compiled.
    QStringList declarationSuffixes;
    bool refreshesOnModify() const { return category != FileCategory::Scripts; }
};

// Processors in their fixed order (the Settings list's, the flow popups').
const QList<ProcessorKind> &processorKinds();
// File kinds in their fixed order (the Defaults page's).
const QList<FileKind> &fileKinds();

// nullptr for an unknown id.
const ProcessorKind *processorKind(const QString &id);
const FileKind *fileKind(const QString &id);
// The kind of a lower-case extension; nullptr for none.
const FileKind *fileKindForExtension(QStringView extension);

// The extensions of the kinds of a category (every kind's for All).
QStringList extensionsOfCategory(FileCategory category);
// The tool folders the warm worker hosts.
QStringList warmToolFolders();
// How many runs one worker of a tool folder takes at once (1 for a folder it does not host).
int warmToolSlots(const QString &folder);
// The tool folders the warm worker hosts for the steps that files of these types run (their
// kinds' processors, and any second choice among `chosen`, such as "eslint" for JSHint),
// each once, in the order of the types.
QStringList warmToolsOf(const QStringList &fileTypes, const QStringList &chosen = {});

// The second choice of a step, where the step's profile names it (a JSHint profile's "linter"
// ESLint, an UglifyJS profile's "minifier" terser); the step itself otherwise.
QString chosenTool(const Profile &profile);

} // namespace mirevale::model

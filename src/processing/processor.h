#pragma once

#include "model/result.h"
#include "model/script_languages.h"
#include "processing/notifier.h"
#include "processing/severity.h"
#include "processing/tools/cancellation.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mirevale::model {
class File;
class JshintProfile;
struct FileKind;
struct ProcessorKind;
} // namespace mirevale::model

namespace mirevale::store {
class ManagedObjectContext;
class Project;
} // namespace mirevale::store

namespace mirevale::tools {
struct ToolRequest;
struct ToolResult;
} // namespace mirevale::tools

namespace mirevale::processing {

// A log record as a run wrote it, for callers that show runs as they happen.
struct LogEntry {
    QString processor;
    QString path;
    Severity severity = SeveritySuccess;
    QString message;            // null when absent
    QString projectFolder = {}; // where `mirevale logs` finds the whole record
};

// What a pass needs from the application.
struct ProcessingEnvironment {
    // The main context, parent of every run's child context. Must outlive the pass and have
    // an event loop on its thread for the parent saves.
    store::ManagedObjectContext *mainContext = nullptr;
    // nullptr: the platform's notifier.
    Notifier *notifier = nullptr;
    // Called, on the pass's thread, for each log record a run inserts. Optional.
    std::function<void(const LogEntry &)> logWritten;
    // Cancelled: no further processor starts, a running tool is killed, and the run it was
    // part of changes nothing (no output, its previous log records kept). A pass given a
    // task's token by TaskPool stops when the pool is cancelled.
    tools::CancellationToken cancellation;
    // How long a tool may run before it is stopped; absent: the tools' own limit (5 minutes).
    std::optional<std::chrono::milliseconds> toolTimeout;
    // A script's minifier runs while its linter does, its result dropped when the lint stops
    // the chain. false: one after the other; the outputs, maps and records are the same.
    bool minifyBesideLint = true;
};

// The processing operations of one file record: the dispatch by type with its chains, the
// processing frame, and one operation per processor. Runs on a background thread, on the
// thread of the record's Settings; the tools are run one after the other, blocking.
class Processor {
public:
    // The body of a run: the run's child context and the project record as seen in it
    // (nullptr when the project is not in the store; the run's records are then dropped).
    using Body = std::function<void(store::ManagedObjectContext &, store::Project *)>;

    Processor(model::File &file, ProcessingEnvironment environment);

    // Runs the chain of the record's type, posts the notification, returns the outcome.
    Severity process();

    // The frame: replaces the log records of the previous run of `processor` on this file,
    // calls the body when the file has a profile for it, saves the child context and then,
    // on the main thread, the main context. Once cancelled it does nothing, and a run
    // cancelled during the body is rolled back. A step's second choice (ESLint) records under
    // its own name with the step's profile (`profileProcessor`), and its records replace the
    // other choice's (`replaces`) too.
    void processWithBlock(const QString &processor, const Body &body,
                          const QString &profileProcessor = {}, const QString &replaces = {});

    // One processor's run on this file: its own run (see customRuns in processor.cpp) or
    // the standard one of its registry entry. -1 when nothing ran.
    Severity run(const QString &processor);
    Severity lessc() { return run(QStringLiteral("less")); }
    Severity sass() { return run(QStringLiteral("sass")); }
    Severity stylus() { return run(QStringLiteral("stylus")); }
    Severity coffee() { return run(QStringLiteral("coffee")); }
    Severity jinja() { return run(QStringLiteral("jinja")); }
    Severity concatenate();
    Severity jshint();
    Severity uglifyjs();
    // The lint step with the minify step's tool running meanwhile, as the chain runs them
    // when both follow each other; the minify's severity is absent when the lint stopped the
    // chain, its result then dropped as if it never ran.
    std::pair<Severity, std::optional<Severity>> jshintBesideUglifyjs();

    // One error record of processor with message, in the frame, in place of the earlier
    // ones: for a file no tool can be run on. -1 without a profile for processor.
    Severity reportError(const QString &processor, const QString &message);

    // One line per processor that ran during the last process(): "✔ Less".
    const QStringList &summary() const { return m_summary; }

private:
    // One inserted log record, passed on to the environment's observer.
    void addLog(store::ManagedObjectContext &context, store::Project *project,
                const QString &processor, Severity severity, const QString &message);
    // The standard tool run inside a body: the tool's standard output becomes the output
    // file on success, and one log record tells the outcome.
    using FailureText = std::function<std::optional<QString>(const tools::ToolResult &)>;
    // afterOutput runs once the output is written: std::nullopt, or why the run failed after
    // all (the map could not be written).
    using AfterOutput = std::function<std::optional<QString>()>;
    Severity runAndRecord(store::ManagedObjectContext &context, store::Project *project,
                          const QString &processor, const tools::ToolRequest &request,
                          const QString &successMessage, const FailureText &failureText,
                          const AfterOutput &afterOutput = {});
    // The same for a run already made of the prepared request `named`.
    Severity record(store::ManagedObjectContext &context, store::Project *project,
                    const QString &processor, const tools::ToolRequest &named,
                    const tools::ToolResult &run, const QString &successMessage,
                    const FailureText &failureText, const AfterOutput &afterOutput);
    // The map of a run whose profile asks for one: the tool's arguments name the files (see
    // model::ToolInput), and once the output is written, finish() writes a file map beside
    // it and keeps the map for the next step of the chain.
    class RunMap;
    // The minify step's call, made before its frame so that its tool can start early.
    struct MinifyCall;
    std::unique_ptr<MinifyCall> minifyCall();
    // The minify step's frame; with `ran`, the call's tool has run already (beside the lint).
    Severity minify(MinifyCall *call, const tools::ToolResult *ran);
    // The standard run: the frame, the tool call of the entry's argument builder with this
    // file's profile, the output and the one log record. Nothing runs without the profile.
    Severity runStandard(const model::ProcessorKind &kind);
    // The request as this file's processor runs it: named after the processor and its tool
    // ("Less (lessc)"), with the pass's cancellation and timeout.
    tools::ToolRequest prepared(const QString &processor, const tools::ToolRequest &request) const;
    // Runs a prepared request; a cancelled run marks the frame for rollback.
    tools::ToolResult runTool(const QString &processor, const tools::ToolRequest &request);
    // Writes the output.
    model::Result<void> writeOutput(const QByteArray &contents);

    // The file kind's processors in order (see processor_registry.h).
    Severity runChain(const model::FileKind &kind);
    // The language of the script this file is, for its linter.
    model::ScriptLanguage scriptLanguage(const model::JshintProfile &profile) const;
    void note(const QString &processor, Severity severity);
    void notify(Severity outcome);

    model::File &m_file;
    ProcessingEnvironment m_environment;
    QStringList m_summary;
    Severity m_raised = SeverityNone; // records made more severe than their run (a missing profile)
    bool m_runCancelled = false;      // a tool of the current frame's body was cancelled
    // What wrote this file: a compiler's output is linted with allowances for its own code.
    model::ScriptOrigin m_origin = model::ScriptOrigin::Source;
    // The map of the chain so far (its last step's, sources relative to the output's folder);
    // empty when the steps made none.
    QByteArray m_chainMap;
    // The output this file's last step wrote, and this file's text where the step before it
    // in the chain wrote it (so the lint step need not read it back).
    std::optional<QByteArray> m_written;
    std::optional<QByteArray> m_text;
};

// Processor(file, environment).process().
Severity process(model::File &file, const ProcessingEnvironment &environment);

} // namespace mirevale::processing

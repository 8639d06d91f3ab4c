#pragma once

#include "model/profile.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <utility>

namespace mirevale::model {

class Settings;
class File;
using FilePtr = std::shared_ptr<File>;

// A file entry of the settings file as it stands, before the record's rules apply.
struct FileEntry {
    QStringList imports;           // the string items of "imports", in order
    std::optional<QString> output; // "output" when it is a string
    bool isUserOutput = false;     // "isUserOutput" is true
    bool hasProfiles = false;      // "profiles" is an object
    QVarLengthArray<std::pair<QString, QString>, 4> profiles; // its string members, in order
    bool profilesHaveOtherValues = false;                     // it has members that are not strings

    void clear() { *this = FileEntry(); }
};

// A record's back reference to its Settings: not owning, and null once that Settings is gone,
// so that a record kept past its Settings (by a pane, across a reload) never reaches a
// dangling one.
class SettingsRef {
public:
    SettingsRef() = default;
    SettingsRef(Settings *settings); // NOLINT(google-explicit-constructor): stands for a pointer
    Settings *get() const { return m_alive.expired() ? nullptr : m_settings; }
    Settings *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Settings *m_settings = nullptr;
    std::weak_ptr<const void> m_alive;
};

// The record of one source file of a project. Owned by its Settings (make records with
// std::make_shared); the back reference to the Settings is not owning: once the Settings is
// gone, settings() is nullptr and the record answers as one without settings. Used on the thread of
// its Settings only. Derived values (type, ignore state, output, import relations) are computed on
// request from the record, its Settings and the project.
class File : public std::enable_shared_from_this<File> {
public:
    // Takes the profile choices from the flow of the path's type; no imports, no output.
    File(const QString &path, Settings *settings);
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Project-relative, "/"-separated, no leading "/".
    const QString &path() const { return m_path; }
    void setPath(const QString &path);
    // nullptr once the Settings is gone.
    Settings *settings() const { return m_settings.get(); }

    // Paths this file imports, in order; empty when absent.
    const QStringList &imports() const { return m_imports; }
    void setImports(const QStringList &imports);
    // Processor identifier -> profile id; empty when absent.
    const QMap<QString, QString> &profiles() const { return m_profiles; }
    void setProfiles(const QMap<QString, QString> &profiles) { m_profiles = profiles; }
    // Project-relative output path; std::nullopt when absent.
    const std::optional<QString> &outputPath() const { return m_outputPath; }
    void setOutputPath(const std::optional<QString> &path) { m_outputPath = path; }
    // The output path chosen by the user; std::nullopt when absent.
    const std::optional<QString> &outputUserPath() const { return m_outputUserPath; }
    void setOutputUserPath(const std::optional<QString> &path) { m_outputUserPath = path; }
    // True when another record outputs to this file, or when the file is already built (see
    // isBuilt); valid after Settings::ignoreOutputFiles.
    bool isOutput() const { return m_isOutput; }
    void setIsOutput(bool isOutput) { m_isOutput = isOutput; }
    // True for an output that no record of the project makes: a file already built (see
    // looksBuilt) that the user set nothing for by hand. Valid after ignoreOutputFiles.
    bool isBuilt() const { return m_isBuilt; }
    void setIsBuilt(bool built) { m_isBuilt = built; }
    // Whether the name says the file is built already: it ends ".min.js" or ".min.css", or it
    // is where the output pattern of its type's flow would put the output of another file.
    bool looksBuilt() const;
    // Whether the user chose anything for this record: profiles other than its flow's, an
    // output path, or (for scripts) imports.
    bool hasChoicesSetByHand() const;

    // The file entry of the settings file.
    QJsonObject toDictionary() const;
    // Loads a file entry. Values of an unexpected type, and imports or outputs that lead
    // outside the project, are left out.
    void fromDictionary(const QJsonObject &entry);
    // The same from the entry taken apart already.
    void fromEntry(const FileEntry &entry);

    // "css", "less", "sass", "stylus", "js", "coffee", "jinja", from the lower-cased extension
    // ("scss" is "sass", "styl" is "stylus"); std::nullopt for any other path.
    static std::optional<QString> fileTypeForPath(const QString &path);
    // Display name of a file type ("Less", "JavaScript", ...); std::nullopt for an unknown one.
    static std::optional<QString> fileTypeString(const QString &fileType);
    std::optional<QString> fileType() const { return m_fileType; }
    std::optional<QString> fileTypeString() const;

    QString absolutePath() const;
    // The absolute output path; an empty string when outputPath is absent.
    QString outputAbsolutePath() const;

    // Paths of the other records of the Settings that import this one, sorted by path.
    QStringList imported() const;
    // Whether imported() is non-empty, without building the list.
    bool isImported() const;
    bool isIgnoredPath() const;
    // A Sass file whose name begins with "_": only ever compiled through the files that load
    // it, so it is ignored and has no output even when nothing imports it.
    bool isPartial() const;
    // A TypeScript declaration file (".d.ts"): never compiled, so ignored, without output.
    bool isDeclaration() const;
    bool isIgnored() const;
    bool hasOutput() const;
    // The output path from the user's choice or the flow's pattern; std::nullopt for none.
    std::optional<QString> computeOutputPath() const;

    // The project's profile that this record names for the processor, or nullptr. A name the
    // project has no profile for (a hand edit) stands for the processor's first profile, so
    // that the file goes on being processed; missingProfileForProcessor() tells which.
    ProfilePtr profileForProcessor(const QString &processor) const;
    // The id the record names for the processor when the project has no such profile; a
    // null string otherwise.
    QString missingProfileForProcessor(const QString &processor) const;
    // The id the record's processing uses for the processor (the named one, or the first
    // profile in its place); a null string for none.
    QString effectiveProfileIdForProcessor(const QString &processor) const;
    // Typed form: file.profileForProcessor<LessProfile>().
    template <class T>
    std::shared_ptr<T> profileForProcessor() const
    {
        return Profile::as<T>(profileForProcessor(QLatin1String(T::Processor)));
    }
    // True for "imports"; otherwise whether the record names a profile for the processor and
    // the project has one for it to use.
    bool profileExistsForProcessor(const QString &processor) const;

    // Import graph.
    // Re-reads imports from the text of stylesheets and templates; other types keep theirs.
    void readImports();
    // Where the stylesheet compilers look for a name that is not beside the importing file, as
    // absolute folders in order: the project root, its node_modules folder when that exists,
    // then the load paths of the file's compiler profile (those inside the project).
    QStringList loadPaths() const;
    // A compiled script's imports by a bare name ("widgets/button") that its compiler
    // profile's load paths lead to a module of the project of its own kind, each with the path
    // from this file's output to that module's output ("../shared/widgets/button.js"), so
    // that the compiled import runs as it is. Empty without load paths, and for other kinds.
    QList<std::pair<QString, QString>> modulesThroughLoadPaths() const;
    // The file that an import of a joined script names when no file of the project lies at
    // that path (a name written by hand, "jquery.js"): the first found under the project
    // folder, its node_modules and the load paths of its JSHint profile. std::nullopt when
    // none, or without load paths.
    std::optional<QString> joinedImportThroughLoadPaths(const QString &name) const;
    // Appends path (or, for Sass, its "_" partial) when canImport allows; returns the record
    // added, or nullptr when nothing was added.
    FilePtr addImport(const QString &path);
    bool canImport(const FilePtr &file) const;
    // The files at the top of this file's import chains, each once, in the order first
    // reached. A chain that comes back to a path already on it stops there.
    QList<FilePtr> targetFiles() const;
    QList<FilePtr> targetFiles(const QStringList &chain) const;
    // chain, then this file's import tree depth-first, each file after its imports, this file
    // last. A path already on the way down is not entered again, so cycles terminate.
    QStringList recursiveImports() const;
    QStringList recursiveImports(const QStringList &chain) const;

    // Resolves path against the folder base: absolute paths as they are, "~" as the home
    // folder, "." and ".." components applied to base; std::nullopt when ".." climbs above
    // the root.
    static std::optional<QString> absolutePathFromBaseDirPath(const QString &path,
                                                              const QString &base);

private:
    bool isInSettings() const;
    struct TargetWalk {
        QSet<QString> targets;  // in the result already
        QSet<QString> complete; // walked without meeting a cycle
    };
    // Returns whether the walk above this record met no cycle.
    bool targetFilesInto(QStringList &chain, QList<FilePtr> &result, TargetWalk &seen) const;
    void recursiveImportsInto(const QStringList &chain, QStringList &result,
                              QStringList &descent) const;
    void readStylesheetImports(const QString &text);
    // Adds the record that name resolves to from the base folder, by the rules of the type's
    // compiler; returns whether one was added.
    bool addStylesheetImport(const QString &name, const QString &base, const QString &type);
    void readTemplateImports(const QString &text);
    void readModuleImports(const QString &text);
    // The load paths of the file's compiler profile, or a joined script's JSHint profile
    // (those inside the project), absolute.
    QStringList profileLoadPaths() const;
    // The paths a module's import specifier may name, in the compiler's order (see
    // readModuleImports).
    QStringList moduleCandidates(const QString &name) const;

    QString m_path;
    std::optional<QString> m_fileType; // follows m_path
    SettingsRef m_settings;
    QStringList m_imports;
    QMap<QString, QString> m_profiles;
    std::optional<QString> m_outputPath;
    std::optional<QString> m_outputUserPath;
    bool m_isOutput = false;
    bool m_isBuilt = false;
};

} // namespace mirevale::model

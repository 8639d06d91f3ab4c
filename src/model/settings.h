#pragma once

#include "model/file_record.h"
#include "model/ignored_paths.h"
#include "model/profile.h"
#include "model/project.h"

#include <QByteArrayList>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace mirevale::model {

class Settings;
// Settings shared by a window and its panes, and handed back by the settings editor.
using SettingsPtr = std::shared_ptr<Settings>;

// Project-relative path -> record, enumerated sorted by path. Copies share the records.
using FileMap = QMap<QString, FilePtr>;
// Processor identifier -> profile id, plus the optional "output" -> output pattern.
using Flow = QMap<QString, QString>;
// File type -> flow.
using Flows = QMap<QString, Flow>;

// The Files pane's view state that filesContainingSearchInDirectory applies.
struct FileListFilter {
    QString pathFilter;   // selected folder; empty for the root
    QString searchFilter; // empty for no search
    FileCategory fileCategory = FileCategory::All;
    bool showSubdirs = false;
    bool hideIgnored = false;

    static FileListFilter fromProject(const Project &project);
};

// The in-memory form of a project's settings file ".weftwork". Constructed per use; reads
// the file at construction and never notices later changes to it. Used by one thread only.
// Its records point back to it weakly (SettingsRef), so a record may outlive it safely.
class Settings {
public:
    // Reads the settings file of the project; its text goes to `text` when given (left
    // std::nullopt when there is no file).
    explicit Settings(ProjectHandle project, std::optional<QByteArray> *text = nullptr);
    static SettingsPtr create(ProjectHandle project, std::optional<QByteArray> *text = nullptr)
    {
        return std::make_shared<Settings>(std::move(project), text);
    }
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    static QString settingsFileName(); // ".weftwork"
    QString settingsUrl() const;       // absolute path of the settings file
    const ProjectHandle &project() const { return m_project; }

    // (Re)loads every field from the file. A missing file gives the defaults; a file that
    // cannot be read or parsed (strictly: raw control characters in strings are not JSON),
    // or a link that leads out of the project, reads as empty and marks the settings broken.
    void read(std::optional<QByteArray> *text = nullptr);
    // Same as writeAsExternal(false).
    bool write();
    // Replaces the file atomically with the current fields; the writer's id is the zero id
    // when external, else this installation's appId. Refused while the settings are broken
    // (the file on disk was not understood and may hold hand-made settings) and when the file
    // is a symbolic link. A failure is logged; returns whether the file was written.
    // `replace`, when given, puts the serialised file (its text in pieces, one after the other)
    // in place instead (the compare-and-swap of model::SettingsTransaction) and says whether it
    // did.
    bool writeAsExternal(bool external,
                         const std::function<bool(const QByteArrayList &)> &replace = {});

    // True when the last read found a file it could not read or parse (or whose top level is
    // not an object); readProblem() then names the file and the problem.
    bool isBroken() const { return !m_readProblem.isEmpty(); }
    const QString &readProblem() const { return m_readProblem; }
    // Why writes are refused though the file was read (it is a symbolic link); empty when
    // they are not.
    const QString &writeProblem() const { return m_writeProblem; }

    // Recomputes every record's isOutput flag, in the order of files().
    void ignoreOutputFiles();
    // Profile ids of the processor, ordered by profile name.
    QStringList profileIdsForProcessor(const QString &processor) const;

    // The record stored under exactly that path, or nullptr.
    FilePtr fileAtPath(const QString &path) const;
    // Rescans the project folder and updates files(); writes nothing.
    void refreshFiles();
    // The project files the last rescan found whose path is not valid UTF-8, each byte that
    // is not shown as \xNN. Such a path cannot be a record's key (the settings file is JSON
    // text), so they get no record.
    const QStringList &undecodableFiles() const { return m_undecodableFiles; }
    // The records the Files pane lists for the view state, sorted by path.
    QList<FilePtr> filesContainingSearchInDirectory(const FileListFilter &filter) const;
    QList<FilePtr> filesContainingSearchInDirectory(const Project &project) const
    {
        return filesContainingSearchInDirectory(FileListFilter::fromProject(project));
    }

    const FileMap &files() const { return m_files; }
    void setFiles(const FileMap &files);
    // Comma-separated ignored paths; std::nullopt when absent.
    const std::optional<QString> &ignoredPaths() const { return m_ignoredPaths; }
    void setIgnoredPaths(const std::optional<QString> &paths)
    {
        m_ignoredPaths = paths;
        m_ignoredMatcher.reset();
    }
    // ignoredPaths() parsed, kept until the value changes.
    const IgnoredPaths &ignoredPathMatcher() const;
    unsigned javascriptIndentation() const { return m_javascriptIndentation; }
    void setJavascriptIndentation(unsigned width) { m_javascriptIndentation = width; }
    const ProfilesByProcessor &profiles() const { return m_profiles; }
    void setProfiles(const ProfilesByProcessor &profiles) { m_profiles = profiles; }
    // Empty when absent.
    const Flows &flows() const { return m_flows; }
    void setFlows(const Flows &flows);
    bool isExternal() const { return m_isExternal; }
    // What isExternal() would say of the project's settings file as it stands, found without
    // reading the records; std::nullopt when that takes a whole read (no file, a link, text
    // that is not plain JSON...).
    static std::optional<bool> fileIsExternal(const ProjectHandle &project);

    // The flow of a file type (empty when none) and its "output" pattern.
    Flow flowForType(const QString &fileType) const { return m_flows.value(fileType); }
    std::optional<QString> outputPatternForType(const QString &fileType) const;
    // The profile stored under processor and id, or nullptr.
    ProfilePtr profile(const QString &processor, const QString &profileId) const;
    // The profile choices a new record of the type takes from its flow: the flow's processor
    // entries without "output". One shared map per type, so records that keep the flow's
    // choices share it.
    const QMap<QString, QString> &newFileProfiles(const QString &fileType) const;

    static ProfilesByProcessor defaultProfiles();
    static Flows defaultFlows();
    // The stored forms of "flows" and "profiles" (profiles that are nullptr are left out).
    static QJsonObject flowsToJson(const Flows &flows);
    static QJsonObject profilesToJson(const ProfilesByProcessor &profiles);

    // Paths of the records whose imports contain path (never path itself), sorted by path.
    // Kept as an index that any change of the records or of their imports invalidates.
    const QStringList &importersOf(const QString &path) const;
    void invalidateImportIndex() { m_importIndexValid = false; }

private:
    void clearFields();
    void readFile(std::optional<QByteArray> *text);
    // The fast read of a file written as this application writes it; false when it leaves the
    // file to QJsonDocument, having read nothing.
    bool readQuickly(const QByteArray &bytes);
    // Every top-level member but "files".
    void readMembers(const QJsonObject &root);
    static bool writtenExternally(const QJsonObject &root);
    // The file's text: `members` and the records.
    QByteArrayList serialised(const QJsonObject &members) const;
    void setDefaults();

    ProjectHandle m_project;
    FileMap m_files;
    std::optional<QString> m_ignoredPaths;
    unsigned m_javascriptIndentation = 0;
    ProfilesByProcessor m_profiles;
    Flows m_flows;
    bool m_isExternal = false;
    QString m_readProblem;
    QString m_writeProblem;
    QStringList m_undecodableFiles;

    mutable QHash<QString, QMap<QString, QString>> m_newFileProfiles;
    mutable std::optional<IgnoredPaths> m_ignoredMatcher;
    mutable QHash<QString, QStringList> m_importers;
    mutable bool m_importIndexValid = false;

    // Expires with this object; the records' back references watch it.
    friend class SettingsRef;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

} // namespace mirevale::model

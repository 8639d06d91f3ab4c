/*
 * Loads a project's settings from the JSON file .weftwork in its folder, keeps them in memory and
 * writes them back. read() clears the fields, then readFile tries readQuickly and falls back to
 * the full parser, and ignoreOutputFiles marks the records that are outputs. Without a file the
 * defaults apply. Problems are kept as text, one for reading and one for writing. The ignore
 * matcher, the profiles for new files and the importer index are caches built on demand, so a
 * change to the data behind them must also drop them.
 */
#include "model/settings.h"

#include "model/contained_file.h"
#include "model/identity.h"
#include "model/output_place.h"
#include "model/pieces.h"
#include "model/processor_registry.h"
#include "model/settings_json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <sys/stat.h>

namespace mirevale::model {

namespace {

constexpr int SettingsVersion = 10100;

// Takes what has the right shape and skips the rest without an error. A flow whose entries are all
// skipped still goes in, as an empty one.
Flows flowsFromJson(const QJsonObject &object)
{
    Flows flows;
    for (auto flow = object.constBegin(); flow != object.constEnd(); ++flow) {
        if (!flow.value().isObject())
            continue;
        Flow entries;
        const QJsonObject stored = flow.value().toObject();
        for (auto entry = stored.constBegin(); entry != stored.constEnd(); ++entry) {
            if (entry.value().isString())
                entries.insert(entry.key(), entry.value().toString());
        }
        flows.insert(flow.key(), entries);
    }
    return flows;
}

// The offset of the first raw control character inside a string, or -1. JSON has them only
// escaped; the parser lets some through, which would change keys and values silently.
qsizetype rawControlCharacter(const QByteArray &bytes)
{
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned, as a UTF-8 byte of 0x80 or more would be negative in a signed char and pass
        // for a control character.
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        if (!inString) {
            inString = byte == '"';
        } else if (byte == '\\') {
            // The escaped byte is stepped over so that an escaped quote does not end the string; a
            // raw control character right after the backslash is still reported.
            ++i;
            if (i < bytes.size() && static_cast<unsigned char>(bytes.at(i)) < 0x20)
                return i;
        } else if (byte == '"') {
            inString = false;
        } else if (byte < 0x20) {
            return i;
        }
    }
    return -1;
}

} // namespace

FileListFilter FileListFilter::fromProject(const Project &project)
{
    FileListFilter filter;
    filter.pathFilter = project.pathFilter();
    filter.searchFilter = project.searchFilter();
    filter.fileCategory = project.fileCategory();
    filter.showSubdirs = project.showSubdirs();
    filter.hideIgnored = project.hideIgnored();
    return filter;
}

SettingsRef::SettingsRef(Settings *settings)
    : m_settings(settings)
{
    if (settings)
        m_alive = settings->m_alive;
}

Settings::Settings(ProjectHandle project, std::optional<QByteArray> *text)
    : m_project(std::move(project))
{
    // Checked in debug builds only; in others readFile reports the invalid project as a read
    // problem.
    Q_ASSERT_X(m_project.isValid(), "Settings", "Invalid constructor");
    read(text);
}

QString Settings::settingsFileName()
{
    return QStringLiteral(".weftwork");
}

QString Settings::settingsUrl() const
{
    return m_project.absolutePath(settingsFileName());
}

ProfilesByProcessor Settings::defaultProfiles()
{
    ProfilesByProcessor profiles;
    // Each processor gets one profile under ZeroId, the id that defaultFlows() enters for the
    // processors it turns on. The two must agree, or the default flows would name profiles that do
    // not exist.
    for (const QString &processor : profileProcessors())
        profiles[processor].insert(QLatin1String(ZeroId),
                                   Profile::defaultProfileForProcessor(processor));
    return profiles;
}

QJsonObject Settings::flowsToJson(const Flows &flows)
{
    QJsonObject object;
    for (auto flow = flows.cbegin(); flow != flows.cend(); ++flow) {
        QJsonObject entries;
        for (auto entry = flow->cbegin(); entry != flow->cend(); ++entry)
            entries.insert(entry.key(), entry.value());
        object.insert(flow.key(), entries);
    }
    return object;
}

QJsonObject Settings::profilesToJson(const ProfilesByProcessor &profiles)
{
    QJsonObject byProcessor;
    for (auto processor = profiles.cbegin(); processor != profiles.cend(); ++processor) {
        QJsonObject byId;
        for (auto entry = processor->cbegin(); entry != processor->cend(); ++entry) {
            if (entry.value())
                byId.insert(entry.key(), entry.value()->toDictionary());
        }
        byProcessor.insert(processor.key(), byId);
    }
    return byProcessor;
}

Flows Settings::defaultFlows()
{
    Flows flows;
    for (const FileKind &kind : fileKinds()) {
        Flow entries;
        for (const QString &processor : kind.processors) {
            // A processor is off by having no entry in the flow. The "output" entry shares the map
            // with the processors, and outputPatternForType reads it back.
            if (!kind.offByDefault.contains(processor))
                entries.insert(processor, QLatin1String(ZeroId));
        }
        entries.insert(QStringLiteral("output"), kind.outputPattern);
        flows.insert(kind.id, entries);
    }
    return flows;
}

void Settings::setDefaults()
{
    m_javascriptIndentation = 4;
    m_profiles = defaultProfiles();
    setFlows(defaultFlows());
}

// Starts from nothing, so reading again keeps no old state. Outputs are marked last, as that
// compares records with each other and needs the whole map. The caller's text stays unset unless
// the file's bytes were read.
void Settings::read(std::optional<QByteArray> *text)
{
    clearFields();
    m_readProblem.clear();
    m_writeProblem.clear();
    if (text)
        text->reset();
    readFile(text);
    ignoreOutputFiles();
}

// Leaves the two problem texts alone: readQuickly calls this to back out when readFile may already
// have set m_writeProblem, which must survive for a linked file.
void Settings::clearFields()
{
    setFiles({});
    m_ignoredPaths.reset();
    m_ignoredMatcher.reset();
    m_javascriptIndentation = 0;
    m_profiles.clear();
    setFlows({});
    m_isExternal = false;
}

void Settings::readFile(std::optional<QByteArray> *text)
{
    if (!m_project.isValid()) {
        // Without a folder the path would be relative to wherever the process runs.
        m_readProblem = QStringLiteral("project %1 has no folder").arg(m_project.name());
        return;
    }
    const QString path = settingsUrl();
    const QFileInfo info(path);
    // A dangling link does not exist for QFileInfo, but it is still a link and goes on to the
    // checks below instead of getting the defaults.
    if (!info.exists() && !info.isSymLink()) {
        setDefaults();
        return;
    }

    // Reached without leaving the project: a link that leads out is neither read nor written.
    const ContainedFile place(m_project.path(), settingsFileName(), false);
    if (!place.isValid()) {
        m_readProblem = QStringLiteral("%1: cannot be read (%2)").arg(path, place.problem());
        return;
    }
    QString problem;
    const std::optional<QByteArray> bytes = place.read(&problem);
    if (!bytes) {
        m_readProblem = QStringLiteral("%1: cannot be read (%2)").arg(path, problem);
        return;
    }
    if (text)
        *text = bytes;
    if (place.throughLink()) {
        // Replacing it would turn the link into a file, and writing through it would change
        // whatever else the link is.
        m_writeProblem = QStringLiteral("%1 is a symbolic link (to %2); it is read but never "
                                        "written")
                             .arg(path, place.resolvedPath());
    }

    // Where an editor shows a place: line and column, counted from 1.
    const auto where = [&bytes](qsizetype offset) {
        const QByteArray before = bytes->left(offset);
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        return QStringLiteral("line %1, column %2")
            .arg(before.count('\n') + 1)
            .arg(QString::fromUtf8(before.mid(lineStart)).size() + 1);
    };
    // Takes no raw control character in a string.
    if (readQuickly(*bytes))
        return;
    if (const qsizetype offset = rawControlCharacter(*bytes); offset >= 0) {
        m_readProblem = QStringLiteral("%1: not valid JSON (a control character inside a string "
                                       "at %2)")
                            .arg(path, where(offset));
        // Without a parsed object there is no id to compare, so the file counts as external.
        m_isExternal = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        m_readProblem = QStringLiteral("%1: not valid JSON (%2 at %3)")
                            .arg(path, error.errorString(), where(error.offset));
        m_isExternal = true;
        return;
    }
    if (!document.isObject()) {
        m_readProblem = QStringLiteral("%1: not a JSON object").arg(path);
        m_isExternal = true;
        return;
    }
    const QJsonObject root = document.object();
    // Must precede the records: reading one may ask newFileProfiles(), which answers from the
    // flows set here.
    readMembers(root);

    const QJsonValue files = root.value(QLatin1String("files"));
    if (files.isObject()) {
        FileMap records;
        const QJsonObject entries = files.toObject();
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
            // Keys are the records' paths; one leading out of the project is dropped.
            if (!entry.value().isObject() || !isInsideProjectPath(entry.key(), true))
                continue;
            auto record = std::make_shared<File>(entry.key(), this);
            record->fromDictionary(entry.value().toObject());
            records.insert(entry.key(), record);
        }
        setFiles(records);
    }
}

// Works on the text as split() parts it, the records on one side and the other members on the
// other. False means that the caller must parse the whole text, not that the file is bad.
bool Settings::readQuickly(const QByteArray &bytes)
{
    const std::optional<settingsjson::Split> split = settingsjson::split(bytes);
    if (!split)
        return false;
    readMembers(split->others);

    FileMap records;
    if (!settingsjson::readFiles(*split, this, records)) {
        // readMembers has already filled fields, and it adds to m_profiles instead of replacing
        // it, so they are emptied before the full parse fills them again.
        clearFields();
        return false;
    }
    setFiles(records);
    return true;
}

// Judges by the id alone, without building records. std::nullopt means undecided: no valid
// project, no plain file, or bytes that cannot be read or split.
std::optional<bool> Settings::fileIsExternal(const ProjectHandle &project)
{
    if (!project.isValid())
        return std::nullopt;
    // A plain file only: what else it may be (a pipe, say) the whole read reads once.
    struct stat status {};
    if (::lstat(QFile::encodeName(project.absolutePath(settingsFileName())).constData(), &status) !=
            0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    const ContainedFile place(project.path(), settingsFileName(), false);
    if (!place.isValid() || place.throughLink())
        return std::nullopt;
    const std::optional<QByteArray> bytes = place.read(nullptr);
    const std::optional<settingsjson::Split> split =
        bytes ? settingsjson::split(*bytes) : std::nullopt;
    if (!split)
        return std::nullopt;
    return writtenExternally(split->others);
}

// A missing id, or one that is no string, counts as external. writeAsExternal() puts in ZeroId or
// appId(), depending on its argument.
bool Settings::writtenExternally(const QJsonObject &root)
{
    const QJsonValue id = root.value(QLatin1String("id"));
    return !id.isString() || id.toString() != appId();
}

void Settings::readMembers(const QJsonObject &root)
{
    m_isExternal = writtenExternally(root);

    const QJsonValue indentation = root.value(QLatin1String("javascriptIndentation"));
    if (indentation.isDouble()) {
        const double width = indentation.toDouble();
        // A double beyond the range of unsigned must not be cast, as the result is undefined; the
        // limit is 2 to the 32nd. So 2.7 becomes 2, while -3 and 5000000000 become 0.
        m_javascriptIndentation = width > 0 && width < 4294967296.0 ? unsigned(width) : 0;
    }

    const QJsonValue flows = root.value(QLatin1String("flows"));
    if (flows.isObject())
        setFlows(flowsFromJson(flows.toObject()));

    const QJsonValue profiles = root.value(QLatin1String("profiles"));
    if (profiles.isObject()) {
        const QJsonObject byProcessor = profiles.toObject();
        for (auto processor = byProcessor.constBegin(); processor != byProcessor.constEnd();
             ++processor) {
            if (!processor.value().isObject())
                continue;
            // operator[] creates the processor's map even if no profile below is accepted, so the
            // processor is still written back, as an empty object.
            ProfileMap &map = m_profiles[processor.key()];
            const QJsonObject stored = processor.value().toObject();
            for (auto entry = stored.constBegin(); entry != stored.constEnd(); ++entry) {
                if (!entry.value().isObject())
                    continue;
                if (ProfilePtr profile =
                        Profile::fromDictionary(processor.key(), entry.value().toObject()))
                    map.insert(entry.key(), profile);
            }
        }
    }

    const QJsonValue ignored = root.value(QLatin1String("ignored"));
    if (ignored.isString())
        m_ignoredPaths = ignored.toString();
}

// Joins two separately written parts into one object. Cutting the first two bytes off the others,
// the brace and its newline, leaves their members and the closing brace, which follow the records
// after a comma. That needs at least one member, or the comma would dangle; writeAsExternal always
// puts in three.
QByteArrayList Settings::serialised(const QJsonObject &members) const
{
    const QByteArray others = QJsonDocument(members).toJson(QJsonDocument::Indented);
    if (m_files.isEmpty())
        return {others};
    // The records come first ("files" sorts before every other key) and are most of the file.
    QByteArrayList pieces = settingsjson::files(m_files);
    pieces.prepend(QByteArrayLiteral("{\n"));
    pieces.append(",\n" + QByteArrayView(others).sliced(2)); // after "{\n"
    return pieces;
}

bool Settings::write()
{
    return writeAsExternal(false);
}

// Builds the file anew from the fields, so what reading skipped is not written back. With replace
// given, the pieces go to it instead of the file, and its answer is returned.
bool Settings::writeAsExternal(bool external,
                               const std::function<bool(const QByteArrayList &)> &replace)
{
    // After a failed read the fields do not show what is on disk, and writing them would replace
    // the user's file with nearly nothing.
    if (isBroken()) {
        qWarning().noquote() << QStringLiteral("Error writing settings file for project %1: "
                                               "not replacing %2")
                                    .arg(m_project.name(), m_readProblem);
        return false;
    }

    QJsonObject root;
    root.insert(QLatin1String("id"), external ? QString(QLatin1String(ZeroId)) : appId());
    root.insert(QLatin1String("version"), SettingsVersion);
    root.insert(QLatin1String("javascriptIndentation"), qint64(m_javascriptIndentation));
    if (m_ignoredPaths && !m_ignoredPaths->isEmpty())
        root.insert(QLatin1String("ignored"), *m_ignoredPaths);
    if (!m_flows.isEmpty())
        root.insert(QLatin1String("flows"), flowsToJson(m_flows));
    if (!m_profiles.isEmpty())
        root.insert(QLatin1String("profiles"), profilesToJson(m_profiles));

    auto failed = [this](const QString &problem) {
        qWarning().noquote() << QStringLiteral("Error writing settings file for project %1: %2")
                                    .arg(m_project.name(), problem);
        return false;
    };
    if (!m_writeProblem.isEmpty())
        return failed(m_writeProblem);
    // Looked up afresh, since the file may have become a link after it was read.
    const ContainedFile place(m_project.path(), settingsFileName(), false);
    if (place.isValid() && place.throughLink())
        return failed(QStringLiteral("%1 is a symbolic link (to %2); it is never written")
                          .arg(settingsUrl(), place.resolvedPath()));
    const QByteArrayList bytes = serialised(root);
    if (replace)
        return replace(bytes);
    if (const std::optional<QString> problem = place.replace(bytes))
        return failed(*problem);
    return true;
}

void Settings::ignoreOutputFiles()
{
    // Which records name another record as their output, found side by side on big projects
    // (few do); then each is judged in the order of files(), as the flags it sets count.
    struct Named {
        File *record;
        File *output;
        QString path;
    };
    const qsizetype count = pieceCount(m_files.size(), pieceSizes().records);
    const std::vector<FileMap::const_iterator> bounds =
        cuts(m_files.cbegin(), m_files.size(), count);
    // One list for each piece: pieces may run at once, and each appends only to its own, so they
    // need no lock here.
    std::vector<std::vector<Named>> named(static_cast<size_t>(count));
    // Filled here, so that the pieces only read it.
    for (const QString &type : fileTypes())
        newFileProfiles(type);
    inPieces(count, [&](qsizetype i) {
        for (auto it = bounds[size_t(i)]; it != bounds[size_t(i + 1)]; ++it) {
            File *record = it.value().get();
            // A file already built is no source, unless the user made it one.
            const bool built = record->looksBuilt() && !record->hasChoicesSetByHand();
            // Both flags are set afresh on every record before the loop after the pieces overrides
            // them for named outputs; mixed into one pass, a later record's turn would undo that.
            record->setIsBuilt(built);
            record->setIsOutput(built);
            const std::optional<QString> &stored = record->outputPath();
            if (!stored)
                continue;
            // Found by its cleaned path; a source named as another file's output stays a
            // source.
            QString path = isInsideProjectPath(*stored, true) ? *stored : QDir::cleanPath(*stored);
            // constFind does not detach the map, which other pieces are reading. A record that
            // names itself is passed over below, so it does not become its own output.
            const auto output = std::as_const(m_files).constFind(path);
            if (output != m_files.cend() && output.value().get() != record)
                named[size_t(i)].push_back({record, output.value().get(), std::move(path)});
        }
    });
    for (const std::vector<Named> &piece : named) {
        for (const Named &each : piece) {
            if (each.record->hasOutput() && !outputPlaceProblem(*each.record, each.path)) {
                // If main.scss names main.css, main.css counts as an output but not as built, even
                // if the first pass marked it so.
                each.output->setIsOutput(true);
                each.output->setIsBuilt(false);
            }
        }
    }
}

// Sorted by name, with equal names left in the map's id order by the stable sort. Null profiles
// compare as empty names and come first. Case counts, so "Zed" precedes "alpha".
QStringList Settings::profileIdsForProcessor(const QString &processor) const
{
    const ProfileMap profiles = m_profiles.value(processor);
    QStringList ids = profiles.keys();
    std::stable_sort(ids.begin(), ids.end(), [&profiles](const QString &a, const QString &b) {
        const ProfilePtr &left = profiles[a];
        const ProfilePtr &right = profiles[b];
        return (left ? left->name() : QString()) < (right ? right->name() : QString());
    });
    return ids;
}

const IgnoredPaths &Settings::ignoredPathMatcher() const
{
    // Built at the first call and kept until clearFields() drops it. Other code that changes
    // m_ignoredPaths must reset m_ignoredMatcher, or the old patterns stay in force.
    if (!m_ignoredMatcher)
        m_ignoredMatcher.emplace(m_ignoredPaths.value_or(QString()));
    return *m_ignoredMatcher;
}

FilePtr Settings::fileAtPath(const QString &path) const
{
    return m_files.value(path);
}

void Settings::setFiles(const FileMap &files)
{
    // The importer index is derived from the records, so it must fall with them.
    m_files = files;
    invalidateImportIndex();
}

std::optional<QString> Settings::outputPatternForType(const QString &fileType) const
{
    const auto flow = m_flows.constFind(fileType);
    if (flow == m_flows.constEnd())
        return std::nullopt;
    const auto output = flow->constFind(QStringLiteral("output"));
    if (output == flow->constEnd())
        return std::nullopt;
    return output.value();
}

void Settings::setFlows(const Flows &flows)
{
    m_flows = flows;
    // The cached profiles come from the flows. Clearing them also ends the references that
    // newFileProfiles() has returned.
    m_newFileProfiles.clear();
}

const QMap<QString, QString> &Settings::newFileProfiles(const QString &fileType) const
{
    // Found without a write, so that the threads reading records may ask at once.
    if (const auto found = m_newFileProfiles.constFind(fileType);
        found != m_newFileProfiles.constEnd())
        return found.value();
    // Reached for a type not cached yet, and it writes although the method is const. That is why
    // ignoreOutputFiles() asks for each file type before it starts its pieces.
    auto cached = m_newFileProfiles.find(fileType);
    if (cached == m_newFileProfiles.end()) {
        QMap<QString, QString> profiles;
        const Flow flow = m_flows.value(fileType);
        // Going by the known processors leaves out "output" and foreign names in the flow. A type
        // without a flow gets an empty map, cached as well.
        for (const QString &processor : profileProcessors()) {
            const auto entry = flow.constFind(processor);
            if (entry != flow.constEnd())
                profiles.insert(processor, entry.value());
        }
        cached = m_newFileProfiles.insert(fileType, profiles);
    }
    return cached.value();
}

ProfilePtr Settings::profile(const QString &processor, const QString &profileId) const
{
    const auto profiles = m_profiles.constFind(processor);
    if (profiles == m_profiles.constEnd())
        return nullptr;
    // An unknown id gives a null profile, the same answer as an unknown processor.
    return profiles->value(profileId);
}

// Turns the records' import lists round, for the whole project at once: if a and b both import x,
// the list for x is a, b. The returned reference holds until the index is rebuilt.
const QStringList &Settings::importersOf(const QString &path) const
{
    if (!m_importIndexValid) {
        m_importers.clear();
        // Enumerated in path order, so every list comes out sorted by importer.
        for (const FilePtr &record : m_files) {
            const QString &importer = record->path();
            for (const QString &import : record->imports()) {
                if (import == importer)
                    continue;
                QStringList &importers = m_importers[import];
                // One importer's imports are handled together, so a repeated import finds that
                // importer at the end of the list, and looking at the last entry is enough to
                // avoid duplicates.
                if (importers.isEmpty() || importers.constLast() != importer)
                    importers.append(importer);
            }
        }
        m_importIndexValid = true;
    }
    // Static because a reference to it is returned, which must outlive the call.
    static const QStringList none;
    const auto it = m_importers.constFind(path);
    return it == m_importers.constEnd() ? none : it.value();
}

} // namespace mirevale::model

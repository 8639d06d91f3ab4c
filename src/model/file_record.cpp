/*
 * Holds what is known of one project file (type, imports, chosen profiles, output) and answers
 * from it whether the file is built, what it is built into and which files it pulls in. Imports
 * are found by scanning the text: readImports empties the list, picks a reader by type, and the
 * reader turns names into candidate paths that addImport accepts when a record exists for them. A
 * record stores only the files it imports; the opposite direction comes from an index in the
 * settings, so edits must go through setImports or setPath, which invalidate that index.
 */
#include "model/file_record.h"

#include "model/processor_registry.h"
#include "model/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace mirevale::model {

namespace {

// Without a slash lastIndexOf gives -1, so the text is taken from 0 and the whole path comes back.
// A path ending in a slash gives an empty name.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The path without its last component; empty for a path at the root.
QString directoryPart(const QString &path)
{
    // "css/a.css" gives "css", while "/a.css" and "a.css" both give an empty string. Callers that
    // start from an absolute path therefore turn an empty result back into "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : path.left(slash);
}

QString joinPath(const QString &directory, const QString &name)
{
    // An empty directory adds no slash, so a file in the project folder keeps its relative form
    // "a.css" and does not become "/a.css". The next test keeps a root "/" from being doubled.
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

// Lower-cased text after the last "." of the last component; null when there is none.
QString extensionOf(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString baseNameOf(const QString &path)
{
    // Just the last extension goes: "site.min.css" gives "site.min". A name without a dot is
    // returned whole.
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString defaultSuffix(const QString &fileType)
{
    const FileKind *kind = fileKind(fileType);
    return kind ? kind->outputSuffix : QString(QLatin1String(""));
}

// The cleaned project-relative form of a path that stays inside the project, or nullopt.
std::optional<QString> insidePath(const QString &path)
{
    // The strict test accepts a path that is already in its clean form, which is returned
    // untouched. One that passes just the looser test is cleaned, so that results can be compared
    // with record keys as plain strings.
    if (isInsideProjectPath(path, true))
        return path;
    if (!isInsideProjectPath(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

QString readText(const QString &path, bool *ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // readAll can return the bytes it got before an error, so the error state is checked
    // separately; otherwise half a file would be scanned as if it were whole. Text that is not
    // valid UTF-8 also sets ok to false below, although the decoded text is still returned.
    if (file.error() != QFileDevice::NoError) {
        *ok = false;
        return QString();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

// One set per thread: background refreshes of several projects scan at once.
const QRegularExpression &blockComment()
{
    // The lazy match ends at the first closing mark, so two comments are not joined into one with
    // the code between them, and the dot option lets a comment run over several lines.
    thread_local const QRegularExpression expression(
        QStringLiteral("\\/\\*.+?\\*\\/"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

const QRegularExpression &lineComment()
{
    thread_local const QRegularExpression expression(QStringLiteral("//[^\\n]*"));
    return expression;
}

// One statement: @import with its Less options "(reference, optional)" and its list of names, or
// a Sass module rule (@use, @forward) with its one URL; what follows the URL ("as", "with (...)",
// "show", "hide") names no file. A name ends at the quote that opened it, so names may hold the
// other quote.
const QRegularExpression &importStatement()
{
    // readStylesheetImports depends on the group numbers: 1 holds the Less options, 2 the quote
    // that opens the list of names, 7 the URL of a module rule. Adding a group before one of these
    // shifts both the readers and the back references \2, \4 and \6.
    thread_local const QRegularExpression expression(
        QStringLiteral("@import(?: +| *\\(([^)]*)\\) *)([\"'])(.*?)\\2(?: *, *([\"'])(.*?)\\4)*"
                       "|@(?:use|forward)\\s+([\"'])(.*?)\\6"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// A URL with a scheme: a built-in module (sass:math), a package importer's name, a web address.
const QRegularExpression &urlWithScheme()
{
    thread_local const QRegularExpression expression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return expression;
}

// Less appends ".less" to a name unless this matches (its own test, lower-case extensions only).
const QRegularExpression &lessExtension()
{
    thread_local const QRegularExpression expression(QStringLiteral("(\\.[a-z]*$)|([?;].*)$"));
    return expression;
}

// The Less import options, of which "css" leaves the file unread.
bool readsNoFile(const QString &options)
{
    for (const QStringView option : QStringView(options).tokenize(QLatin1Char(','))) {
        if (option.trimmed().compare(QLatin1String("css"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const QRegularExpression &quotedName()
{
    thread_local const QRegularExpression expression(QStringLiteral("([\"'])(.*?)\\1"));
    return expression;
}

const QRegularExpression &templateComment()
{
    thread_local const QRegularExpression expression(
        QStringLiteral("\\{#.+?#\\}"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

const QList<QRegularExpression> &templateTags()
{
    // Group 2 is the name in all four expressions, and readTemplateImports relies on that. The
    // expressions are run one after another over the whole text, so the stored imports are ordered
    // by kind of tag first and by position second.
    thread_local const QList<QRegularExpression> expressions{
        QRegularExpression(QStringLiteral("\\{% *extends +([\"'])(.*?)\\1"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\{% *include +([\"'])(.*?)\\1"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\{% *import +([\"'])(.*?)\\1"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\{% *from +([\"'])(.*?)\\1"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    return expressions;
}

} // namespace

File::File(const QString &path, Settings *settings)
    : m_path(path)
    , m_fileType(fileTypeForPath(path))
    , m_settings(settings)
{
    // A new record starts with the profiles its type's flow gives to new files. Without settings
    // or a known type the map stays empty, which the profile lookups treat as nothing chosen.
    if (m_settings && m_fileType)
        m_profiles = m_settings->newFileProfiles(*m_fileType);
}

void File::setPath(const QString &path)
{
    // Membership is looked up under the current path, so it has to be asked before m_path changes;
    // afterwards the lookup would use a key this record is not stored under, and the index would
    // keep the old path.
    const bool indexed = isInSettings();
    m_path = path;
    m_fileType = fileTypeForPath(path);
    if (indexed)
        m_settings->invalidateImportIndex();
}

void File::setImports(const QStringList &imports)
{
    // The importer index is derived from these lists. Changing m_imports without invalidating it
    // would leave importersOf, and with it isImported and targetFiles, answering from the old
    // list.
    m_imports = imports;
    if (isInSettings())
        m_settings->invalidateImportIndex();
}

bool File::isInSettings() const
{
    // Derived records (outputs made by the pipeline) are not in the index, so their edits
    // leave the shared index alone.
    return m_settings && m_settings->files().value(m_path).get() == this;
}

QJsonObject File::toDictionary() const
{
    QJsonObject entry;
    if (!m_imports.isEmpty())
        entry.insert(QLatin1String("imports"), QJsonArray::fromStringList(m_imports));
    // Members that are unset or empty are left out of the entry, so reading it back restores the
    // same absence. The output is marked as the user's just when both paths agree; a differing
    // user path is not written.
    if (m_outputPath) {
        entry.insert(QLatin1String("output"), *m_outputPath);
        if (m_outputUserPath && *m_outputUserPath == *m_outputPath)
            entry.insert(QLatin1String("isUserOutput"), true);
    }
    if (!m_profiles.isEmpty()) {
        QJsonObject profiles;
        for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it)
            profiles.insert(it.key(), it.value());
        entry.insert(QLatin1String("profiles"), profiles);
    }
    return entry;
}

void File::fromDictionary(const QJsonObject &entry)
{
    // Values of an unexpected JSON type are dropped rather than failing the load: a non-string
    // import is skipped, and "isUserOutput" counts just when it is a real boolean. Non-string
    // profile values are dropped too, but leave a flag that keeps fromEntry from using the shared
    // map.
    FileEntry taken;
    const QJsonValue imports = entry.value(QLatin1String("imports"));
    if (imports.isArray()) {
        const QJsonArray array = imports.toArray();
        for (const QJsonValue &item : array) {
            if (item.isString())
                taken.imports.append(item.toString());
        }
    }
    const QJsonValue output = entry.value(QLatin1String("output"));
    if (output.isString())
        taken.output = output.toString();
    const QJsonValue user = entry.value(QLatin1String("isUserOutput"));
    taken.isUserOutput = user.isBool() && user.toBool();
    const QJsonValue profiles = entry.value(QLatin1String("profiles"));
    taken.hasProfiles = profiles.isObject();
    const QJsonObject object = profiles.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString())
            taken.profiles.append({it.key(), it.value().toString()});
        else
            taken.profilesHaveOtherValues = true;
    }
    fromEntry(taken);
}

void File::fromEntry(const FileEntry &entry)
{
    QStringList imports;
    imports.reserve(entry.imports.size());
    for (const QString &import : entry.imports) {
        // An import is the key of another record, so only that clean form is kept.
        if (isInsideProjectPath(import, true))
            imports.append(import);
    }
    setImports(imports);

    // Both paths are cleared before the entry's output is looked at, so an entry without an
    // output, or with one outside the project, leaves neither of the old values behind.
    m_outputPath.reset();
    m_outputUserPath.reset();
    if (entry.output && isInsideProjectPath(*entry.output)) {
        m_outputPath = entry.output;
        if (entry.isUserOutput)
            m_outputUserPath = m_outputPath;
    }

    // An entry without a profiles object ends with an empty map, not with the flow's choices: here
    // absence means that no processor was chosen.
    m_profiles.clear();
    if (!entry.hasProfiles)
        return;
    // Most records keep their flow's choices; those share one map instead of each holding a
    // copy.
    if (m_settings && m_fileType && !entry.profilesHaveOtherValues) {
        // Equal sizes plus a match for each pair in the entry are taken as the same choices.
        // Assigning the QMap then shares its data until one of the copies is changed, so a later
        // edit of this record does not reach the settings' own map.
        const QMap<QString, QString> &shared = m_settings->newFileProfiles(*m_fileType);
        bool same = shared.size() == entry.profiles.size();
        for (qsizetype i = 0; same && i < entry.profiles.size(); ++i) {
            const auto choice = shared.constFind(entry.profiles.at(i).first);
            same = choice != shared.constEnd() && choice.value() == entry.profiles.at(i).second;
        }
        if (same) {
            m_profiles = shared;
            return;
        }
    }
    for (const auto &[processor, id] : entry.profiles)
        m_profiles.insert(processor, id);
}

std::optional<QString> File::fileTypeForPath(const QString &path)
{
    // Runs for every file of every scan: no string is built for an extension in ASCII.
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Just the text after the last dot counts, so "a.d.ts" is looked up as "ts", and a file named
    // ".less" has the type of "less". If several kinds listed one extension, the first in
    // fileKinds() would win.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QStringView extension = name.sliced(dot + 1);
    const bool ascii =
        std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Lower-casing other letters may give ASCII ones, as the general rule has it.
    const QString lowered = ascii ? QString() : extension.toString().toLower();
    for (const FileKind &kind : fileKinds()) {
        for (const QString &key : kind.extensions) {
            if (ascii ? extension.compare(key, Qt::CaseInsensitive) == 0 : lowered == key)
                return kind.id; // shared: every record holds its type
        }
    }
    return std::nullopt;
}

std::optional<QString> File::fileTypeString(const QString &fileType)
{
    const FileKind *kind = fileKind(fileType);
    if (!kind)
        return std::nullopt;
    return kind->typeName;
}

std::optional<QString> File::fileTypeString() const
{
    const std::optional<QString> type = fileType();
    return type ? fileTypeString(*type) : std::nullopt;
}

QString File::absolutePath() const
{
    return m_settings ? m_settings->project().absolutePath(m_path) : m_path;
}

QString File::outputAbsolutePath() const
{
    if (!m_outputPath)
        return QString(QLatin1String(""));
    return m_settings ? m_settings->project().absolutePath(*m_outputPath) : *m_outputPath;
}

QStringList File::imported() const
{
    // These are the keys of the records that import this one, the reverse of m_imports. They come
    // from the settings, so a record without settings has no importers.
    if (!m_settings)
        return {};
    return m_settings->importersOf(m_path);
}

bool File::isImported() const
{
    // The index never lists a record as its own importer.
    return m_settings && !m_settings->importersOf(m_path).isEmpty();
}

bool File::isIgnoredPath() const
{
    return m_settings && m_settings->ignoredPathMatcher().matches(m_path);
}

bool File::isPartial() const
{
    // The underscore has a meaning just for kinds that have partials; in other kinds "_a" is an
    // ordinary name.
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    return kind && kind->partials && lastComponent(m_path).startsWith(QLatin1Char('_'));
}

bool File::isDeclaration() const
{
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    if (!kind)
        return false;
    // The whole file name is tested because the type cannot tell: "a.d.ts" and "a.ts" both end in
    // "ts" and so share one type.
    const QString name = lastComponent(m_path);
    for (const QString &suffix : kind->declarationSuffixes) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

namespace {

// Whether any processor of the kind's flow at one of the stages has the record's profile.
bool hasProfileAtStages(const File &file, const FileKind &kind, bool rewritesOnly)
{
    // With rewritesOnly, a processor that is unknown or belongs to another stage does not count.
    // isIgnored asks without the limit and hasOutput with it, so a file whose sole profile belongs
    // to a stage other than Rewrite is processed but has no output of its own.
    for (const QString &id : kind.processors) {
        const ProcessorKind *processor = processorKind(id);
        if (rewritesOnly && (!processor || processor->stage != ProcessorStage::Rewrite))
            continue;
        if (file.profileExistsForProcessor(id))
            return true;
    }
    return false;
}

} // namespace

bool File::isIgnored() const
{
    // Outputs and paths matched by the ignore rules are settled before the type is looked at. A
    // file of unknown type is then reported as not ignored, so a false result does not mean that
    // something can process it.
    if (m_isOutput || isIgnoredPath())
        return true;
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    if (!kind)
        return false;
    // A kind without a compiler has work to do when a profile is set or when there are imports to
    // join. Being imported outweighs both, since the importing file then takes this one in.
    if (kind->compiler.isEmpty())
        return isImported() || (!hasProfileAtStages(*this, *kind, false) &&
                                !(kind->joinsImports && !m_imports.isEmpty()));
    if (isDeclaration())
        return true;
    // A per-file compiler's file may have later steps of its own (PostCSS on plain CSS).
    if (!profileExistsForProcessor(kind->compiler))
        return !kind->perFileCompiler || !hasProfileAtStages(*this, *kind, false);
    // Modules are compiled one by one, so being imported does not take a module out of the build,
    // and this test must come before the one below. There, an imported or partial file is left to
    // the files that import it, unless its compiler works per file.
    if (kind->importsModules)
        return false;
    return !kind->perFileCompiler && (isImported() || isPartial());
}

bool File::hasOutput() const
{
    // Follows the same order of cases as isIgnored, but counts just the rewriting steps and also
    // needs a non-empty output path. A change to the rules of one of the two usually has to be
    // made in the other.
    if (m_isOutput || !m_outputPath || m_outputPath->isEmpty())
        return false;
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    if (!kind)
        return false;
    if (kind->compiler.isEmpty())
        return !isImported() && (hasProfileAtStages(*this, *kind, true) ||
                                 (kind->joinsImports && !m_imports.isEmpty()));
    if (isDeclaration())
        return false;
    // Without its compiler a file can still yield an output if its kind is compiled per file and a
    // later rewriting step has a profile.
    if (!profileExistsForProcessor(kind->compiler))
        return kind->perFileCompiler && hasProfileAtStages(*this, *kind, true);
    return kind->perFileCompiler || kind->importsModules || (!isImported() && !isPartial());
}

bool File::looksBuilt() const
{
    if (!m_fileType)
        return false;
    const QString name = lastComponent(m_path);
    if (name.endsWith(QLatin1String(".min.js"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".min.css"), Qt::CaseInsensitive))
        return true;
    const std::optional<QString> pattern =
        m_settings ? m_settings->outputPatternForType(*m_fileType) : std::nullopt;
    QString glob;
    QString directory;
    if (pattern && lastComponent(*pattern).contains(QLatin1Char('*'))) {
        glob = lastComponent(*pattern);
        directory = directoryPart(*pattern);
    } else {
        glob = QLatin1Char('*') + defaultSuffix(*m_fileType);
        directory = pattern.value_or(QString());
    }
    // The name is split around one star, so a glob with none or with two cannot be compared this
    // way and tells nothing.
    const qsizetype star = glob.indexOf(QLatin1Char('*'));
    if (star < 0 || glob.indexOf(QLatin1Char('*'), star + 1) >= 0)
        return false;
    const QString before = glob.left(star);
    const QString after = glob.mid(star + 1);
    // Only a pattern that makes files of this type names built ones among them.
    if (fileTypeForPath(before + QLatin1Char('x') + after) != m_fileType)
        return false;
    // The star has to stand for at least one character: with "*.out.js" a file named just
    // ".out.js" has 7 characters, no more than the fixed text, and is not taken for an output. The
    // size test also keeps the start and the end from matching overlapping text.
    if (name.size() <= before.size() + after.size() || !name.startsWith(before) ||
        !name.endsWith(after))
        return false;
    // The folder the pattern names, as far as it can be told from the output alone: an
    // absolute one exactly, a relative one by its last components.
    const QString folder = directoryPart(m_path);
    // Steps such as ".." depend on the source folder, which an output does not reveal, so they are
    // left out. "../css" becomes "css" and then fits the folders "css" and "web/css", but not
    // "mycss", because the comparison includes the slash.
    QStringList named;
    for (const QString &component : directory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component != QLatin1String("..") && component != QLatin1String("."))
            named.append(component);
    }
    const bool absolute = directory.startsWith(QLatin1Char('/'));
    const QString wanted = named.join(QLatin1Char('/'));
    if (absolute && folder != wanted)
        return false;
    if (!absolute && !wanted.isEmpty() && folder != wanted &&
        !folder.endsWith(QLatin1Char('/') + wanted))
        return false;
    // "*.js" beside the source names every source itself: nothing is told apart.
    const bool ownName = before.isEmpty() && after == QLatin1Char('.') + extensionOf(m_path);
    return !ownName || absolute || !wanted.isEmpty();
}

bool File::hasChoicesSetByHand() const
{
    if (m_outputUserPath || !m_imports.isEmpty())
        return true;
    // The whole map is compared with what a new file of this type gets, so a default choice that
    // was removed counts just as much as one that was added or changed.
    return m_settings && m_fileType && m_profiles != m_settings->newFileProfiles(*m_fileType);
}

std::optional<QString> File::computeOutputPath() const
{
    // The user's own path comes first and the pattern is not consulted when it is usable. If it is
    // empty, outside the project or equal to the source, the path is derived from the pattern as
    // though none had been given.
    if (m_outputUserPath && !m_outputUserPath->isEmpty() &&
        isInsideProjectPath(*m_outputUserPath)) {
        // The own path in any spelling is ignored; other places are refused when written.
        if (QDir::cleanPath(*m_outputUserPath) != m_path)
            return *m_outputUserPath;
    }

    const std::optional<QString> type = fileType();
    const std::optional<QString> pattern =
        (type && m_settings) ? m_settings->outputPatternForType(*type) : std::nullopt;
    const QString baseName = baseNameOf(m_path);

    std::optional<QString> directory;
    QString name;
    if (pattern && lastComponent(*pattern).contains(QLatin1Char('*'))) {
        const qsizetype slash = pattern->lastIndexOf(QLatin1Char('/'));
        directory = slash < 0    ? QString(QLatin1String(""))
                    : slash == 0 ? QStringLiteral("/")
                                 : pattern->left(slash);
        name = lastComponent(*pattern);
        name.replace(QLatin1Char('*'), baseName);
    } else {
        // Without a star in its last component the whole pattern is a folder, and the file name is
        // the source's base name plus the suffix of its kind. With no pattern at all, directory
        // stays unset and the source's folder is used.
        directory = pattern;
        name = baseName + (type ? defaultSuffix(*type) : QString());
    }

    QString resolved;
    if (!directory) {
        resolved = directoryPart(m_path);
    } else if (directory->startsWith(QLatin1Char('/'))) {
        // A leading slash stands for the project folder, not for the root of the file system:
        // "/css" becomes "css".
        resolved = directory->mid(1);
    } else if (directory->isEmpty()) {
        // "*.css": beside the source, the same as a relative folder of nothing.
        resolved = directoryPart(m_path);
    } else {
        const QString sourceFolder = directoryPart(absolutePath());
        const std::optional<QString> absolute = absolutePathFromBaseDirPath(
            *directory, sourceFolder.isEmpty() ? QStringLiteral("/") : sourceFolder);
        // Two ways of leaving the project end without a path: climbing above the root, where no
        // absolute path can be made, and landing in a folder for which the project has no relative
        // path.
        if (!absolute || !m_settings)
            return std::nullopt;
        const std::optional<QString> relative = m_settings->project().relativePath(*absolute);
        if (!relative)
            return std::nullopt;
        resolved = *relative;
    }

    // Never an output outside the project, however the pattern climbs.
    // Nor the file itself or the project's settings file (a template named .weftwork.jinja).
    const std::optional<QString> joined = insidePath(joinPath(resolved, name));
    if (!joined || *joined == m_path || *joined == Settings::settingsFileName())
        return std::nullopt;
    return joined;
}

QString File::effectiveProfileIdForProcessor(const QString &processor) const
{
    const auto it = m_profiles.constFind(processor);
    if (it == m_profiles.constEnd() || it.value().isEmpty() || !m_settings)
        return {};
    // A chosen id whose profile no longer exists is replaced by the processor's first profile, or
    // by nothing if it has none. The stored choice is not changed, so missingProfileForProcessor
    // can still report the id that was lost.
    if (m_settings->profile(processor, it.value()))
        return it.value();
    return m_settings->profileIdsForProcessor(processor).value(0);
}

QString File::missingProfileForProcessor(const QString &processor) const
{
    const auto it = m_profiles.constFind(processor);
    if (it == m_profiles.constEnd() || it.value().isEmpty() || !m_settings ||
        m_settings->profile(processor, it.value()))
        return {};
    return it.value();
}

ProfilePtr File::profileForProcessor(const QString &processor) const
{
    const QString id = effectiveProfileIdForProcessor(processor);
    // The settings need no test of their own here: an id is returned above just when they exist.
    return id.isEmpty() ? nullptr : m_settings->profile(processor, id);
}

bool File::profileExistsForProcessor(const QString &processor) const
{
    // This processor needs no profile, so it counts as available whatever the map holds.
    if (processor == QLatin1String(processor::Imports))
        return true;
    return !effectiveProfileIdForProcessor(processor).isEmpty();
}

void File::readImports()
{
    const std::optional<QString> type = fileType();
    const FileKind *kind = type ? fileKind(*type) : nullptr;
    const bool modules = kind && kind->importsModules;
    // Types that are not scanned leave here with their import list untouched. For the others the
    // list is emptied before the file is read, so a file that cannot be read or decoded ends up
    // with no imports instead of outdated ones.
    if (!type || !(isStylesheetType(*type) || isTemplateType(*type) || modules))
        return;
    setImports({});
    bool ok = false;
    const QString text = readText(absolutePath(), &ok);
    if (!ok)
        return;
    if (modules)
        readModuleImports(text);
    else if (isTemplateType(*type))
        readTemplateImports(text);
    else
        readStylesheetImports(text);
}

QStringList File::loadPaths() const
{
    if (!m_settings)
        return {};
    const QString root = m_settings->project().absolutePath(QString());
    if (root.isEmpty())
        return {};
    // The order is the order of search: the project folder, then node_modules if it exists, then
    // the profile's folders. Lookups stop at the first hit, so changing the order can change which
    // of two files with the same name is imported.
    QStringList paths{root};
    const QString packages = m_settings->project().absolutePath(QStringLiteral("node_modules"));
    if (QFileInfo(packages).isDir())
        paths.append(packages);
    for (const QString &folder : profileLoadPaths()) {
        if (!paths.contains(folder))
            paths.append(folder);
    }
    return paths;
}

QStringList File::profileLoadPaths() const
{
    // A joined script keeps them with its lint step, the one profile its chain must have.
    const FileKind *kind = fileKind(fileType().value_or(QString()));
    // The folders come from the compiler's profile, or from the lint profile for a kind that has
    // no compiler but joins its imports. Other kinds have no keeper and get an empty list.
    const QString keeper = !kind                       ? QString()
                           : !kind->compiler.isEmpty() ? kind->compiler
                           : kind->joinsImports        ? QString::fromLatin1(processor::Jshint)
                                                       : QString();
    const ProfilePtr profile =
        !keeper.isEmpty() && m_settings ? profileForProcessor(keeper) : nullptr;
    QStringList paths;
    if (!profile)
        return paths;
    for (const QString &folder : profile->listValue(QStringLiteral("loadPaths"))) {
        // Cleaning comes before the comparison, so "lib" and "lib/" are listed once. Blank entries
        // and folders outside the project are passed over without failing the rest.
        const QString relative = QDir::cleanPath(folder.trimmed());
        if (folder.trimmed().isEmpty() || !isInsideProjectPath(relative))
            continue;
        const QString absolute = m_settings->project().absolutePath(relative);
        if (!paths.contains(absolute))
            paths.append(absolute);
    }
    return paths;
}

void File::readStylesheetImports(const QString &source)
{
    QString text = source;
    // Block comments have to go first: a double slash inside one would otherwise remove the rest
    // of its line, closing mark included, and the block would run on into later code.
    text.remove(blockComment());
    text.remove(lineComment());
    const QString type = fileType().value_or(QString());
    const bool sass = type == QLatin1String(filetype::Sass);
    const bool less = type == QLatin1String(filetype::Less);
    const QString folder = directoryPart(absolutePath());
    // A name is looked up beside the file first, then where the compiler is told to look.
    QStringList bases{folder.isEmpty() ? QStringLiteral("/") : folder};
    // These three languages get further folders to search. For the remaining stylesheet types a
    // name is looked up just beside the file.
    if (sass || less || type == QLatin1String(filetype::Stylus))
        bases += loadPaths();

    auto matches = importStatement().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch statement = matches.next();
        QStringList names;
        // A group that took no part in the match starts at -1, so this tells a module rule from an
        // @import.
        if (statement.capturedStart(7) >= 0) {
            if (!sass)
                continue; // module rules are Sass's own
            names.append(statement.captured(7));
        } else {
            if (less && readsNoFile(statement.captured(1)))
                continue;
            // The repeated group keeps only its last capture, so the names are taken one by
            // one, after the options.
            const QString list = text.mid(statement.capturedStart(2),
                                          statement.capturedEnd(0) - statement.capturedStart(2));
            // For @import (reference) "a", "b" the list starts at the first quote, so the names
            // found are a and b and the options are not searched for quoted text.
            auto quoted = quotedName().globalMatch(list);
            while (quoted.hasNext())
                names.append(quoted.next().captured(2));
        }
        for (const QString &name : std::as_const(names)) {
            if (sass && urlWithScheme().match(name).hasMatch())
                continue;
            // The first folder in which the name leads to a record ends the search. A name found
            // in none of them is dropped without a warning.
            for (const QString &base : std::as_const(bases)) {
                if (addStylesheetImport(name, base, type))
                    break;
            }
        }
    }
}

bool File::addStylesheetImport(const QString &name, const QString &base, const QString &type)
{
    const std::optional<QString> absolute = absolutePathFromBaseDirPath(name, base);
    if (!absolute)
        return false;
    const std::optional<QString> relative = m_settings->project().relativePath(*absolute);
    // An empty relative path is the project folder itself, which cannot be an import.
    if (!relative || relative->isEmpty())
        return false;
    const QString &path = *relative;
    if (type == QLatin1String(filetype::Less)) {
        // The test looks at the name as written, while the suffix goes on the resolved path:
        // "vars" is looked up as "vars.less", while "vars.css" stays as it is.
        if (lessExtension().match(name).hasMatch())
            return addImport(path) != nullptr;
        return addImport(path + QLatin1String(".less")) != nullptr;
    }
    // A dot need not start an extension, so the path is tried as written first and the search may
    // go on. For Sass, "grid.dark" is then tried as "grid.dark.sass" and "grid.dark.scss", whereas
    // a name that already ends in sass, scss or css is not extended again.
    const bool hasExtension = !extensionOf(path).isNull();
    if (hasExtension && addImport(path))
        return true;
    if (type == QLatin1String(filetype::Sass)) {
        const QString extension = extensionOf(path);
        if (extension == QLatin1String("sass") || extension == QLatin1String("scss") ||
            extension == QLatin1String("css"))
            return false;
        // Each of these also tries its "_" partial (addImport); a folder loads its index.
        for (const char *candidate : {".sass", ".scss", "/index.sass", "/index.scss"}) {
            if (addImport(path + QLatin1String(candidate)))
                return true;
        }
        return false;
    }
    if (type == QLatin1String(filetype::Stylus) && !hasExtension) {
        if (addImport(path + QLatin1String(".styl")))
            return true;
        return addImport(path + QLatin1String("/index.styl")) != nullptr;
    }
    return false;
}

void File::readTemplateImports(const QString &source)
{
    QString text = source;
    text.remove(templateComment());
    // The renderer looks in the profile's template folder first, then in the project folder.
    const ProfilePtr profile = profileForProcessor(QLatin1String(processor::Jinja));
    const QString folder =
        profile ? QDir::cleanPath(profile->stringValue(QStringLiteral("templateFolder")).trimmed())
                : QString();
    // The folder "." is the project folder, which the plain lookup below already covers, so it is
    // not treated as a folder of its own.
    const bool inFolder =
        !folder.isEmpty() && folder != QLatin1String(".") && isInsideProjectPath(folder);
    for (const QRegularExpression &tag : templateTags()) {
        auto matches = tag.globalMatch(text);
        while (matches.hasNext()) {
            const QString name = matches.next().captured(2);
            // With the template folder "tpl", the name "base.html" is tried as "tpl/base.html"
            // and, if no record can be imported there, as "base.html" from the project folder. At
            // most one of the two is stored.
            if (!inFolder || !addImport(QDir::cleanPath(folder + QLatin1Char('/') + name)))
                addImport(name);
        }
    }
}

namespace {

// The specifiers of a module's imports, re-exports and dynamic imports, comments left out.
QStringList moduleSpecifiers(const QString &source)
{
    // import … from "x", import "x", export … from "x", import("x").
    thread_local const QRegularExpression specifier(
        QStringLiteral("(?:\\bfrom|^\\s*import|\\bimport\\s*\\()\\s*([\"'])([^\"'\\n]+)\\1"),
        QRegularExpression::MultilineOption);
    QString text = source;
    text.remove(blockComment());
    text.remove(lineComment());
    // Names are kept in the order of the text and may repeat. Both callers deal with repeats
    // themselves.
    QStringList names;
    auto matches = specifier.globalMatch(text);
    while (matches.hasNext())
        names.append(matches.next().captured(2));
    return names;
}

bool isRelativeSpecifier(const QString &name)
{
    return name.startsWith(QLatin1String("./")) || name.startsWith(QLatin1String("../"));
}

} // namespace

QStringList File::moduleCandidates(const QString &name) const
{
    if (!m_settings)
        return {};
    QStringList bases;
    // A relative name is resolved beside this file alone. An absolute name, one starting with a
    // tilde, one with a colon, or a bare one without profile folders leaves bases empty, so it
    // yields no candidates.
    if (isRelativeSpecifier(name)) {
        const QString folder = directoryPart(absolutePath());
        bases.append(folder.isEmpty() ? QStringLiteral("/") : folder);
    } else if (!name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1Char('~')) &&
               !name.contains(QLatin1Char(':')) && !profileLoadPaths().isEmpty()) {
        // A bare name is a package's until the profile names folders to look in.
        bases = loadPaths();
    }
    // What the compiler of a module looks for: the name as written ("./a.js" stands for a.ts),
    // with each extension of the kind, a folder's index, a declaration.
    static const QMap<QString, QString> compiled{{QStringLiteral("js"), QStringLiteral("ts")},
                                                 {QStringLiteral("jsx"), QStringLiteral("tsx")},
                                                 {QStringLiteral("mjs"), QStringLiteral("mts")},
                                                 {QStringLiteral("cjs"), QStringLiteral("cts")}};
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    QStringList candidates;
    for (const QString &base : std::as_const(bases)) {
        const std::optional<QString> absolute = absolutePathFromBaseDirPath(name, base);
        const std::optional<QString> relative =
            absolute ? m_settings->project().relativePath(*absolute) : std::nullopt;
        if (!relative || relative->isEmpty())
            continue;
        const QString path = QDir::cleanPath(*relative);
        // In the folder src, "./a.js" gives "src/a.ts", "src/a.js" and "src/a.js.d.ts". "./util",
        // for a kind with the extension ts, gives "src/util", "src/util.ts", "src/util/index.ts"
        // and last "src/util.d.ts". The order matters, since callers take the first candidate that
        // fits, so sources come before declarations.
        QStringList here{path};
        const QString extension = extensionOf(path);
        if (compiled.contains(extension))
            here.prepend(path.left(path.size() - extension.size()) + compiled[extension]);
        else if (kind && !kind->extensions.contains(extension))
            for (const QString &own : kind->extensions) {
                here << path + QLatin1Char('.') + own;
                here << path + QStringLiteral("/index.") + own;
            }
        here << path + QStringLiteral(".d.ts");
        candidates += here;
    }
    return candidates;
}

void File::readModuleImports(const QString &source)
{
    for (const QString &name : moduleSpecifiers(source)) {
        for (const QString &candidate : moduleCandidates(name)) {
            // A candidate that is already stored, or is this file, settles the name and ends its
            // search. Going on would store a repeated import twice or pick a weaker candidate,
            // such as a declaration, beside the right one.
            if (m_imports.contains(candidate) || candidate == m_path)
                break;
            if (addImport(candidate))
                break;
        }
    }
}

std::optional<QString> File::joinedImportThroughLoadPaths(const QString &name) const
{
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    if (!kind || !kind->joinsImports || !m_settings || profileLoadPaths().isEmpty())
        return std::nullopt;
    // Finds the record without storing it as an import. Folders are tried in search order; this
    // file itself and records that canImport refuses are passed over, so a later folder can still
    // supply the name.
    for (const QString &base : loadPaths()) {
        const std::optional<QString> absolute = absolutePathFromBaseDirPath(name, base);
        const std::optional<QString> relative =
            absolute ? m_settings->project().relativePath(*absolute) : std::nullopt;
        if (!relative || relative->isEmpty() || *relative == m_path)
            continue;
        const FilePtr found = m_settings->fileAtPath(QDir::cleanPath(*relative));
        if (found && canImport(found))
            return found->path();
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> File::modulesThroughLoadPaths() const
{
    QList<std::pair<QString, QString>> renamed;
    const FileKind *kind = m_fileType ? fileKind(*m_fileType) : nullptr;
    const QString output = outputAbsolutePath();
    if (!kind || kind->category != FileCategory::Scripts || kind->compiler.isEmpty() ||
        output.isEmpty() || profileLoadPaths().isEmpty())
        return renamed;
    bool ok = false;
    const QString text = readText(absolutePath(), &ok);
    if (!ok)
        return renamed;
    // Built files refer to each other from where they are written, so paths are measured from the
    // folder of this file's output, not from its source.
    const QDir from = QFileInfo(output).absoluteDir();
    for (const QString &name : moduleSpecifiers(text)) {
        if (isRelativeSpecifier(name) ||
            std::any_of(renamed.cbegin(), renamed.cend(),
                        [&name](const auto &pair) { return pair.first == name; }))
            continue;
        // The two exits differ: a record of another type or a declaration lets the next candidate
        // be tried, but a module that is found and has no output ends the search and leaves the
        // name as written.
        for (const QString &candidate : moduleCandidates(name)) {
            const FilePtr module = m_settings->fileAtPath(candidate);
            if (!module || module->fileType() != m_fileType || module->isDeclaration())
                continue;
            // A package's own modules are not built: its name stays for the page to map.
            if (candidate.startsWith(QLatin1String("node_modules/")))
                break;
            const QString built = module->outputAbsolutePath();
            if (built.isEmpty())
                break;
            QString path = from.relativeFilePath(built);
            // Without a leading "./" a module name counts as bare and is not looked up by path.
            // From "dist/js/app.js", the file "dist/js/util.js" becomes "./util.js", while
            // "dist/lib/util.js" is already "../lib/util.js".
            if (!path.startsWith(QLatin1String("../")))
                path.prepend(QLatin1String("./"));
            renamed.append({name, path});
            break;
        }
    }
    return renamed;
}

FilePtr File::addImport(const QString &path)
{
    FilePtr imported = m_settings ? m_settings->fileAtPath(path) : nullptr;
    if (canImport(imported)) {
        // The list is changed through setImports so that the importer index is invalidated after
        // each addition. The next canImport check for a script walks that index and has to see
        // this import.
        QStringList imports = m_imports;
        imports.append(path);
        setImports(imports);
        return imported;
    }
    if (fileType() == QLatin1String(filetype::Sass)) {
        const QString name = lastComponent(path);
        // A Sass name without an underscore is tried once more as a partial: "scss/vars.scss"
        // becomes "scss/_vars.scss". The added underscore ends the recursion after one step.
        if (!name.startsWith(QLatin1Char('_')))
            return addImport(joinPath(directoryPart(path), QLatin1Char('_') + name));
    }
    return nullptr;
}

bool File::canImport(const FilePtr &file) const
{
    if (!file)
        return false;
    const std::optional<QString> type = fileType();
    if (type && isScriptType(*type)) {
        if (file->fileType() != type)
            return false;
        // A script may enter a joined file just once. If main imports a and b, then a may not
        // import b, because a's target is main and b is among main's recursive imports. That list
        // includes main itself, so this also refuses cycles and a file importing itself.
        for (const FilePtr &target : targetFiles()) {
            if (target->recursiveImports().contains(file->path()))
                return false;
        }
    }
    return true;
}

QList<FilePtr> File::targetFiles() const
{
    return targetFiles({});
}

QList<FilePtr> File::targetFiles(const QStringList &chain) const
{
    QList<FilePtr> result;
    QStringList walk = chain;
    TargetWalk seen;
    targetFilesInto(walk, result, seen);
    return result;
}

bool File::targetFilesInto(QStringList &chain, QList<FilePtr> &result, TargetWalk &seen) const
{
    // Climbs from importer to importer up to the records that nobody imports, which are the files
    // to build when this one changes. A record without importers is its own target. The result
    // tells whether the walk met no cycle, not whether targets were found.
    const QStringList importers = imported();
    if (importers.isEmpty()) {
        // The pointer to this record comes from its owner. An object that no shared pointer owns
        // has none, so the settings' record for the same path stands in for it.
        FilePtr self = std::const_pointer_cast<File>(weak_from_this().lock());
        if (!self && m_settings)
            self = m_settings->fileAtPath(m_path);
        if (self && !seen.targets.contains(m_path)) {
            // A target can be reached by several ways, as when a is imported by b and c and both
            // are imported by main. The set keeps main from being listed twice.
            seen.targets.insert(m_path);
            result.append(self);
        }
        return true;
    }
    chain.append(m_path);
    bool complete = true;
    for (const QString &importer : importers) {
        // The chain holds the records between the start and this one, so meeting one of them again
        // means a cycle; without this test the recursion would not end.
        if (chain.contains(importer)) {
            complete = false;
            break;
        }
        // A record whose walk met no cycle gives the same files from any chain, and they
        // are in the result already.
        if (seen.complete.contains(importer))
            continue;
        if (const FilePtr record = m_settings->fileAtPath(importer)) {
            if (!record->targetFilesInto(chain, result, seen))
                complete = false;
        }
    }
    // The path is taken off again so that the chain describes just the current way up. Were it
    // left on, a record reached by a second way would be mistaken for a cycle.
    chain.removeLast();
    // A walk cut short by a cycle depends on where it started, so just complete ones are
    // remembered and skipped the next time.
    if (complete)
        seen.complete.insert(m_path);
    return complete;
}

QStringList File::recursiveImports() const
{
    return recursiveImports({});
}

QStringList File::recursiveImports(const QStringList &chain) const
{
    QStringList result;
    QStringList descent;
    recursiveImportsInto(chain, result, descent);
    return result;
}

void File::recursiveImportsInto(const QStringList &chain, QStringList &result,
                                QStringList &descent) const
{
    // Every level starts again with the chain given at the top.
    result.append(chain);
    // Imports are added before the file that needs them: if a imports b and c, the result for an
    // empty chain is b, c, a. The descent holds the current branch alone, so a file imported by
    // both b and c is listed twice, while one that leads back to itself is skipped.
    descent.append(m_path);
    for (const QString &import : m_imports) {
        if (descent.contains(import))
            continue; // a hand-edited cycle
        if (const FilePtr record = m_settings ? m_settings->fileAtPath(import) : nullptr)
            record->recursiveImportsInto(chain, result, descent);
    }
    descent.removeLast();
    result.append(m_path);
}

std::optional<QString> File::absolutePathFromBaseDirPath(const QString &path, const QString &base)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    const QString home = QDir::homePath();
    if (path.startsWith(QLatin1Char('~')))
        return home + path.mid(1);
    QString folder = base;
    if (folder.startsWith(QLatin1Char('~')))
        folder = home + folder.mid(1);
    // A path that does not start with a dot is appended without resolving its steps, so "lib/../a"
    // keeps its "..". Callers get a clean path here just if the project's own conversion or a
    // later cleanPath provides it.
    if (!path.startsWith(QLatin1Char('.')))
        return joinPath(folder, path);

    // The steps are applied to the folder's components: "../lib/a" from "/p/src" goes from p, src
    // to p and then to p, lib, a, which gives "/p/lib/a". Empty components are skipped, so doubled
    // slashes do no harm.
    QStringList components = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool rooted = folder.startsWith(QLatin1Char('/'));
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        if (step == QLatin1String("..")) {
            // Climbing above the first component has no result. Callers must treat this as a name
            // that cannot be found and not fall back to the root.
            if (components.isEmpty())
                return std::nullopt;
            components.removeLast();
        } else if (step != QLatin1String(".")) {
            components.append(step);
        }
    }
    const QString joined = components.join(QLatin1Char('/'));
    // Splitting drops the leading slash, so it is put back for a folder that had one; a relative
    // base stays relative.
    return rooted ? QLatin1Char('/') + joined : joined;
}

} // namespace mirevale::model

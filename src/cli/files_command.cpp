// mirevale files DIR [--json]: lists the file records a project folder would get.
#include "cli/command.h"
#include "cli/project_command.h"

#include "model/processor_registry.h"
#include "model/settings.h"
#include "shell/console_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirevale::cli {

namespace {

using model::FilePtr;

// A missing value becomes JSON null instead of a left-out key, so the keys are the same for each
// record.
QJsonValue optionalString(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Both paths must be set and equal. Comparing the optionals directly would not do, because two
// empty ones are equal and a record without output would count.
bool isUserOutput(const model::File &record)
{
    return record.outputPath() && record.outputUserPath() &&
           *record.outputPath() == *record.outputUserPath();
}

// QJsonObject keeps its keys sorted, so the printed order is alphabetical whatever the order of
// this list.
QJsonObject describe(const model::File &record)
{
    QJsonObject profiles;
    for (auto it = record.profiles().cbegin(); it != record.profiles().cend(); ++it)
        profiles.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("path"), record.path()},
        {QStringLiteral("type"), optionalString(record.fileType())},
        {QStringLiteral("ignored"), record.isIgnored()},
        {QStringLiteral("isOutput"), record.isOutput()},
        {QStringLiteral("hasOutput"), record.hasOutput()},
        {QStringLiteral("output"), optionalString(record.outputPath())},
        {QStringLiteral("userOutput"), isUserOutput(record)},
        {QStringLiteral("imports"), QJsonArray::fromStringList(record.imports())},
        {QStringLiteral("imported"), QJsonArray::fromStringList(record.imported())},
        {QStringLiteral("profiles"), profiles},
    };
}

// Four columns separated by tabs, with "-" for a missing type or output so that the columns keep
// their places: a processed a.txt with neither reads a.txt, -, processed, -.
QString describeLine(const model::File &record)
{
    QString line = record.path() + QLatin1Char('\t') +
                   record.fileType().value_or(QStringLiteral("-")) + QLatin1Char('\t') +
                   (record.isIgnored() ? QStringLiteral("ignored") : QStringLiteral("processed")) +
                   QLatin1Char('\t') + record.outputPath().value_or(QStringLiteral("-"));
    if (isUserOutput(record))
        line += QStringLiteral(" (user)");
    return line;
}

int run(const QStringList &args, CommandContext &context)
{
    QString folder;
    bool json = false;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--json")) {
            json = true;
        } else if (isUnknownOption(arg, context) || !folder.isNull()) {
            return ExitUsage;
        } else {
            folder = arg;
        }
    }
    if (folder.isNull())
        return ExitUsage;
    if (!isFolder(folder, context))
        return ExitFailed;

    model::Settings settings(model::ProjectHandle::forFolder(folder));
    // A broken settings file does not stop the listing; it is reported here and turns the exit
    // status into ExitFailed at the end.
    if (settings.isBroken())
        context.err << "mirevale files: the settings file is broken, listing without it: "
                    << settings.readProblem() << '\n';
    // The scan comes first because outputs can only be ignored once their records are there.
    settings.refreshFiles();
    settings.ignoreOutputFiles();

    if (json) {
        // The bytes of one indented document of the list, written a record at a time: the
        // document would hold every record three times over (the array, its text, decoded).
        context.out << "[\n";
        // Separators are written before a record, not after it, so the last one gets no comma. If
        // it is still true after the loop the list was empty, and the output is "[" and "]" on two
        // lines.
        bool first = true;
        for (const FilePtr &record : settings.files()) {
            QByteArray text = QJsonDocument(describe(*record)).toJson(QJsonDocument::Indented);
            text.chop(1); // its newline
            // Each record sits one level deep in the array, so its inner lines move right by four
            // spaces. Line breaks inside JSON strings are escaped, so only those of the layout are
            // touched.
            text.replace("\n", "\n    ");
            context.out << (first ? "    " : ",\n    ") << QString::fromUtf8(text);
            first = false;
        }
        context.out << (first ? "]\n" : "\n]\n");
    } else {
        for (const FilePtr &record : settings.files())
            context.out << shell::terminalText(describeLine(*record)) << '\n';
    }
    // A listing without the project's own settings is not the real picture.
    return settings.isBroken() ? ExitFailed : ExitOk;
}

// The file types, from the registry, wrapped within 80 columns.
QString typesHelp()
{
    QString text = QStringLiteral("The types, by their extensions:");
    qsizetype lineStart = 0;
    const QList<model::FileKind> &kinds = model::fileKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        QStringList extensions;
        for (const QString &extension : kinds.at(i).extensions)
            extensions.append(QLatin1Char('.') + extension);
        const QString entry =
            QStringLiteral("%1 (%2)%3")
                .arg(kinds.at(i).id, extensions.join(QStringLiteral(", ")),
                     i + 1 < kinds.size() ? QStringLiteral(",") : QStringLiteral("."));
        // The current line, a space and the entry may come to 78 characters. The opening text has
        // 31, so an entry of 46 still fits beside it (31 + 1 + 46 = 78) and one of 47 starts a new
        // line. Entries are not split, so one longer than 78 overruns its line.
        if (text.size() - lineStart + 1 + entry.size() > 78) {
            text += QLatin1Char('\n');
            // Taken after the line break is appended, so the break does not count towards the new
            // line's length.
            lineStart = text.size();
        } else {
            text += QLatin1Char(' ');
        }
        text += entry;
    }
    return text;
}

// Built during static initialisation, so typesHelp reads the file kinds at that point, whichever
// command is run later.
const Registration registration{{QStringLiteral("files"), QStringLiteral("files DIR [--json]"),
                                 QStringLiteral("list the file records of a project folder"), &run,
                                 typesHelp()}};

} // namespace

} // namespace mirevale::cli

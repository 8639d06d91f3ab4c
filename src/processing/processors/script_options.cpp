/*
 * Translates between a profile's settings and the text the script tools take and give. UglifyJS
 * arguments and the JSHint configuration are built from ticked options, and JSHint's JSON report
 * is turned back into messages with a severity. The functions share no state and do no file or
 * process work, so reading the catalogue and running the tools is left to the caller.
 */
#include "processing/processors/script_options.h"

#include "processing/log_text.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <optional>

namespace mirevale::processing {

namespace {

struct OptionGroup {
    QString option;
    QStringList values;
};

// Numbers print in decimal; an absent member prints as nothing.
QString memberText(const QJsonValue &value)
{
    // A fraction falls back to the truncated value, so 12.7 prints as 12.
    if (value.isDouble())
        return QString::number(value.toInteger(qint64(value.toDouble())));
    return value.toVariant().toString();
}

} // namespace

QStringList uglifyOptionArguments(const QJsonArray &catalogue, const QStringList &ticked,
                                  int indentation)
{
    // Groups follow the order of the catalogue, not that of the ticked list.
    QList<OptionGroup> groups;
    // Index in groups of the current top-level option when it is ticked, -1 otherwise.
    qsizetype current = -1;
    for (const QJsonValue &entry : catalogue) {
        const QString option = entry.toObject().value(QStringLiteral("opt")).toString();
        if (option.isEmpty())
            continue;
        if (option.startsWith(QStringLiteral("--"))) {
            // Reset before the test, so that the sub-options of an unticked option are skipped and
            // do not join the group ticked before it.
            current = -1;
            if (ticked.contains(option)) {
                groups.append({option, {}});
                current = groups.size() - 1;
            }
        } else if (current >= 0) {
            // Unticked sub-options are written out as false. With --compress ticked and its
            // sub-options a ticked and b not, the arguments are "--compress" and "a=true,b=false".
            groups[current].values.append(
                option + QLatin1Char('=') +
                (ticked.contains(option) ? QStringLiteral("true") : QStringLiteral("false")));
        }
    }

    QStringList arguments;
    for (OptionGroup &group : groups) {
        // This makes the value list of --beautify non-empty even without sub-options: an
        // indentation of 4 then gives "--beautify" and "indent-level=4".
        if (group.option == QStringLiteral("--beautify"))
            group.values.append(QStringLiteral("indent-level=%1").arg(indentation));
        arguments.append(group.option);
        if (!group.values.isEmpty())
            arguments.append(group.values.join(QLatin1Char(',')));
    }
    return arguments;
}

QJsonObject jshintConfiguration(const QStringList &options, int indentation,
                                const QMap<QString, bool> &globals)
{
    QJsonObject configuration;
    for (const QString &option : options) {
        if (option == QStringLiteral("indent"))
            configuration.insert(option, indentation);
        else
            configuration.insert(option, true);
    }
    QJsonObject globalsObject;
    for (auto it = globals.cbegin(); it != globals.cend(); ++it)
        globalsObject.insert(it.key(), it.value());
    // Inserted last, so it replaces an option that happens to be called "globals".
    configuration.insert(QStringLiteral("globals"), globalsObject);
    return configuration;
}

std::optional<QList<JshintIssue>> parseJshintReport(const QByteArray &output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    // Empty output does not parse and gives std::nullopt, while "[]" gives an empty list. jshint()
    // depends on the difference: the first is a failed run, the second a file without issues.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<JshintIssue> issues;
    for (const QJsonValue &element : document.array()) {
        const QJsonObject issue = element.toObject().value(QStringLiteral("error")).toObject();
        JshintIssue parsed;
        const QString column = memberText(issue.value(QStringLiteral("character")));
        // All four texts go in with one arg() call, so a "%1" inside JSHint's own text is left as
        // it stands.
        parsed.message = QStringLiteral("%1 (Line %2 / Column %3)\n%4")
                             .arg(memberText(issue.value(QStringLiteral("reason"))),
                                  memberText(issue.value(QStringLiteral("line"))), column,
                                  excerptAround(memberText(issue.value(QStringLiteral("evidence"))),
                                                column.toLongLong(), StoredExcerpt));
        // An issue without a code counts as an error.
        parsed.severity =
            issue.value(QStringLiteral("code")).toString().startsWith(QLatin1Char('W'))
                ? SeverityWarning
                : SeverityError;
        issues.append(parsed);
    }
    return issues;
}

} // namespace mirevale::processing

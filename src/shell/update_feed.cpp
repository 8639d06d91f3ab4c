/*
 * Turns feed bytes into an UpdateFeed and supplies the running build number that offers are
 * compared with. Only bad JSON or a top level that is not an object makes parsing fail; odd fields
 * fall back to 0 or an empty string.
 */
#include "shell/update_feed.h"

#include "shell/app_delegate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace mirevale::shell {

namespace {

qint64 buildNumber(const QJsonValue &value)
{
    // Truncates toward zero, so 412.9 reads as 412.
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 build = value.toString().trimmed().toLongLong(&ok);
        // Surrounding spaces are allowed, other stray characters are not: " 412 " gives 412,
        // "412b" gives 0.
        return ok ? build : 0;
    }
    return 0;
}

} // namespace

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    UpdateFeed feed;
    feed.build = buildNumber(object.value(QLatin1String("build")));
    feed.version = object.value(QLatin1String("version")).toString();
    feed.downloadUrl = object.value(QLatin1String("downloadUrl")).toString();
    feed.changelogUrl = object.value(QLatin1String("changelogUrl")).toString();
    return feed;
}

qint64 ApplicationVersion::build()
{
    return AppDelegate::BuildNumber;
}

QString ApplicationVersion::name()
{
    return QStringLiteral("Mirevale");
}

QString ApplicationVersion::shortVersion()
{
    return QStringLiteral(MIREVALE_VERSION);
}

} // namespace mirevale::shell

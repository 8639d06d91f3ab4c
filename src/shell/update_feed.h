#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirevale::shell {

// One offer of the update feed: a JSON object with "build", "version", "downloadUrl" and
// "changelogUrl".
struct UpdateFeed {
    // "build" as a JSON number or a string of digits; absent or anything else is 0.
    qint64 build = 0;
    QString version;
    QString downloadUrl;
    QString changelogUrl;

    // std::nullopt when the data is not JSON or its top level is not an object.
    static std::optional<UpdateFeed> parse(const QByteArray &data);
};

// What the running executable reports about itself to the feed and in its texts.
struct ApplicationVersion {
    static qint64 build();
    static QString name();
    static QString shortVersion();
};

} // namespace mirevale::shell

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::processing {

// Starting a browser so that the reload can reach it: Mirevale's own profile folder (Chrome
// opens a debugging port only for a non-default profile) and the debugging port of the
// settings.
class BrowserLauncher {
public:
    enum class Kind { Chrome, Firefox };

    // "chrome" or "firefox"; std::nullopt for anything else.
    static std::optional<Kind> kindForName(const QString &name);
    static QString name(Kind kind);

    // Executable names looked up on PATH, in order.
    static QStringList candidates(Kind kind);
    // The path setting ("chromePath", "firefoxPath") when set, else the first candidate on
    // PATH. A null string with *why filled when there is none.
    static QString findExecutable(Kind kind, QString *why);

    // $XDG_DATA_HOME/com.ondrik.mirevale/browser-profiles/<name>
    static QString profileFolder(Kind kind);
    // The debugging port of the settings.
    static int port(Kind kind);

    // Creates the profile folder; a new Firefox profile gets the prefs that keep first-run
    // pages out of the way. false with *error filled on failure.
    static bool prepareProfile(Kind kind, const QString &folder, QString *error);

    // The command line without the executable. url may be empty; one that starts with "-"
    // would be read as an option and must be refused by the caller.
    static QStringList arguments(Kind kind, int port, const QString &profile, const QString &url);

    // Starts the browser detached with Mirevale's profile and the settings' port, its output
    // in a log beside the profile. The process id, or 0 with *error filled. It does not wait
    // for the port to answer.
    struct Started {
        qint64 pid = 0;
        QString executable;
        QString profile;
        QString log;
        int port = 0;
    };
    static Started startDetached(Kind kind, const QString &url, QString *error);
};

} // namespace mirevale::processing

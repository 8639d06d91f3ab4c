#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::ui {

// The desktop's file manager and default applications. Tests take over: nothing is opened
// and each request is recorded instead.
class Workspace {
public:
    // Shows the file selected in the file manager; without one that can select, opens the
    // folder holding it.
    static void revealFile(const QString &path);
    // Opens a file with its default application.
    static void openFile(const QString &path);

    // Test hooks.
    static void setTesting(bool testing);
    // What was asked since the last call: "reveal PATH" and "open PATH" lines.
    static QStringList takeRequests();
};

} // namespace mirevale::ui

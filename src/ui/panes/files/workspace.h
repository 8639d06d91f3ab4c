#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::ui {

// The desktop's handling of files: opening one with its application, showing one in the file
// manager. Tests take over: nothing is started and each request is recorded.
class Workspace {
public:
    static void openFile(const QString &path);
    // Selects the file in the file manager; opens its folder where no file manager offers that.
    static void revealFile(const QString &path);

    // Test hooks. Requests are recorded as "open PATH" and "reveal PATH".
    static void setTesting(bool testing);
    static QStringList takeRequests();
};

} // namespace mirevale::ui

#pragma once

#include "shell/app_delegate.h"

#include <QTextStream>

#include <memory>

namespace mirevale::shell {

// The application core for one command of the command line: the store opened, the list
// loaded, errors printed on `err`.
class HeadlessSession {
public:
    explicit HeadlessSession(QTextStream &err);

    // While set, sessions act on that running application's list instead of opening the
    // store themselves (the desktop application runs forwarded commands this way).
    static void setSharedApplication(AppDelegate *app);

    // False when the store cannot be opened (the reason is printed; the file is untouched).
    bool open();

    AppDelegate &app() { return *m_app; }
    ProjectList &list() { return m_app->projectList(); }

    // A project named by its folder (when `folderOrName` is an existing folder) or by its
    // name; nullptr after printing why (none, or several of that name).
    store::Project *findProject(const QString &folderOrName);

private:
    QTextStream &m_err;
    ConsoleInterface m_ui;
    std::unique_ptr<AppDelegate> m_own;
    AppDelegate *m_app;
};

} // namespace mirevale::shell

#pragma once

#include "shell/app_delegate.h"

#include <QTextStream>

namespace mirevale::shell {

// The application core for one command of the command line: the store opened, the list
// loaded, errors printed on `err`.
class HeadlessSession {
public:
    explicit HeadlessSession(QTextStream &err)
        : m_err(err)
        , m_ui(err)
        , m_app(&m_ui)
    {}

    // False when the store cannot be opened (the reason is printed; the file is untouched).
    bool open();

    AppDelegate &app() { return m_app; }
    ProjectList &list() { return m_app.projectList(); }

    // A project named by its folder (when `folderOrName` is an existing folder) or by its
    // name; nullptr after printing why (none, or several of that name).
    store::Project *findProject(const QString &folderOrName);

private:
    QTextStream &m_err;
    ConsoleInterface m_ui;
    AppDelegate m_app;
};

} // namespace mirevale::shell

/*
 * Gives a command its application core, either the shared one or one that the session owns. open
 * comes first: it checks that a shared core has a store, or starts the session's own and loads its
 * projects. findProject then searches that core's list.
 */
#include "shell/headless_session.h"

#include <QFileInfo>

namespace mirevale::shell {

namespace {
AppDelegate *s_shared = nullptr;
}

// The choice is made once, here: a later setSharedApplication does not move an existing session.
// m_own receives the address of m_ui, so m_ui must stay declared before it.
HeadlessSession::HeadlessSession(QTextStream &err)
    : m_err(err)
    , m_ui(err)
    , m_own(s_shared ? nullptr : std::make_unique<AppDelegate>(&m_ui))
    , m_app(s_shared ? s_shared : m_own.get())
{}

void HeadlessSession::setSharedApplication(AppDelegate *app)
{
    s_shared = app;
}

bool HeadlessSession::open()
{
    if (!m_own) {
        // Carried out by the running application, whose own messages the caller never sees.
        if (m_app->managedObjectContext())
            return true;
        m_err << "mirevale: the running application has no store open (its data file could "
                 "not be opened); nothing was changed\n";
        m_err.flush();
        return false;
    }
    m_app->applicationWillFinishLaunching();
    if (!m_app->managedObjectContext())
        return false;
    m_app->loadProjects();
    return true;
}

store::Project *HeadlessSession::findProject(const QString &folderOrName)
{
    QList<store::Project *> found;
    if (QFileInfo(folderOrName).isDir())
        found = list().projectsAtPath(folderOrName);
    // A folder that holds no project falls through to the names.
    if (found.isEmpty()) {
        for (store::Project *project : list().projects()) {
            if (project->name() == folderOrName)
                found.append(project);
        }
    }
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty())
        m_err << "mirevale: no project \"" << folderOrName << "\"\n";
    else
        m_err << "mirevale: " << found.size() << " projects match \"" << folderOrName
              << "\"; name its folder instead\n";
    m_err.flush();
    return nullptr;
}

} // namespace mirevale::shell

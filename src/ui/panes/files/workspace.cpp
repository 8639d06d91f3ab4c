/*
 * Sends file requests to the desktop or, while the testing flag is set, appends them to one
 * process-wide list that takeRequests() drains.
 */
#include "ui/panes/files/workspace.h"

#include "shell/file_manager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace mirevale::ui {

namespace {
bool s_testing = false;
QStringList s_requests;
} // namespace

void Workspace::openFile(const QString &path)
{
    if (s_testing) {
        s_requests.append(QStringLiteral("open ") + path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Workspace::revealFile(const QString &path)
{
    if (s_testing) {
        s_requests.append(QStringLiteral("reveal ") + path);
        return;
    }
    if (!shell::revealInFileManager(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void Workspace::setTesting(bool testing)
{
    s_testing = testing;
    s_requests.clear();
}

QStringList Workspace::takeRequests()
{
    // Moving the list out leaves it empty, so a second call returns nothing until another request
    // is recorded.
    return std::exchange(s_requests, {});
}

} // namespace mirevale::ui

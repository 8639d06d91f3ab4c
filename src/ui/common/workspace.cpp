/*
 * Hands reveal and open requests to the desktop, or adds them as text lines to a list in testing
 * mode. The mode and the list share one static object, reached through state().
 */
#include "ui/common/workspace.h"

#include "shell/file_manager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace mirevale::ui {

namespace {

struct TestState {
    bool testing = false;
    QStringList requests;
};

TestState &state()
{
    static TestState s;
    return s;
}

} // namespace

void Workspace::revealFile(const QString &path)
{
    if (state().testing) {
        state().requests.append(QStringLiteral("reveal ") + path);
        return;
    }
    if (!shell::revealInFileManager(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void Workspace::openFile(const QString &path)
{
    if (state().testing) {
        state().requests.append(QStringLiteral("open ") + path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Workspace::setTesting(bool testing)
{
    state().testing = testing;
    // Switching the mode either way discards the lines not yet taken.
    state().requests.clear();
}

QStringList Workspace::takeRequests()
{
    QStringList requests;
    // The swap empties the recorded list, so a request is returned only once.
    requests.swap(state().requests);
    return requests;
}

} // namespace mirevale::ui

/*
 * Turns what would be shown in project windows into lines on one shared printer. ConsoleWindows
 * keeps a ConsoleWindow for each project pointer, made on first request, and passes it the
 * requests to bring logs forward; after a settings refresh the window reads the settings file
 * itself to decide whether to print.
 */
#include "cli/console_windows.h"

#include "model/identity.h"
#include "model/project.h"
#include "model/settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirevale::cli {

void ConsoleWindow::didRefreshSettings()
{
    // Background rescans rewrite the file under the zero id after nearly every save; only a
    // writer's own edit is news.
    QFile file(m_project->absolutePath(model::Settings::settingsFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QLatin1String("id")).toString() == QLatin1String(model::ZeroId))
        return;
    m_printer.line(QStringLiteral("Settings changed: %1").arg(file.fileName()));
}

void ConsoleWindow::showLogs()
{
    m_printer.line(
        QStringLiteral("Warnings or errors: see `mirevale logs %1`").arg(m_project->path()));
}

void ConsoleWindows::showLogsOfProject(model::Project *project, shell::ShowLogs how)
{
    if (how == shell::ShowLogs::BringForward)
        windowControllerForProject(project, true)->showLogs();
}

shell::ProjectWindowHook *ConsoleWindows::windowControllerForProject(model::Project *project, bool)
{
    // For a new project operator[] inserts a null entry, which the next lines fill. The map keeps
    // ownership; the caller gets a borrowed pointer.
    std::unique_ptr<ConsoleWindow> &window = m_windows[project];
    if (!window)
        window = std::make_unique<ConsoleWindow>(m_printer, project);
    return window.get();
}

} // namespace mirevale::cli

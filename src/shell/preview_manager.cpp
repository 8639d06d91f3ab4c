/*
 * Starts and stops the preview servers and keeps them in a map by project uuid. start settles the
 * address, walks up the ports until the server can listen, and stores the port; only then does the
 * server enter the map, join the refresher and get announced by the started signal. stop and
 * stopAll go the other way: out of the map, off the refresher, deleted.
 */
#include "shell/preview_manager.h"

#include "model/identifiers.h"
#include "model/user_defaults.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/preview/preview_server.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"

namespace mirevale::shell {

using model::UserDefaults;
using processing::PreviewServer;

PreviewManager::PreviewManager(store::ManagedObjectContext &context,
                               processing::BrowserRefresher &refresher, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_refresher(refresher)
{}

PreviewManager::~PreviewManager()
{
    // As children the servers would be deleted by QObject anyway, but their channels have to leave
    // the refresher first, so the refresher must outlive this object.
    stopAll();
}

bool PreviewManager::parseHost(const QString &text, QHostAddress *address)
{
    // setAddress parses numeric addresses and looks up no names, so this one is mapped by hand, to
    // IPv4's 127.0.0.1.
    if (text == QLatin1String("localhost")) {
        *address = QHostAddress::LocalHost;
        return true;
    }
    return address->setAddress(text);
}

bool PreviewManager::portOfAnother(const store::Project *project, int port) const
{
    // Goes through the stored projects, not the running servers, so a port stays reserved while
    // its project has no preview.
    for (const store::Project *other : m_context.fetch<store::Project>()) {
        if (other != project && other->previewPort() == port)
            return true;
    }
    return false;
}

PreviewServer *PreviewManager::server(const store::Project *project) const
{
    return m_servers.value(project->uuid());
}

PreviewServer *PreviewManager::start(store::Project *project, const Request &request,
                                     QString *notice, QString *error)
{
    // A running server is returned as it is, even when the request names another port or host.
    if (PreviewServer *running = server(project))
        return running;
    const UserDefaults defaults;
    const QString hostText =
        request.host.value_or(defaults.stringValue(QLatin1String(UserDefaults::PreviewHost)));
    QHostAddress address;
    if (!parseHost(hostText, &address)) {
        *error = QStringLiteral("%1 is no IP address (127.0.0.1, or 0.0.0.0 for every network)")
                     .arg(hostText);
        return nullptr;
    }
    int wanted = request.port ? int(*request.port) : project->previewPort();
    // A requested port of 0 counts as none too and leads to the preference.
    const bool fresh = wanted <= 0;
    if (fresh)
        wanted = defaults.intValue(QLatin1String(UserDefaults::PreviewPort));
    if (wanted <= 0 || wanted > 65535) {
        *error = QStringLiteral("%1 is no port (1 to 65535)").arg(wanted);
        return nullptr;
    }

    auto server = std::make_unique<PreviewServer>(project->path());
    const int first = wanted;
    int port = wanted;
    QString problem;
    // Skipped ports count as tried. From 65530 the loop ends after 65535 with port at 65536, hence
    // the port - 1 in the message below.
    for (int tried = 0; tried < PortsTried && port <= 65535; ++tried, ++port) {
        // A new project does not take the address that another one keeps.
        if (fresh && portOfAnother(project, port))
            continue;
        if (server->listen(address, quint16(port), &problem))
            break;
        // Only a taken port is worth another try. The decision rests on the wording of the
        // server's message, so the two must change together.
        if (!problem.endsWith(QLatin1String("is in use"))) {
            *error = problem;
            return nullptr;
        }
    }
    if (!server->isListening()) {
        *error = QStringLiteral("ports %1 to %2 are in use").arg(first).arg(port - 1);
        return nullptr;
    }
    // No notice when a new project merely stepped over a port reserved for another one: that port
    // may well be free.
    if (port != first && !(fresh && portOfAnother(project, first)))
        *notice = QStringLiteral("Port %1 is in use; the preview takes %2").arg(first).arg(port);
    if (project->previewPort() != port) {
        project->setPreviewPort(port);
        m_context.save();
    }

    const QString uuid = project->uuid();
    store::ManagedObjectContext *context = &m_context;
    // Holds the uuid instead of the project pointer, and looks the record up each time, so a
    // project deleted meanwhile gives an empty answer. The preference is also read on each call
    // and takes effect without a restart.
    server->setFailureLookup([context, uuid](const QString &path) -> PreviewServer::Failure {
        if (!UserDefaults().boolValue(QLatin1String(UserDefaults::PreviewShowErrors)))
            return {};
        store::Project *record = store::Project::withUuid(*context, uuid);
        if (!record)
            return {};
        // A template renders beside itself without its last extension (page.html.jinja).
        const QString source = path + QLatin1String(".jinja");
        const QList<store::Log *> logs =
            store::Log::logsFor(*context, record, source, QLatin1String(model::processor::Jinja));
        for (const store::Log *log : logs) {
            if (log->severity().value_or(0) >= 2)
                return {QStringLiteral("Jinja could not render %1").arg(source), log->message()};
        }
        return {};
    });
    // Until here an early return destroys the server; from here the manager owns it as its parent.
    PreviewServer *started = server.release();
    started->setParent(this);
    m_servers.insert(uuid, started);
    m_refresher.addChannel(&started->liveReload());
    Q_EMIT this->started(project);
    return started;
}

void PreviewManager::stop(const store::Project *project)
{
    PreviewServer *server = m_servers.take(project->uuid());
    if (!server)
        return;
    // The channel belongs to the server, so it is removed before the server is deleted.
    m_refresher.removeChannel(&server->liveReload());
    delete server;
}

void PreviewManager::stopAll()
{
    const QList<PreviewServer *> servers = m_servers.values();
    // Emptied first, so that server() cannot return a pointer that the loop has already deleted.
    m_servers.clear();
    for (PreviewServer *server : servers) {
        m_refresher.removeChannel(&server->liveReload());
        delete server;
    }
}

} // namespace mirevale::shell

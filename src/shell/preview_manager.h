#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace mirevale::store {
class ManagedObjectContext;
class Project;
} // namespace mirevale::store

namespace mirevale::processing {
class BrowserRefresher;
class PreviewServer;
} // namespace mirevale::processing

namespace mirevale::shell {

// The preview servers of the projects, one each, started on demand. A project keeps its port
// in the store so that its address stays the same from one start to the next; a project
// without one gets the first port from the "previewPort" preference upwards that is free and
// no other project's. The pages of every server are refreshed by the refresher given, and a
// page whose Jinja render failed shows that failure (the "previewShowErrors" preference).
class PreviewManager : public QObject {
    Q_OBJECT
public:
    // How many ports above the one wanted are tried.
    static constexpr int PortsTried = 100;

    PreviewManager(store::ManagedObjectContext &context, processing::BrowserRefresher &refresher,
                   QObject *parent = nullptr);
    ~PreviewManager() override;

    struct Request {
        std::optional<quint16> port; // absent: the project's, else the preference's
        std::optional<QString> host; // absent: the "previewHost" preference
    };
    // The project's server, started when it is not running. nullptr with *error a sentence
    // for the user when it cannot listen; *notice says when the port wanted was taken.
    processing::PreviewServer *start(store::Project *project, const Request &request,
                                     QString *notice, QString *error);
    processing::PreviewServer *server(const store::Project *project) const;
    void stop(const store::Project *project);
    void stopAll();

    // An address text ("127.0.0.1", "localhost", "0.0.0.0", "::1") as an address; false when
    // it is none.
    static bool parseHost(const QString &text, QHostAddress *address);

Q_SIGNALS:
    void started(mirevale::store::Project *project);

private:
    bool portOfAnother(const store::Project *project, int port) const;

    store::ManagedObjectContext &m_context;
    processing::BrowserRefresher &m_refresher;
    QHash<QString, processing::PreviewServer *> m_servers; // by project uuid
};

} // namespace mirevale::shell

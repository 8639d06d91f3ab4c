#include "watch/event_source.h"

#include "watch/inotify_event_source.h"

namespace mirevale::watch {

EventSource::EventSource(QString root, QObject *parent)
    : QObject(parent)
    , m_requestedRoot(std::move(root))
{}

EventSource::~EventSource() = default;

// The one place that picks the platform's implementation.
std::unique_ptr<EventSource> EventSource::create(const QString &root)
{
    return std::make_unique<InotifyEventSource>(root);
}

} // namespace mirevale::watch

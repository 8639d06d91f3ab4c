#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace mirevale::threads {

// Hands `work` from a background task back to the main thread, where it runs only if
// `guard` still exists then. The guard is tested on the main thread only, so a receiver
// deleted while the task ran is never touched. The application object must outlive the
// background tasks (the shell waits for the shared pool before it quits).
template <class T, class Work>
void postToMain(QPointer<T> guard, Work work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), work = std::move(work)]() mutable {
            if (guard)
                work(guard.data());
        },
        Qt::QueuedConnection);
}

} // namespace mirevale::threads

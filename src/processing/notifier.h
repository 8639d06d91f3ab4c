#pragma once

#include <QString>

namespace mirevale::processing {

// Posts desktop notifications. Behind an interface so that tests can observe what a pass
// posts without a notification service.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Whether the platform offers notifications right now. Called from any thread.
    virtual bool isAvailable() = 0;
    // Called from the thread that ran the pass.
    virtual void deliver(const QString &title, const QString &body) = 0;
};

// Posts nothing: for runs that log every record (a build), where a pop-up per file would be
// noise.
class SilentNotifier : public Notifier {
public:
    bool isAvailable() override { return false; }
    void deliver(const QString &, const QString &) override {}
};

// org.freedesktop.Notifications on the session bus.
class DBusNotifier : public Notifier {
public:
    bool isAvailable() override;
    void deliver(const QString &title, const QString &body) override;
};

// The notifier of this platform, shared by every pass.
Notifier &platformNotifier();

} // namespace mirevale::processing

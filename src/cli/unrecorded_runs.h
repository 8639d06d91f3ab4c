#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace mirevale::store {
class ManagedObjectContext;
}

namespace mirevale::cli {

// Runs whose log records the store could not take. While a command runs passes, a failed
// save of the store is said on standard error at once (the first time), the command is to
// exit with 1, and the projects concerned get a mark outside the store, so that a later
// `logs` never shows their older records as if they were current. A later save that goes
// through writes the pending records after all and clears the marks.
class UnrecordedRuns {
public:
    // Watches the saves of `context` for the projects with these uuids.
    UnrecordedRuns(store::ManagedObjectContext &context, QStringList projectUuids,
                   QTextStream &err);
    ~UnrecordedRuns();
    UnrecordedRuns(const UnrecordedRuns &) = delete;
    UnrecordedRuns &operator=(const UnrecordedRuns &) = delete;

    // Called on each failed save, once it has been said.
    void setFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }
    // Whether some records are still not in the store.
    bool failed() const { return m_failing; }

    // When the project's last runs were not all recorded: since when.
    static std::optional<QDateTime> since(const QString &projectUuid);

private:
    void observe(bool written, const QString &reason);
    static QString markPath(const QString &projectUuid);

    store::ManagedObjectContext &m_context;
    QStringList m_projects;
    QTextStream &m_err;
    bool m_failing = false;
    bool m_said = false;
    bool m_cleared = false;
    std::function<void()> m_onFailure;
};

} // namespace mirevale::cli

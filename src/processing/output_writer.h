#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirevale::processing {

// Writes processor outputs. A target whose resolved location (symbolic links included) lies
// outside the project root is refused, missing folders on the way are created, and the file
// is replaced atomically so that a watcher or a browser never reads half of it.
class OutputWriter {
public:
    // std::nullopt on success, otherwise the message for the run's log record.
    static std::optional<QString> write(const QString &projectRoot, const QString &target,
                                        const QByteArray &contents);

    // Whether target, resolved through existing symbolic links, lies strictly inside root.
    static bool liesInside(const QString &projectRoot, const QString &target);
};

// Serialises the runs that write one output file, across every thread of the process.
class OutputLock {
public:
    explicit OutputLock(const QString &absolutePath);
    ~OutputLock();
    OutputLock(const OutputLock &) = delete;
    OutputLock &operator=(const OutputLock &) = delete;

private:
    QString m_path;
};

} // namespace mirevale::processing

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirevale::model {
class File;
}

namespace mirevale::processing {

// Writes processor outputs, only onto a place that is an output: never outside the project,
// never onto its settings file, into .git or .svn, onto the record's own source or onto
// another source of the project, whether named directly, in another spelling, through a
// link or by a hard link (places are compared by cleaned path and by device and inode). The
// place is reached from the project folder one component at a time and the file replaced
// atomically within its folder, so that neither a change of the tree meanwhile nor a reader
// ever sees it elsewhere or half written.
class OutputWriter {
public:
    // Writes source's output (its outputPath). std::nullopt on success, otherwise the message
    // for the run's log record. A record that is not in its settings is the output record of
    // a script's pass, written in place.
    static std::optional<QString> write(const model::File &source, const QByteArray &contents);
    // Writes the source map of source's output, beside it (the output's path and ".map"), as
    // an output like any other.
    static std::optional<QString> writeMap(const model::File &source, const QByteArray &contents);
    // The output's path and ".map", project-relative; null without an output path.
    static QString mapPath(const model::File &source);

    // Writes target (an absolute path below projectRoot) with containment alone.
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

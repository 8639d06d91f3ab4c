#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace mirevale::tools {

// A file that belongs to one tool run (the JSHint configuration): created exclusively with a
// unique name in the temporary folder, readable only by the user, removed when this object
// goes. Two runs never share one, so an overlapping run cannot replace another's contents.
class TemporaryRunFile {
public:
    // prefix and suffix frame the random part: "jshint-<uuid>-" and ".json" give
    // /tmp/jshint-<uuid>-a1B2c3.json.
    TemporaryRunFile(const QString &prefix, const QString &suffix);
    ~TemporaryRunFile();
    TemporaryRunFile(const TemporaryRunFile &) = delete;
    TemporaryRunFile &operator=(const TemporaryRunFile &) = delete;

    // Creates the file and writes the contents, closed and flushed for the tool to read.
    // False with errorString() set when it could not.
    bool write(const QByteArray &contents);
    QString path() const; // null before a successful write
    QString errorString() const;

private:
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_path;
    QString m_error;
};

} // namespace mirevale::tools

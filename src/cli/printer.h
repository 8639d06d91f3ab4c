#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QTextStream>

namespace mirevale::cli {

// Lines from the passes' threads and the main thread, one whole line at a time.
class Printer {
public:
    explicit Printer(QTextStream &out)
        : m_out(out)
    {}
    void line(const QString &text)
    {
        const QMutexLocker lock(&m_mutex);
        m_out << text << '\n';
        m_out.flush();
    }

private:
    QTextStream &m_out;
    QMutex m_mutex;
};

} // namespace mirevale::cli

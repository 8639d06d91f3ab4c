#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QTextStream>

namespace mirevale::cli {

// Lines from the passes' threads and the main thread, one whole line at a time. On a
// terminal a status line (a build's progress) may stand below them, redrawn after each line.
class Printer {
public:
    explicit Printer(QTextStream &out, bool terminal = false)
        : m_out(out)
        , m_terminal(terminal)
    {}
    ~Printer() { setStatus({}); }
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    void line(const QString &text)
    {
        const QMutexLocker lock(&m_mutex);
        clearStatus();
        m_out << text << '\n';
        drawStatus();
        m_out.flush();
    }
    // Empty removes it; nothing happens where the output is no terminal.
    void setStatus(const QString &status)
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_terminal)
            return;
        clearStatus();
        m_status = status;
        drawStatus();
        m_out.flush();
    }

private:
    void clearStatus()
    {
        if (!m_status.isEmpty())
            m_out << "\r\x1b[K";
    }
    void drawStatus()
    {
        if (!m_status.isEmpty())
            m_out << m_status;
    }

    QTextStream &m_out;
    bool m_terminal;
    QString m_status;
    QMutex m_mutex;
};

} // namespace mirevale::cli

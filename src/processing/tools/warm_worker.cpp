#include "processing/tools/warm_worker.h"

#include "processing/tools/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mirevale::tools {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting run looks at its cancellation.
constexpr int PollMilliseconds = 50;

int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : int(std::min<qint64>(left.count(), 1 << 30));
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

qint64 residentOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

std::unique_ptr<WarmWorker> WarmWorker::start(const QString &node, const QString &workerScript,
                                              const Options &options, QString *error)
{
    // Requests go through a socket: a send to a worker that died fails with EPIPE instead of
    // raising SIGPIPE in this process.
    int requests[2];
    int answers[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(requests[0]);
        ::close(requests[1]);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], 0);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 3);
    // The tools' own output is captured inside the worker; nothing it prints is wanted here.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(node);
    const QByteArray script = QFile::encodeName(workerScript);
    const QByteArray idle = "--idle-ms=" + QByteArray::number(qint64(options.idleExit.count()));
    const QByteArray scripts = "--scripts=" + QFile::encodeName(options.scriptsFolder);
    const QByteArray projectCode = "--project-code";
    std::vector<char *> argv{const_cast<char *>(program.constData()),
                             const_cast<char *>(script.constData()),
                             const_cast<char *>(idle.constData())};
    if (!options.scriptsFolder.isEmpty())
        argv.push_back(const_cast<char *>(scripts.constData()));
    if (options.runsProjectCode)
        argv.push_back(const_cast<char *>(projectCode.constData()));
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString &variable : ToolPaths::toolEnvironment().toStringList())
        variables.push_back(QFile::encodeName(variable));
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(),
                                     environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(requests[0]);
    ::close(answers[1]);
    if (failed != 0) {
        *error = QString::fromLocal8Bit(std::strerror(failed));
        ::close(requests[1]);
        ::close(answers[0]);
        return nullptr;
    }

    std::unique_ptr<WarmWorker> worker(new WarmWorker);
    worker->m_pid = pid;
    worker->m_requests = requests[1];
    worker->m_answers = answers[0];
    worker->m_startTimeout = options.startTimeout;
    ::fcntl(worker->m_requests, F_SETFL, ::fcntl(worker->m_requests, F_GETFL) | O_NONBLOCK);
    ::fcntl(worker->m_answers, F_SETFL, ::fcntl(worker->m_answers, F_GETFL) | O_NONBLOCK);
    return worker;
}

WarmWorker::~WarmWorker()
{
    stop();
}

void WarmWorker::stop()
{
    closeFd(m_requests);
    closeFd(m_answers);
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

bool WarmWorker::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
    if (reaped == 0)
        return true;
    // Gone by itself (idle or crashed); what it started goes with it.
    ::kill(-m_pid, SIGKILL);
    m_pid = -1;
    closeFd(m_requests);
    closeFd(m_answers);
    return false;
}

qint64 WarmWorker::residentBytes() const
{
    if (m_pid <= 0)
        return 0;
    qint64 total = residentOf(m_pid);
    // The VM build's compiler runs as a child of the worker.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                total += residentOf(pid_t(child.trimmed().toInt()));
        }
    }
    return total;
}

bool WarmWorker::writeAll(const QByteArray &bytes, Clock::time_point deadline)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(m_requests, bytes.constData() + written,
                                 size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd fd{m_requests, POLLOUT, 0};
        const int ready = ::poll(&fd, 1, remainingMs(deadline));
        if (ready == 0 || (ready < 0 && errno != EINTR) || (fd.revents & (POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

std::optional<QByteArray> WarmWorker::readLine(Clock::time_point deadline,
                                               const CancellationToken *cancellation, Wait *wait)
{
    *wait = Wait::Done;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::read(m_answers, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        if (n == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return std::nullopt;
        if (cancellation && cancellation->isCancelled()) {
            *wait = Wait::Cancelled;
            return std::nullopt;
        }
        const int left = remainingMs(deadline);
        if (left == 0) {
            *wait = Wait::TimedOut;
            return std::nullopt;
        }
        // Cancellation is seen within this step, as for a tool of its own. A worker that
        // closed its end of the requests can never take the next one: it is broken, and
        // waiting for its answer would only wait out the tool's time-out.
        pollfd fds[2] = {{m_answers, POLLIN, 0}, {m_requests, POLLRDHUP, 0}};
        const int ready = ::poll(fds, 2, std::min(left, PollMilliseconds));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready > 0 && !(fds[0].revents & (POLLIN | POLLHUP)) &&
            (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return std::nullopt;
    }
}

bool WarmWorker::waitUntilReady(const CancellationToken *cancellation)
{
    if (m_ready)
        return true;
    Wait wait = Wait::Done;
    const std::optional<QByteArray> hello =
        readLine(Clock::now() + m_startTimeout, cancellation, &wait);
    if (!hello ||
        !QJsonDocument::fromJson(*hello).object().value(QStringLiteral("ready")).toBool()) {
        stop();
        return false;
    }
    m_ready = true;
    return true;
}

bool WarmWorker::preload(const QString &script, const CancellationToken &cancellation)
{
    if (m_pid <= 0 || !waitUntilReady(&cancellation))
        return false;
    const qint64 id = m_nextId++;
    const QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("preload"), script}};
    const auto deadline = Clock::now() + m_startTimeout;
    Wait wait = Wait::Done;
    std::optional<QByteArray> line;
    if (writeAll(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n', deadline))
        line = readLine(deadline, &cancellation, &wait);
    const QJsonObject reply = line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    if (reply.value(QStringLiteral("id")).toInteger(-1) != id ||
        !reply.value(QStringLiteral("preloaded")).toBool()) {
        stop();
        return false;
    }
    return true;
}

WarmWorker::Answer WarmWorker::serve(const ToolRequest &request, const QString &script,
                                     const QStringList &arguments, const QString &workingDirectory)
{
    Answer answer;
    if (m_pid <= 0) {
        answer.reason = QStringLiteral("the worker is not running");
        return answer;
    }
    const ToolRunner::RunningGroup running(m_pid);
    if (!waitUntilReady()) {
        answer.reason = QStringLiteral("the worker did not start");
        return answer;
    }
    Wait wait = Wait::Done;
    const qint64 id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id},
                        {QStringLiteral("script"), script},
                        {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                        {QStringLiteral("cwd"), workingDirectory}};
    message.insert(QStringLiteral("stdin"),
                   request.standardInput
                       ? QJsonValue(QString::fromLatin1(request.standardInput->toBase64()))
                       : QJsonValue(QJsonValue::Null));
    const qint64 timeout = request.timeout.count();
    const auto deadline = timeout > 0 ? Clock::now() + request.timeout : Clock::time_point::max();

    std::optional<QByteArray> line;
    if (writeAll(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n', deadline))
        line = readLine(deadline, &request.cancellation, &wait);
    else if (Clock::now() >= deadline)
        wait = Wait::TimedOut;
    if (wait != Wait::Done) {
        // The worker and whatever it started go, as a tool of its own would.
        stop();
        const QString name = ToolRunner::toolName(request);
        answer.outcome = Outcome::Stopped;
        answer.result.started = true;
        answer.result.crashed = true;
        answer.result.exitSignal = SIGKILL;
        if (wait == Wait::TimedOut) {
            answer.result.timedOut = true;
            answer.result.message =
                QStringLiteral("%1 did not finish within %2 seconds and was stopped.")
                    .arg(name)
                    .arg(double(timeout) / 1000.0);
        } else {
            answer.result.cancelled = true;
            answer.result.message =
                QStringLiteral("%1 was stopped: the run was cancelled.").arg(name);
        }
        return answer;
    }
    const QJsonObject reply = line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    if (!line || reply.value(QStringLiteral("id")).toInteger(-1) != id) {
        stop();
        answer.reason =
            line ? QStringLiteral("unexpected answer") : QStringLiteral("the worker ended");
        return answer;
    }
    if (reply.contains(QStringLiteral("projectCode"))) {
        answer.outcome = Outcome::ProjectCode;
        answer.reason = reply.value(QStringLiteral("projectCode")).toString();
        return answer;
    }
    if (reply.contains(QStringLiteral("fallback"))) {
        answer.outcome = Outcome::Fallback;
        answer.reason = reply.value(QStringLiteral("fallback")).toString();
        return answer;
    }
    ++m_compiles;
    answer.outcome = Outcome::Served;
    answer.result.started = true;
    // As the exit status of a process: its low eight bits.
    answer.result.exitCode = reply.value(QStringLiteral("status")).toInt() & 0xff;
    answer.result.standardOutput =
        QByteArray::fromBase64(reply.value(QStringLiteral("stdout")).toString().toLatin1());
    answer.result.standardError =
        QByteArray::fromBase64(reply.value(QStringLiteral("stderr")).toString().toLatin1());
    return answer;
}

} // namespace mirevale::tools

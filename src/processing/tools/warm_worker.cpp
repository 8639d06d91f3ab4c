/*
 * Starts a long-lived node process and exchanges JSON lines with it, matching each answer to its
 * request by id. serve() and preload() wait for the ready line, send() a request and collect its
 * answer with awaitLine(). Of the threads waiting there, one at a time reads the pipe for them all
 * and files what arrives under its id. m_mutex guards the buffer and the filed lines, while
 * m_sending keeps requests from mixing. A time-out, a cancellation or a broken connection stops
 * the process, and with it the other runs it was serving.
 */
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
    // A deadline that has passed, or is less than a millisecond away, gives 0, which the callers
    // take as timed out. The cap of 1 << 30 ms, about 12 days, keeps the value within the int that
    // poll() takes, also for the endless deadline of serve().
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : int(std::min<qint64>(left.count(), 1 << 30));
}

void closeFd(int &fd)
{
    // The descriptor becomes -1, so closing it a second time does nothing.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

qint64 residentOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line VmRSS: 2048 kB gives 2048 * 1024 = 2097152 bytes. A process that is gone, or a
    // status without that line, counts as 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

// Spawns node with the worker script and returns without waiting for it to be ready; serve() and
// preload() do that. On failure the result is null, *error holds the system's reason and the
// descriptors opened so far are closed.
std::unique_ptr<WarmWorker> WarmWorker::start(const QString &node, const QString &workerScript,
                                              const Options &options, QString *error)
{
    // Requests go through a socket: a send to a worker that died fails with EPIPE instead of
    // raising SIGPIPE in this process.
    int requests[2];
    int answers[2];
    // Close-on-exec matters because other threads may start processes at the same moment: one that
    // inherited the far end of the answers would keep the pipe open after this worker's death and
    // hide the end of file.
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
    // Requests arrive as the child's standard input and answers leave on descriptor 3, apart from
    // anything printed. The duplicates do not carry close-on-exec, so of these four ends only they
    // survive the exec.
    posix_spawn_file_actions_adddup2(&actions, requests[0], 0);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 3);
    // The tools' own output is captured inside the worker; nothing it prints is wanted here.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A signal mask and ignored signals are passed on through exec. Both are reset so that the
    // worker does not start with signals that this process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group numbered by its own pid; stop() relies on
    // that when it kills -pid to reach the worker's children.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Each attribute set above takes effect only with its flag here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(node);
    const QByteArray script = QFile::encodeName(workerScript);
    const QByteArray idle = "--idle-ms=" + QByteArray::number(qint64(options.idleExit.count()));
    const QByteArray scripts = "--scripts=" + QFile::encodeName(options.scriptsFolder);
    const QByteArray projectCode = "--project-code";
    // The array holds bare pointers into the byte arrays above, which therefore have to live until
    // the spawn is done; the same goes for the environment and its variables.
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
    // posix_spawn() returns the error number rather than setting errno, hence strerror(failed)
    // below.
    const int failed = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(),
                                     environment.data());
    // The child has its copies now, so its ends are closed below in this process. With answers[1]
    // still open here, reading would never meet the end of the answers.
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

    // From here on the object owns the process and both remaining descriptors, and its destructor
    // releases them.
    std::unique_ptr<WarmWorker> worker(new WarmWorker);
    worker->m_pid = pid;
    worker->m_requests = requests[1];
    worker->m_answers = answers[0];
    worker->m_startTimeout = options.startTimeout;
    // At least 1: with no slots, checkOut() would give this worker no further run.
    worker->m_slots = std::max(1, options.initialSlots);
    ::fcntl(worker->m_requests, F_SETFL, ::fcntl(worker->m_requests, F_GETFL) | O_NONBLOCK);
    ::fcntl(worker->m_answers, F_SETFL, ::fcntl(worker->m_answers, F_GETFL) | O_NONBLOCK);
    return worker;
}

WarmWorker::~WarmWorker()
{
    // The process is killed and reaped before its descriptors close. Runs hold a reference to the
    // worker, so none of them is still reading or sending here.
    stop();
    closeFd(m_requests);
    closeFd(m_answers);
}

void WarmWorker::stop()
{
    // Swapping m_pid for -1 lets a single caller kill and reap. After the reaping the system may
    // give the number to another process, which a second kill would hit.
    std::lock_guard lock(m_mutex);
    // The pipes stay open until the worker goes: other threads may be reading them.
    if (const pid_t pid = m_pid.exchange(-1); pid > 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // Reaps the killed process so that no zombie stays behind; a wait interrupted by a signal
        // is taken up again.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Set even when the process had already gone, and announced so that the threads in awaitLine()
    // give up at once.
    m_ended = true;
    m_arrived.notify_all();
}

bool WarmWorker::isRunning()
{
    std::lock_guard lock(m_mutex);
    const pid_t pid = m_pid;
    if (pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG, 0 means the process still lives. Otherwise this call has just reaped it, or
    // there was nothing to reap, and m_pid is cleared below so that no later kill uses the old
    // number.
    if (::waitpid(pid, &status, WNOHANG) == 0)
        return true;
    // Gone by itself (idle or crashed); what it started goes with it.
    ::kill(-pid, SIGKILL);
    m_pid = -1;
    return false;
}

qint64 WarmWorker::residentBytes() const
{
    // Read once, since another thread may stop the worker meanwhile. A process that has gone adds
    // 0 to the sum.
    const pid_t pid = m_pid;
    if (pid <= 0)
        return 0;
    qint64 total = residentOf(pid);
    // The VM build's compiler runs as a child of the worker.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Linux lists children by the thread that started them, so each thread of the worker is asked.
    // Only direct children are counted, not their own children.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // The list reads like 12 34 with a space at its end, which leaves an empty last part to
        // skip.
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                total += residentOf(pid_t(child.trimmed().toInt()));
        }
    }
    return total;
}

bool WarmWorker::send(const QByteArray &line, Clock::time_point deadline)
{
    // Held for the whole line: a long request may go out in several pieces, and another thread's
    // bytes between them would spoil both requests.
    std::lock_guard lock(m_sending);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::send(m_requests, line.constData() + written,
                                 size_t(line.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN only means that the socket is full, so the code below waits for the worker to
        // read some of it. Other errors, such as EPIPE after its death, end the attempt.
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd fd{m_requests, POLLOUT, 0};
        const int ready = ::poll(&fd, 1, remainingMs(deadline));
        // Failure covers a passed deadline as well as a lost worker; serve() tells them apart by
        // the clock. An interrupted wait goes round again.
        if (ready == 0 || (ready < 0 && errno != EINTR) || (fd.revents & (POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

namespace {

// The request an answer line names: it begins {"id":N (worker.js writes the id first); 0 for
// one without (the ready line), -1 for anything else.
qint64 answerId(const QByteArray &line)
{
    // A line that has an id elsewhere than at its start gives -1 rather than 0, so it is not
    // mistaken for the ready line.
    static const QByteArray lead = QByteArrayLiteral("{\"id\":");
    if (!line.startsWith(lead))
        return line.contains("\"id\"") ? -1 : 0;
    // A line that begins {"id":42, gives 42. An id of 0, one without digits or one too large for
    // 64 bits gives -1.
    qsizetype end = lead.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
        ++end;
    bool ok = false;
    const qint64 id = line.mid(lead.size(), end - lead.size()).toLongLong(&ok);
    return ok && id > 0 ? id : -1;
}

// What the worker wrote so far, waiting up to `ms` for something; *ended at the end of the
// answers, or when the worker closed its end of the requests (it can never take the next
// one: waiting for its answer would only wait out the tool's time-out).
QByteArray readAnswers(int answers, int requests, int ms, bool *ended)
{
    QByteArray chunk;
    // The first round takes what is already there. Only when that is nothing does poll() wait, and
    // the second round reads what woke it.
    for (int round = 0; round < 2; ++round) {
        char bytes[65536];
        for (;;) {
            const ssize_t n = ::read(answers, bytes, sizeof bytes);
            if (n > 0) {
                chunk.append(bytes, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes is the end of the pipe, and EAGAIN means it is empty for now;
            // other errors count as the end too.
            if (n == 0 || errno != EAGAIN)
                *ended = true;
            break;
        }
        // Bytes that came just before the end are returned together with *ended, so a last answer
        // is not lost.
        if (*ended || !chunk.isEmpty() || round == 1)
            return chunk;
        pollfd fds[2] = {{answers, POLLIN, 0}, {requests, POLLRDHUP, 0}};
        const int ready = ::poll(fds, 2, ms);
        if (ready < 0 && errno != EINTR) {
            *ended = true;
            return chunk;
        }
        // Nothing came in time, or a signal cut the wait short. The empty chunk sends awaitLine()
        // back to its checks of cancellation and deadline.
        if (ready <= 0)
            return chunk;
        // Answers go first: while the pipe has data or a hang-up to report, another round reads
        // it. The state of the request socket counts only when the pipe is silent.
        if (!(fds[0].revents & (POLLIN | POLLHUP))) {
            if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
                *ended = true;
            return chunk;
        }
    }
    return chunk;
}

} // namespace

void WarmWorker::fileLines()
{
    // A chunk may end in the middle of a line: of one and a half lines, the first is filed and the
    // half stays in m_buffer until its newline arrives. The caller holds m_mutex.
    qsizetype start = 0;
    for (qsizetype end; (end = m_buffer.indexOf('\n', start)) >= 0; start = end + 1) {
        QByteArray line = m_buffer.mid(start, end - start);
        // An answer is filed for whichever thread waits for its id. The ready line is accepted
        // once; a second one counts as nonsense.
        const qint64 id = answerId(line);
        if (id > 0)
            m_lines[id] = std::move(line);
        else if (id == 0 && !m_ready &&
                 QJsonDocument::fromJson(line).object().value(QStringLiteral("ready")).toBool())
            m_ready = true;
        else
            m_ended = true; // nonsense: nothing it says can be trusted
    }
    m_buffer.remove(0, start);
}

// Waits for the answer to request id, or with id 0 for the ready line, which comes back as an
// empty array. Without a line, *wait tells why: Cancelled, TimedOut, or Done when the worker has
// ended. Each pass looks for the line first, so an answer already filed wins over all three.
std::optional<QByteArray> WarmWorker::awaitLine(qint64 id, Clock::time_point deadline,
                                                const CancellationToken *cancellation, Wait *wait)
{
    *wait = Wait::Done;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (id == 0 && m_ready)
            return QByteArray();
        if (const auto found = m_lines.find(id); found != m_lines.end()) {
            QByteArray line = std::move(found->second);
            m_lines.erase(found);
            return line;
        }
        if (m_ended)
            return std::nullopt;
        // Cancellation is seen within this step, as for a tool of its own.
        if (cancellation && cancellation->isCancelled()) {
            *wait = Wait::Cancelled;
            return std::nullopt;
        }
        const int left = remainingMs(deadline);
        if (left == 0) {
            *wait = Wait::TimedOut;
            return std::nullopt;
        }
        const int step = std::min(left, PollMilliseconds);
        // One thread reads while the others sleep on m_arrived. They sleep only a step at a time,
        // so they notice their own cancellation and deadline, and one of them takes over once the
        // reader has left with its answer.
        if (m_reading) {
            m_arrived.wait_for(lock, std::chrono::milliseconds(step));
            continue;
        }
        m_reading = true;
        // Without the lock during the read, other threads can collect their lines and stop() can
        // get in.
        lock.unlock();
        bool ended = false;
        const QByteArray chunk = readAnswers(m_answers, m_requests, step, &ended);
        lock.lock();
        m_reading = false;
        m_buffer.append(chunk);
        fileLines();
        // The last chunk may bring answers along with the end. They are filed by now, and each
        // waiter looks for its own before it looks at m_ended.
        if (ended)
            m_ended = true;
        m_arrived.notify_all();
    }
}

bool WarmWorker::waitUntilReady(Clock::time_point deadline, const CancellationToken *cancellation)
{
    Wait wait = Wait::Done;
    if (awaitLine(0, deadline, cancellation, &wait))
        return true;
    // A worker that is not ready in time, or whose wait is cancelled, is stopped for good, which
    // also ends the wait of other threads on it.
    stop();
    return false;
}

qint64 WarmWorker::nextId()
{
    std::lock_guard lock(m_mutex);
    return m_nextId++;
}

bool WarmWorker::preload(const QString &script, const CancellationToken &cancellation)
{
    // One deadline covers both the start of the process and the loading of the tool.
    const auto deadline = Clock::now() + m_startTimeout;
    if (m_pid <= 0 || !waitUntilReady(deadline, &cancellation))
        return false;
    const qint64 id = nextId();
    const QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("preload"), script}};
    Wait wait = Wait::Done;
    std::optional<QByteArray> line;
    if (send(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n', deadline))
        line = awaitLine(id, deadline, &cancellation, &wait);
    const QJsonObject reply = line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    // A failed send, a time-out, a cancellation and a reply that does not confirm the loading all
    // end here, and the worker is stopped rather than kept half loaded.
    if (!reply.value(QStringLiteral("preloaded")).toBool()) {
        stop();
        return false;
    }
    if (const QJsonValue slots = reply.value(QStringLiteral("slots")); slots.isDouble())
        m_slots = std::max(1, slots.toInt());
    return true;
}

WarmWorker::Answer WarmWorker::serve(const ToolRequest &request, const QString &script,
                                     const QStringList &arguments, const QString &workingDirectory)
{
    Answer answer;
    const pid_t pid = m_pid;
    if (pid <= 0) {
        answer.reason = QStringLiteral("the worker is not running");
        return answer;
    }
    // For as long as this run lasts, killAllRunning() also reaches the worker's process group.
    const ToolRunner::RunningGroup running(pid);
    // The request's cancellation is not passed on: a cancelled wait would stop the worker for
    // other runs waiting on the same start. awaitLine() below looks at it.
    if (!waitUntilReady(Clock::now() + m_startTimeout, nullptr)) {
        answer.reason = QStringLiteral("the worker did not start");
        return answer;
    }
    Wait wait = Wait::Done;
    const qint64 id = nextId();
    QJsonObject message{{QStringLiteral("id"), id},
                        {QStringLiteral("script"), script},
                        {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                        {QStringLiteral("cwd"), workingDirectory}};
    // Base64, because a JSON string cannot carry arbitrary bytes. Null stands for a request
    // without input.
    message.insert(QStringLiteral("stdin"),
                   request.standardInput
                       ? QJsonValue(QString::fromLatin1(request.standardInput->toBase64()))
                       : QJsonValue(QJsonValue::Null));
    // The tool's time begins only now, so the worker's start is not charged to it. A time-out of 0
    // or less means no limit.
    const qint64 timeout = request.timeout.count();
    const auto deadline = timeout > 0 ? Clock::now() + request.timeout : Clock::time_point::max();

    // If sending fails before the deadline, wait stays Done and line stays empty, which is handled
    // further down as a worker that ended.
    std::optional<QByteArray> line;
    if (send(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n', deadline))
        line = awaitLine(id, deadline, &request.cancellation, &wait);
    else if (Clock::now() >= deadline)
        wait = Wait::TimedOut;
    if (wait != Wait::Done) {
        // The worker and whatever it started go, as a tool of its own would; runs it served
        // beside this one are run again on their own.
        m_stopped = true;
        // This wakes the other runs of the worker, so m_stopped is set beforehand: serveIn() asks
        // wasStopped() before it marks a pool as broken.
        stop();
        const QString name = ToolRunner::toolName(request);
        answer.outcome = Outcome::Stopped;
        // Reported as for a tool killed in a process of its own: it started and was ended by
        // SIGKILL.
        answer.result.started = true;
        answer.result.crashed = true;
        answer.result.exitSignal = SIGKILL;
        if (wait == Wait::TimedOut) {
            answer.result.timedOut = true;
            // Fractions are kept: 1500 ms reads as 1.5 seconds.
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
    if (!line) {
        stop();
        answer.reason = QStringLiteral("the worker ended");
        return answer;
    }
    const QJsonObject reply = QJsonDocument::fromJson(*line).object();
    // A reply may carry a new number of slots, which counts for the runs that checkOut() hands out
    // from then on.
    if (const QJsonValue slots = reply.value(QStringLiteral("slots")); slots.isDouble())
        m_slots = std::max(1, slots.toInt());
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
    // Only served runs count towards the worker's limit of compiles; a refusal or a fallback has
    // returned above.
    ++m_compiles;
    answer.outcome = Outcome::Served;
    // The mask below turns a status of 256 into 0 and -1 into 255.
    answer.result.started = true;
    // As the exit status of a process: its low eight bits.
    answer.result.exitCode = reply.value(QStringLiteral("status")).toInt() & 0xff;
    // Both streams come back in base64, and a field that is absent gives an empty array.
    answer.result.standardOutput =
        QByteArray::fromBase64(reply.value(QStringLiteral("stdout")).toString().toLatin1());
    answer.result.standardError =
        QByteArray::fromBase64(reply.value(QStringLiteral("stderr")).toString().toLatin1());
    return answer;
}

} // namespace mirevale::tools

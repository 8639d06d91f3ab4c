/*
 * Runs real headless browsers for tests and drives them through their remote debugging ports. A
 * TestBrowser starts one process with its own profile and port; its Chrome and Firefox forms then
 * open tabs and evaluate JavaScript through SyncRpc, which turns the asynchronous JSON-RPC socket
 * into blocking calls by running a local event loop. HeadlessBrowsers holds one browser per kind
 * and must be taken through launch and waitReady before a test asks for a browser. A browser that
 * is not installed leads to skipped tests, one that fails to start to an error.
 */
#include "support/browser/test_browser.h"

#include "processing/browser/browser_launcher.h"
#include "processing/browser/json_rpc_socket.h"
#include "support/unreachable_browsers.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using mirevale::processing::BrowserLauncher;
using mirevale::processing::JsonRpcSocket;

namespace {

// Limit for a single wait: connecting a socket, one answer, Chrome's version request, or the
// loading of a Chrome tab.
constexpr int WaitMs = 10000;

// The expression's value as JSON text, so that both protocols hand back one string.
QString asJson(const QString &expression)
{
    // "1 + 1" is sent as JSON.stringify({v: (1 + 1)}) and comes back as the text {"v":2}. The text
    // must be an expression, since a statement cannot stand inside the parentheses.
    return QStringLiteral("JSON.stringify({v: (%1)})").arg(expression);
}

// Undoes asJson. When a call failed and there is no text, the parsed object is empty and the
// result is Undefined.
QJsonValue fromJson(const QJsonValue &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().value(QStringLiteral("v"));
}

// Speaks the Chrome DevTools Protocol. A tab is known by its target id; commands about tabs go to
// the browser's socket, while evaluation goes to the socket of the tab itself.
class ChromeBrowser : public TestBrowser {
public:
    ChromeBrowser()
        : TestBrowser(Chrome)
    {}

    QString openTab(const QUrl &url, bool newWindow, bool background) override
    {
        SyncRpc browser;
        if (!browser.open(browserSocket()))
            return QString();
        const QString id = browser
                               .call(QStringLiteral("Target.createTarget"),
                                     {{QStringLiteral("url"), url.toString()},
                                      {QStringLiteral("newWindow"), newWindow},
                                      {QStringLiteral("background"), background}})
                               .value(QStringLiteral("targetId"))
                               .toString();
        if (id.isEmpty())
            return QString();
        const bool loaded = QTest::qWaitFor(
            [&] {
                return evaluate(id, QStringLiteral("document.readyState")).toString() ==
                           QLatin1String("complete") &&
                       evaluate(id, QStringLiteral("location.href")).toString() == url.toString();
            },
            WaitMs);
        return loaded ? id : QString();
    }

    QJsonValue evaluate(const QString &tab, const QString &expression) override
    {
        SyncRpc page;
        if (!page.open(
                QUrl(QStringLiteral("ws://127.0.0.1:%1/devtools/page/%2").arg(m_port).arg(tab))))
            return QJsonValue::Undefined;
        const QJsonObject result = page.call(QStringLiteral("Runtime.evaluate"),
                                             {{QStringLiteral("expression"), asJson(expression)},
                                              {QStringLiteral("returnByValue"), true}});
        // The answer nests the value as {"result": {"value": text}}.
        return fromJson(
            result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")));
    }

    bool closeOtherTabs() override
    {
        SyncRpc browser;
        if (!browser.open(browserSocket()))
            return false;
        // Opened before the others are closed, so that the browser keeps a window throughout.
        const QString keep = browser
                                 .call(QStringLiteral("Target.createTarget"),
                                       {{QStringLiteral("url"), QStringLiteral("about:blank")},
                                        {QStringLiteral("newWindow"), true}})
                                 .value(QStringLiteral("targetId"))
                                 .toString();
        const QJsonArray targets = browser.call(QStringLiteral("Target.getTargets"))
                                       .value(QStringLiteral("targetInfos"))
                                       .toArray();
        for (const QJsonValue &value : targets) {
            const QJsonObject target = value.toObject();
            const QString id = target.value(QStringLiteral("targetId")).toString();
            // Targets of other types, such as workers, are left alone.
            if (target.value(QStringLiteral("type")).toString() == QLatin1String("page") &&
                id != keep)
                browser.call(QStringLiteral("Target.closeTarget"),
                             {{QStringLiteral("targetId"), id}});
        }
        return !keep.isEmpty();
    }

private:
    QUrl browserSocket()
    {
        QNetworkAccessManager network;
        // A proxy set on the machine must not come between the test and the local port.
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply *reply = network.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/version").arg(m_port))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait if no reply arrives. The body is then empty and so is the returned
        // address.
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject version = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return QUrl(version.value(QStringLiteral("webSocketDebuggerUrl")).toString());
    }
};

// Speaks WebDriver BiDi, with a new session for each operation. Since a tab is looked up by its
// address, tests should not keep two tabs open at the same one: evaluate would take the last
// match.
class FirefoxBrowser : public TestBrowser {
public:
    FirefoxBrowser()
        : TestBrowser(Firefox)
    {}

    // Context ids differ from one session to the next, so a tab is known by its address.
    QString openTab(const QUrl &url, bool newWindow, bool background) override
    {
        Session session(m_port);
        const QString id = session.rpc
                               .call(QStringLiteral("browsingContext.create"),
                                     {{QStringLiteral("type"), newWindow ? QStringLiteral("window")
                                                                         : QStringLiteral("tab")},
                                      {QStringLiteral("background"), background}})
                               .value(QStringLiteral("context"))
                               .toString();
        if (id.isEmpty())
            return QString();
        QString error;
        // With "wait" set to "complete" the answer comes after the page has loaded, so the polling
        // that Chrome needs falls away.
        session.rpc.call(QStringLiteral("browsingContext.navigate"),
                         {{QStringLiteral("context"), id},
                          {QStringLiteral("url"), url.toString()},
                          {QStringLiteral("wait"), QStringLiteral("complete")}},
                         &error);
        // The address handed back is compared as text in evaluate, so it has to be in the form the
        // browser itself reports.
        return error.isEmpty() ? url.toString() : QString();
    }

    QJsonValue evaluate(const QString &tab, const QString &expression) override
    {
        Session session(m_port);
        // Depth 0 leaves out frames and lists the top-level contexts, which are the tabs.
        const QJsonArray contexts =
            session.rpc
                .call(QStringLiteral("browsingContext.getTree"), {{QStringLiteral("maxDepth"), 0}})
                .value(QStringLiteral("contexts"))
                .toArray();
        QString context;
        for (const QJsonValue &value : contexts) {
            if (value.toObject().value(QStringLiteral("url")).toString() == tab)
                context = value.toObject().value(QStringLiteral("context")).toString();
        }
        if (context.isEmpty())
            return QJsonValue::Undefined;
        const QJsonObject result = session.rpc.call(
            QStringLiteral("script.evaluate"),
            {{QStringLiteral("expression"), asJson(expression)},
             {QStringLiteral("target"), QJsonObject{{QStringLiteral("context"), context}}},
             {QStringLiteral("awaitPromise"), false}});
        return fromJson(
            result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")));
    }

    bool closeOtherTabs() override
    {
        Session session(m_port);
        // As with Chrome, the window to keep comes first. Its id is valid for the loop below
        // because the same session is used throughout.
        const QString keep = session.rpc
                                 .call(QStringLiteral("browsingContext.create"),
                                       {{QStringLiteral("type"), QStringLiteral("window")}})
                                 .value(QStringLiteral("context"))
                                 .toString();
        const QJsonArray contexts =
            session.rpc
                .call(QStringLiteral("browsingContext.getTree"), {{QStringLiteral("maxDepth"), 0}})
                .value(QStringLiteral("contexts"))
                .toArray();
        for (const QJsonValue &value : contexts) {
            const QString id = value.toObject().value(QStringLiteral("context")).toString();
            if (id != keep)
                session.rpc.call(QStringLiteral("browsingContext.close"),
                                 {{QStringLiteral("context"), id}});
        }
        return !keep.isEmpty();
    }

private:
    // The browser allows one session at a time: each operation holds one and ends it.
    struct Session {
        // Connects and starts the session, which has to come before the other commands.
        explicit Session(int port)
        {
            if (rpc.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(port))))
                rpc.call(QStringLiteral("session.new"),
                         {{QStringLiteral("capabilities"), QJsonObject()}});
        }
        // Runs before the rpc member is destroyed, so the socket is still there to carry the
        // command. Without it the next operation could be refused its session.
        ~Session() { rpc.call(QStringLiteral("session.end")); }
        SyncRpc rpc;
    };
};

} // namespace

// Must be complete before the constructor and destructor below, because the unique_ptr has to know
// how to delete it.
struct SyncRpc::Private {
    JsonRpcSocket socket;
};

SyncRpc::SyncRpc()
    : d(std::make_unique<Private>())
{}

SyncRpc::~SyncRpc()
{
    d->socket.close();
}

// Blocks until the socket opens, fails or runs out of time; the last two both give false.
bool SyncRpc::open(const QUrl &url)
{
    QEventLoop loop;
    bool opened = false;
    // The local loop is the context of the connections, so they end with this function and a later
    // signal cannot reach its variables.
    QObject::connect(&d->socket, &JsonRpcSocket::opened, &loop, [&] {
        opened = true;
        loop.quit();
    });
    QObject::connect(&d->socket, &JsonRpcSocket::failed, &loop, &QEventLoop::quit);
    QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
    d->socket.open(url);
    loop.exec();
    return opened;
}

// Blocks until the answer arrives. Without one the result is an empty object and the error says
// "no answer".
QJsonObject SyncRpc::call(const QString &method, const QJsonObject &params, QString *error)
{
    QEventLoop loop;
    bool answered = false;
    QJsonObject answer;
    QString failure = QStringLiteral("no answer");
    d->socket.send(method, params, [&](const QJsonObject &result, const QString &message) {
        answered = true;
        answer = result;
        failure = message;
        loop.quit();
    });
    // The callback may already have run inside send. A quit before exec has no effect, so waiting
    // then would last the full time limit.
    if (!answered) {
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answered)
        failure = QStringLiteral("no answer");
    // Written on success as well. FirefoxBrowser::openTab relies on the message being empty then.
    if (error)
        *error = failure;
    return answer;
}

std::unique_ptr<TestBrowser> TestBrowser::create(Kind kind)
{
    if (kind == Chrome)
        return std::make_unique<ChromeBrowser>();
    return std::make_unique<FirefoxBrowser>();
}

TestBrowser::~TestBrowser()
{
    // In start the child called setsid, so its process id is also the id of its group, and the
    // negated id addresses the browser together with its helpers.
    if (m_process.state() != QProcess::NotRunning) {
        // The browser's helpers share its process group.
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
}

QString TestBrowser::executable() const
{
    const QStringList names = BrowserLauncher::candidates(
        m_kind == Chrome ? BrowserLauncher::Kind::Chrome : BrowserLauncher::Kind::Firefox);
    // The first candidate found on the PATH wins. An empty result is how launch and start learn
    // that the browser is not installed.
    for (const QString &name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QStringList TestBrowser::headlessArguments(Kind kind, int port, const QString &profile,
                                           const QString &url)
{
    const BrowserLauncher::Kind launcherKind =
        kind == Chrome ? BrowserLauncher::Kind::Chrome : BrowserLauncher::Kind::Firefox;
    // Builds on the launcher's own arguments, so the tests start the browser much as
    // BrowserLauncher would, but without a window.
    QStringList args = BrowserLauncher::arguments(launcherKind, port, profile, url);
    args.prepend(QStringLiteral("--headless"));
    if (kind == Chrome)
        args << QStringLiteral("--disable-gpu") << QStringLiteral("--disable-background-networking")
             << QStringLiteral("--disable-component-update") << QStringLiteral("--disable-sync");
    return args;
}

// Returns once the process runs, which is before the debugging port answers; waitReady has to
// follow. The reason is filled in on failure alone.
bool TestBrowser::start(QString *why, const QString &url)
{
    const QString program = executable();
    if (program.isEmpty()) {
        *why = QStringLiteral("not installed");
        return false;
    }
    QString error;
    const BrowserLauncher::Kind launcherKind =
        m_kind == Chrome ? BrowserLauncher::Kind::Chrome : BrowserLauncher::Kind::Firefox;
    if (!BrowserLauncher::prepareProfile(launcherKind, m_profile.path(), &error)) {
        *why = error;
        return false;
    }
    // Chosen before the arguments are built, and kept because the later sockets connect to the
    // same port.
    m_port = mirevale::testing::freePort();
    m_process.setProgram(program);
    m_process.setArguments(headlessArguments(m_kind, m_port, m_profile.path(), url));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Kept in the profile folder, where waitReady points the reader if the browser exits early.
    m_process.setStandardErrorFile(m_profile.filePath(QStringLiteral("stderr.log")));
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *why = m_process.errorString();
        return false;
    }
    return true;
}

bool TestBrowser::waitReady(QString *why)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Looked at before each attempt, so that a crash at startup is reported at once and not
        // after the full 60 seconds.
        if (m_process.state() == QProcess::NotRunning) {
            *why = QStringLiteral("exited; see %1")
                       .arg(m_profile.filePath(QStringLiteral("stderr.log")));
            return false;
        }
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        // An accepted connection is enough; nothing is sent over it.
        if (socket.waitForConnected(200))
            return true;
        // Processes events while waiting, which also lets QProcess notice that the browser has
        // exited.
        QTest::qWait(200);
    }
    *why = QStringLiteral("its debugging port never opened");
    return false;
}

// Kinds that are not asked for stay null: launch and waitReady pass over them, and get turns them
// into a skip.
HeadlessBrowsers::HeadlessBrowsers(std::initializer_list<TestBrowser::Kind> kinds)
{
    for (TestBrowser::Kind kind : kinds)
        m_browsers[kind] = TestBrowser::create(kind);
}

// Starts the browsers without waiting for their ports, so their startup times overlap. A browser
// that is not installed does not count as a failure.
bool HeadlessBrowsers::launch(QString *why)
{
    for (std::unique_ptr<TestBrowser> &browser : m_browsers) {
        if (!browser)
            continue;
        if (browser->executable().isEmpty()) {
            m_missing[browser->kind()] =
                QLatin1String(browser->kind() == TestBrowser::Chrome ? "Chromium or Chrome"
                                                                     : "Firefox") +
                QLatin1String(" is not installed");
            // Comes after the message is stored, because the message needs the browser's kind. The
            // empty slot then makes get skip with that message.
            browser.reset();
        } else if (!browser->start(why)) {
            return false;
        }
    }
    return true;
}

bool HeadlessBrowsers::waitReady(QString *why)
{
    for (const std::unique_ptr<TestBrowser> &browser : m_browsers) {
        if (browser && !browser->waitReady(why))
            return false;
    }
    return true;
}

// Destroying a browser kills its process, so tabs and ids from earlier calls are of no use
// afterwards.
void HeadlessBrowsers::stop()
{
    for (std::unique_ptr<TestBrowser> &browser : m_browsers)
        browser.reset();
}

// Skipping marks the running test but cannot return from it, so the caller has to check for null
// and return by itself.
TestBrowser *HeadlessBrowsers::get(TestBrowser::Kind kind)
{
    if (!m_browsers[kind]) {
        QTest::qSkip(m_missing[kind].isEmpty() ? "the browser is not started"
                                               : qPrintable(m_missing[kind]),
                     __FILE__, __LINE__);
        return nullptr;
    }
    return m_browsers[kind].get();
}

// Works inside a test whose rows come from addRows, since it reads their "kind" column.
TestBrowser *HeadlessBrowsers::fetch()
{
    QFETCH(int, kind);
    return get(TestBrowser::Kind(kind));
}

void HeadlessBrowsers::addRows()
{
    QTest::addColumn<int>("kind");
    // The kind is stored as a plain int, a type Qt Test can carry without registration, and fetch
    // casts it back.
    for (TestBrowser::Kind kind : {TestBrowser::Chrome, TestBrowser::Firefox})
        QTest::newRow(name(kind)) << int(kind);
}

const char *HeadlessBrowsers::name(TestBrowser::Kind kind)
{
    return kind == TestBrowser::Chrome ? "chrome" : "firefox";
}

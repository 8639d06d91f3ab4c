#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <initializer_list>
#include <memory>

// A headless Chromium or Firefox on a free loopback port with a throw-away profile, and the
// page-side operations the tests need, spoken over the browser's own protocol.
class TestBrowser {
public:
    enum Kind { Chrome, Firefox };

    static std::unique_ptr<TestBrowser> create(Kind kind);
    virtual ~TestBrowser();

    Kind kind() const { return m_kind; }
    // Empty when the browser is not installed.
    QString executable() const;
    // Starts the process on url (a blank page by default); waitReady() then waits for its
    // endpoint.
    bool start(QString *why, const QString &url = QStringLiteral("about:blank"));
    bool waitReady(QString *why);
    int port() const { return m_port; }

    // Opens url and waits until it has loaded; returns the tab's id (empty on failure).
    virtual QString openTab(const QUrl &url, bool newWindow, bool background) = 0;
    // The value of expression in the tab, through JSON; Undefined when it is undefined or
    // the evaluation failed.
    virtual QJsonValue evaluate(const QString &tab, const QString &expression) = 0;
    // Leaves one blank tab in one window.
    virtual bool closeOtherTabs() = 0;

    // Command-line arguments for a headless run on port with profile.
    static QStringList headlessArguments(Kind kind, int port, const QString &profile,
                                         const QString &url = QStringLiteral("about:blank"));

protected:
    explicit TestBrowser(Kind kind)
        : m_kind(kind)
    {}

    Kind m_kind;
    int m_port = 0;
    QTemporaryDir m_profile;
    QProcess m_process;
};

// The headless browsers of a test case, started together (Firefox takes seconds to open its
// port) and stopped with their profiles removed. One that is not installed is skipped where
// it is asked for; one installed that does not start is a failure.
class HeadlessBrowsers {
public:
    explicit HeadlessBrowsers(std::initializer_list<TestBrowser::Kind> kinds = {
                                  TestBrowser::Chrome, TestBrowser::Firefox});

    // Starts the installed ones; waitReady() then waits for their endpoints. False with why.
    bool launch(QString *why);
    bool waitReady(QString *why);
    bool start(QString *why) { return launch(why) && waitReady(why); }
    void stop();

    // The running browser, or nullptr after skipping the current test (the caller returns).
    TestBrowser *get(TestBrowser::Kind kind);
    // The data row's ("kind" column) browser, or nullptr after skipping.
    TestBrowser *fetch();

    // A "kind" column with a row for each browser.
    static void addRows();
    static const char *name(TestBrowser::Kind kind);

private:
    std::unique_ptr<TestBrowser> m_browsers[2];
    QString m_missing[2];
};

// Runs one command over a connection and waits for the reply (10 s at most).
class SyncRpc {
public:
    SyncRpc();
    ~SyncRpc();
    bool open(const QUrl &url);
    QJsonObject call(const QString &method, const QJsonObject &params = {},
                     QString *error = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

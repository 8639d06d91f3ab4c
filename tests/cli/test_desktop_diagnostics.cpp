// The desktop application started from a terminal: its diagnostics on standard error only
// with --verbose, as for every command.
#include "support/files.h"
#include "support/run_mirevale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale::testing;

// Two runs of the application, one per data row, go through the same steps: an isolated home, a
// project added to it, a save while the application runs, then a look at what it wrote to standard
// error.
class TestDesktopDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diagnosticsOnlyWithVerbose_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("quiet") << false;
        QTest::newRow("verbose") << true;
    }
    void diagnosticsOnlyWithVerbose()
    {
        QFETCH(bool, verbose);
#ifndef MIREVALE_GUI
        QSKIP("built without the desktop application");
#endif
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // The XDG base directory specification wants this folder at mode 0700, and Qt prints a
        // warning about other permissions, which would mix with the diagnostics read below.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RunOptions options;
        options.environment = isolatedHome(home.path());
        options.environment.append(QStringLiteral("XDG_RUNTIME_DIR=") + runtime);
        const QString project = home.filePath(QStringLiteral("site"));
        writeFile(project + QStringLiteral("/less/a.less"), "a { b: c; }\n");
        // The application gets no folder on its command line, so the project has to be added
        // first, under the same environment.
        QCOMPARE(runMirevale({QStringLiteral("add"), project}, options).status, 0);

        QProcess application;
        startMirevale(application,
                      verbose ? QStringList{QStringLiteral("--verbose")} : QStringList{}, options);
        QVERIFY(application.waitForStarted());
        // Its watch is on once its first scan has come to rest.
        QTest::qWait(5000);
        // An application that quit during the wait fails here rather than after the long wait for
        // its output.
        QCOMPARE(application.state(), QProcess::Running);
        writeFile(project + QStringLiteral("/less/a.less"), "a { b: d; }\n");
        const QString output = project + QStringLiteral("/less/a.css");
        // The new value d is awaited, since the mere existence of a.css does not show that this
        // save was compiled.
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(output) && readFile(output).contains("d"); }, 60000));
        QTest::qWait(500);
        application.terminate();
        QVERIFY(application.waitForFinished(30000));
        const QString err = QString::fromUtf8(application.readAllStandardError());
        // The comparison works both ways: the verbose row requires the text, the quiet row forbids
        // it.
        QCOMPARE(err.contains(QStringLiteral("Modified path")), verbose);
        if (!verbose)
            QVERIFY2(!err.contains(QStringLiteral("Reload browser")), qPrintable(err));
    }
};

QTEST_MAIN(TestDesktopDiagnostics)
#include "test_desktop_diagnostics.moc"

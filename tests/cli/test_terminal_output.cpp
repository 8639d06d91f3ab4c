// How build prints the records for a reader, run as a user runs it: the summary, long
// messages cut with a pointer to logs (which shows them whole), and colours and a progress
// line on a terminal only.
#include "support/files.h"
#include "support/run_mirevale.h"
#include "support/stub_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using mirevale::testing::Run;
using mirevale::testing::writeFile;

// Runs the command without NO_COLOR unless `environment` sets it; with `terminal` its standard
// output is a pseudo-terminal.
Run command(const QStringList &args, const QStringList &environment = {}, bool terminal = false)
{
    mirevale::testing::RunOptions options;
    options.environment = QStringList{QStringLiteral("NO_COLOR")} + environment;
    options.terminal = terminal;
    options.timeoutMs = 180000;
    return mirevale::testing::runMirevale(args, options);
}

const QRegularExpression Summary(QStringLiteral("^(\\d+ compiled.*) in \\d+\\.\\d s$"),
                                 QRegularExpression::MultilineOption);

} // namespace

class TestTerminalOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaryCountsEachOutcome();
    void quietBuildOfANewFolderPrintsTheSummaryAlone();
    void longMessagesAreCutAndLogsShowsThem();
    void terminalGetsColoursAndProgress_data();
    void terminalGetsColoursAndProgress();
    void controlBytesShowEscapedInEveryTextOutput();

private:
    // A project with a file of each outcome: one compiles, one compiles with a lint
    // warning, one fails.
    QString mixedProject(const QString &name);
    mirevale::testing::TemporaryFolders m_folders;
};

QString TestTerminalOutput::mixedProject(const QString &name)
{
    const QString root = m_folders.folder(name);
    writeFile(root + QStringLiteral("/good.less"), "a { b: c; }\n");
    writeFile(root + QStringLiteral("/bad.less"), "a { b: c\n");
    writeFile(root + QStringLiteral("/warn.js"), "window.a = 1\n");
    return root;
}

void TestTerminalOutput::summaryCountsEachOutcome()
{
    const QString root = mixedProject(QStringLiteral("mixed"));
    const Run run = command({QStringLiteral("build"), root});
    QCOMPARE(run.status, 1);
    const QRegularExpressionMatch summary = Summary.match(run.out);
    QVERIFY2(summary.hasMatch(), qPrintable(run.out));
    QCOMPARE(summary.captured(1), QStringLiteral("1 compiled, 1 with warnings, 1 failed"));
    QVERIFY(run.out.endsWith(summary.captured(0) + QLatin1Char('\n')));
}

void TestTerminalOutput::quietBuildOfANewFolderPrintsTheSummaryAlone()
{
    const QString root = m_folders.folder(QStringLiteral("quiet"));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    const Run run = command({QStringLiteral("build"), root, QStringLiteral("--quiet")});
    QCOMPARE(run.status, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("\\A1 compiled in \\d+\\.\\d s\n\\z"))
                 .match(run.out)
                 .hasMatch(),
             qPrintable(run.out));
    // Registered all the same.
    QVERIFY(command({QStringLiteral("logs"), root}).out.contains(QStringLiteral("Less a.less")));
}

void TestTerminalOutput::longMessagesAreCutAndLogsShowsThem()
{
    const QString root = m_folders.folder(QStringLiteral("long"));
    // Thirty lines of output after the success line, and a lint issue in a minified line.
    writeFile(root + QStringLiteral("/debug.scss"),
              "@for $i from 1 through 30 {\n  @debug \"step #{$i}\";\n}\na { b: c; }\n");
    const QByteArray minified =
        "var a = [" + QByteArray("1,").repeated(400) + "1]\nwindow.a = a;\n";
    writeFile(root + QStringLiteral("/min.js"), minified);

    const Run build = command({QStringLiteral("build"), root});
    QVERIFY2(build.status == 0, qPrintable(build.out + build.err));
    QVERIFY2(build.out.contains(QStringLiteral("DEBUG: step 20\n    \u2026 (10 more lines; "
                                               "`mirevale logs %1` shows all)\n")
                                    .arg(root)),
             qPrintable(build.out));
    QVERIFY(!build.out.contains(QStringLiteral("step 21")));
    const qsizetype issue =
        build.out.indexOf(QStringLiteral("Missing semicolon. (Line 1 / Column"));
    QVERIFY2(issue >= 0, qPrintable(build.out));
    const QString excerpt = build.out.mid(issue).section(QLatin1Char('\n'), 1, 1);
    QVERIFY2(excerpt.startsWith(QStringLiteral("    \u2026")) &&
                 excerpt.endsWith(QStringLiteral("1]")),
             qPrintable(excerpt));
    QCOMPARE(excerpt.size(), 4 + 1 + 200);

    const Run logs = command({QStringLiteral("logs"), root});
    QCOMPARE(logs.status, 0);
    QVERIFY(logs.out.contains(QStringLiteral("DEBUG: step 30\n")));
    QVERIFY(!logs.out.contains(QStringLiteral("more lines")));
    QVERIFY(logs.out.contains(QString::fromUtf8(minified.left(minified.indexOf('\n')))));
}

void TestTerminalOutput::terminalGetsColoursAndProgress_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("colours");
    QTest::addColumn<bool>("progress");

    QTest::newRow("terminal") << true << QStringList{} << true << true << true;
    QTest::newRow("NO_COLOR") << true << QStringList{"NO_COLOR=1"} << true << false << true;
    QTest::newRow("empty NO_COLOR, quick build")
        << true << QStringList{"NO_COLOR="} << false << true << false;
    QTest::newRow("pipe") << false << QStringList{} << true << false << false;
}

void TestTerminalOutput::terminalGetsColoursAndProgress()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, environment);
    QFETCH(bool, slow);
    QFETCH(bool, colours);
    QFETCH(bool, progress);

    // A tool that takes three seconds, which only a stand-in can be made to take.
    const mirevale::testing::StubResources stubs(mirevale::testing::StubResources::RecordingStubs,
                                                 mirevale::testing::StubResources::NotCurrent);
    const QString resources = stubs.folder();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("site"));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    environment << QStringLiteral("MIREVALE_RESOURCES=") + resources;
    if (slow)
        environment << QStringLiteral("MIREVALE_STUB_SLEEP=3");

    const Run run =
        command({QStringLiteral("build"), root, QStringLiteral("a.less")}, environment, terminal);
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QCOMPARE(run.out.contains(QStringLiteral("\x1b[32m\u2714\x1b[0m Less a.less: ")), colours);
    QCOMPARE(run.out.contains(QLatin1Char('\x1b')), colours || progress);
    // The progress line is rewritten in place and erased before the record and the summary.
    QCOMPARE(run.out.contains(QStringLiteral("Building\u2026 0 of 1 files done\r\x1b[K")),
             progress);
    // What the terminal shows once each line is done: the text after its last return.
    QStringList shown;
    for (const QString &line : run.out.split(QLatin1Char('\n')))
        shown.append(line.section(QLatin1Char('\r'), -1).remove(QStringLiteral("\x1b[K")));
    const QString screen = shown.join(QLatin1Char('\n'));
    QVERIFY2(!screen.contains(QStringLiteral("Building")), qPrintable(screen));
    QVERIFY2(Summary.match(screen).hasMatch(), qPrintable(screen));
    if (!colours)
        QVERIFY(screen.contains(QStringLiteral("\u2714 Less a.less: ")));
}

QTEST_GUILESS_MAIN(TestTerminalOutput)
#include "test_terminal_output.moc"

// A file name and a tool's message carrying terminal escapes: every text output shows them
// as \xNN, none sends them.
void TestTerminalOutput::controlBytesShowEscapedInEveryTextOutput()
{
    const QString root = m_folders.folder(QStringLiteral("esc\x1b[2Japes"));
    writeFile(root + QStringLiteral("/e\x1b[8mvil.scss"),
              "@debug \"\\1b]0;owned\\7 \\1b[2J\";\na { b: c; }\n");
    const Run build = command({QStringLiteral("build"), root});
    QVERIFY2(build.status == 0, qPrintable(build.out + build.err));
    for (const QStringList &args :
         {QStringList{QStringLiteral("build"), root}, QStringList{QStringLiteral("logs"), root},
          QStringList{QStringLiteral("files"), root}, QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("disable"), root}, QStringList{QStringLiteral("enable"), root},
          QStringList{QStringLiteral("add"), root}}) {
        const Run run = command(args);
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QString shown = run.out + run.err;
        QVERIFY2(!shown.contains(QLatin1Char('\x1b')) && !shown.contains(QLatin1Char('\x07')),
                 qPrintable(args.first() + QLatin1String(": ") +
                            shown.toUtf8().toPercentEncoding(" \n")));
        // Tools run in the project folder: a build and its records name the file alone.
        QVERIFY2(shown.contains(QStringLiteral("esc\\x1b[2Japes")) ||
                     (args.first() != "list" && shown.contains(QStringLiteral("e\\x1b[8mvil"))) ||
                     args.first() == "files",
                 qPrintable(shown));
        if (QStringList{"build", "logs", "files"}.contains(args.first()))
            QVERIFY2(shown.contains(QStringLiteral("e\\x1b[8mvil.scss")), qPrintable(shown));
        if (args.first() == QLatin1String("logs"))
            QVERIFY2(shown.contains(QStringLiteral("\\x1b]0;owned\\x07\\x1b[2J")),
                     qPrintable(shown));
    }
}

// The texts made from what a tool printed, and the JSHint report.
#include "processing/processors/script_options.h"
#include "processing/processors/tool_messages.h"

#include <QTest>

using namespace mirevale::processing;

// No tool is started here: the tests feed captured bytes straight to the functions that word a log
// message, and to parseJshintReport, which gives a list of issues or nothing when the bytes are no
// report.
class ToolMessagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failureMessageTrimsLineBreaksOnly();
    void sassFailureMessage_data();
    void sassFailureMessage();
    void uglifyFailureMessage_data();
    void uglifyFailureMessage();
    void jshintReport_data();
    void jshintReport();
};

void ToolMessagesTest::failureMessageTrimsLineBreaksOnly()
{
    // Carriage returns and newlines go from both ends, while the spaces next to the text stay.
    QCOMPARE(failureMessage("\r\n  error at 1:2  \n\n"), QStringLiteral("  error at 1:2  "));
    // Output that is not UTF-8 still says what it can.
    QCOMPARE(failureMessage("bad \xff byte"), QStringLiteral("bad \uFFFD byte"));
}

void ToolMessagesTest::sassFailureMessage_data()
{
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("message");

    // The hint about --trace is cut together with the line breaks around it, but the indented line
    // before it keeps its indentation.
    QTest::newRow("backtrace hint")
        << QByteArray("Error: x\n  on line 1\n  Use --trace for backtrace.\n\n")
        << "Error: x\n  on line 1";
    // The input holds a backslash followed by xE2 as plain characters, not the byte itself. Here
    // outer spaces are trimmed too, and the advice is added on a line of its own.
    QTest::newRow("old ruby encoding")
        << QByteArray(" Invalid US-ASCII character \"\\xE2\" \n")
        << "Invalid US-ASCII character \"\\xE2\"\nConsider using a more recent version of Ruby, "
           "or add @charset \"UTF-8\"; to the top of your source files.";
}

void ToolMessagesTest::sassFailureMessage()
{
    QFETCH(QByteArray, printed);
    QFETCH(QString, message);
    QCOMPARE(mirevale::processing::sassFailureMessage(printed), message);
}

void ToolMessagesTest::uglifyFailureMessage_data()
{
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("message");

    const QString generic =
        QStringLiteral("Error parsing Javascript file, make sure your script is "
                       "valid (try validating with JSHint).");
    QTest::newRow("first line") << QByteArray("  Unexpected token  \nin a.js\n")
                                << "Unexpected token";
    // Only the first line is considered. When it is empty the generic text is used, even though
    // the second line would name a cause.
    QTest::newRow("empty first line") << QByteArray("\nUnexpected token\n") << generic;
    QTest::newRow("nothing printed") << QByteArray() << generic;
    // Unlike failureMessage, which puts replacement characters in place of bad bytes, undecodable
    // output gives the generic text here.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << generic;
}

void ToolMessagesTest::uglifyFailureMessage()
{
    QFETCH(QByteArray, printed);
    QFETCH(QString, message);
    QCOMPARE(mirevale::processing::uglifyFailureMessage(printed), message);
}

void ToolMessagesTest::jshintReport_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("isReport");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("severities");

    // The first letter of the code sets the severity: W033 gives 1 and E030 gives 2.
    QTest::newRow("warning and error")
        << QByteArray(
               R"([{"error":{"reason":"Missing semicolon.","line":1,"character":10,"evidence":"var a = 1","code":"W033"}},)"
               R"({"error":{"reason":"Bad.","line":3,"character":9,"evidence":"x","code":"E030"}}])")
        << true
        << QStringList{QStringLiteral("Missing semicolon. (Line 1 / Column 10)\nvar a = 1"),
                       QStringLiteral("Bad. (Line 3 / Column 9)\nx")}
        << QList<int>{1, 2};
    // Without line, column or evidence the message keeps its shape with gaps, and without a code
    // the issue counts as an error.
    QTest::newRow("absent members")
        << QByteArray(R"([{"error":{"reason":"Odd."}}])") << true
        << QStringList{QStringLiteral("Odd. (Line  / Column )\n")} << QList<int>{2};
    // A minified line quoted by each issue is kept around the issue's column only.
    const QByteArray minified = QByteArray(3000, 'a') + "BAD" + QByteArray(3000, 'b');
    // Column 3002 counts from 1 and falls on the A of BAD. The excerpt is 499 + 3 + 498 = 1000
    // characters long, starting 500 before that column, with an ellipsis on each cut side.
    QTest::newRow("minified line")
        << QByteArray(R"([{"file":"m.js","error":{"reason":"Bad.","line":1,"character":3002,)"
                      R"("evidence":")" +
                      minified + R"(","code":"W033"}}])")
        << true
        << QStringList{QStringLiteral("Bad. (Line 1 / Column 3002)\n…") +
                       QString(499, QLatin1Char('a')) + QStringLiteral("BAD") +
                       QString(498, QLatin1Char('b')) + QStringLiteral("…")}
        << QList<int>{1};
    // An empty array is a valid report with no issues, which must stay distinct from output that
    // is no report, as in the next row.
    QTest::newRow("no issues") << QByteArray("[]\n") << true << QStringList() << QList<int>();
    QTest::newRow("not a report") << QByteArray("ERROR: Can't find config file") << false
                                  << QStringList() << QList<int>();
}

void ToolMessagesTest::jshintReport()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, isReport);
    QFETCH(QStringList, messages);
    QFETCH(QList<int>, severities);

    const auto issues = parseJshintReport(output);
    QCOMPARE(issues.has_value(), isReport);
    // An empty optional must not be dereferenced, and the comparison above has already settled
    // such a row.
    if (!issues)
        return;
    QStringList gotMessages;
    QList<int> gotSeverities;
    for (const JshintIssue &issue : *issues) {
        gotMessages << issue.message;
        gotSeverities << issue.severity;
    }
    QCOMPARE(gotMessages, messages);
    QCOMPARE(gotSeverities, severities);
}

QTEST_GUILESS_MAIN(ToolMessagesTest)
#include "test_tool_messages.moc"

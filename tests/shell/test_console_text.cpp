// How the command line shows records as they are written.
#include "processing/severity.h"
#include "shell/console_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace mirevale;
using shell::ConsoleStyle;

namespace {

QString numberedLines(int count, int width = 0)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("line %1").arg(i) + QString(width, QLatin1Char('x')));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestConsoleText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the tool, its message and the full text expected. The path a.css, severity 0
    // and the folder /site are fixed in recordText(), which is why they turn up in the expected
    // texts but not in the columns.
    void recordText_data()
    {
        QTest::addColumn<QString>("processor");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << "less"
                                  << "File compiled successfully."
                                  << "✔ Less a.css: File compiled successfully.";
        QTest::newRow("no message") << "less" << QString() << "✔ Less a.css";
        // 21 is the largest count shown without a note. The first line stands behind the path, so
        // section() drops it from the rest, and replace() indents the remaining lines by four
        // spaces.
        QTest::newRow("21 lines are all shown")
            << "sass" << numberedLines(21)
            << QString("✔ Sass a.css: line 1\n    " +
                       numberedLines(21).section('\n', 1).replace("\n", "\n    "));
        // Of 30 lines the first 21 stay, which leaves 30 - 21 = 9 for the note.
        QTest::newRow("more than 21 are cut")
            << "sass" << numberedLines(30)
            << QString("✔ Sass a.css: line 1\n    " +
                       numberedLines(21).section('\n', 1).replace("\n", "\n    ") +
                       "\n    … (9 more lines; `mirevale logs /site` shows all)");
        // A single hidden line is still replaced by a note, though the note takes a line itself,
        // and the wording changes to the singular.
        QTest::newRow("one line over")
            << "sass" << numberedLines(22)
            << QString("✔ Sass a.css: line 1\n    " +
                       numberedLines(21).section('\n', 1).replace("\n", "\n    ") +
                       "\n    … (1 more line; `mirevale logs /site` shows all)");
        // Escape sequences from a tool or a file never reach the terminal as such.
        QTest::newRow("control characters shown")
            << "sass"
            << "Error \x1b]0;owned\x07 here\r\n\x1b[2Jnext\tline"
            << "✔ Sass a.css: Error \\x1b]0;owned\\x07 here\\x0d\n    \\x1b[2Jnext\tline";
        const QString excerpt(300, QLatin1Char('y'));
        QTest::newRow("JSHint excerpt")
            << "jshint"
            << "Missing semicolon.\n" + excerpt
            << "✔ JSHint a.css: Missing semicolon.\n    " + excerpt.left(200) + "…";
        // A minified line: the part around the column is shown.
        const QString minified = QString(150, 'a') + QString(200, 'b') + QString(150, 'c');
        // The line has 500 characters: a in columns 1 to 150, b in 151 to 350, c in 351 to 500.
        // Column 251 is index 250, and a window of 200 starting 100 before it covers indexes 150
        // to 349, exactly the b part. Both ends are cut, so both get an ellipsis.
        QTest::newRow("JSHint excerpt around the column")
            << "jshint"
            << "Missing semicolon. (Line 1 / Column 251)\n" + minified
            << "✔ JSHint a.css: Missing semicolon. (Line 1 / Column 251)\n    …" +
                   QString(200, 'b') + "…";
        // The window cannot begin before the line does, so it keeps its full 200 characters from
        // the start and only the right end is marked as cut.
        QTest::newRow("column near the start")
            << "jshint"
            << "Bad. (Line 1 / Column 3)\n" + minified
            << "✔ JSHint a.css: Bad. (Line 1 / Column 3)\n    " + minified.left(200) + "…";
        // Here the window is pushed back to the last 200 characters, 50 b and 150 c, instead of
        // shrinking to the half left of the column.
        QTest::newRow("column at the end")
            << "jshint"
            << "Bad. (Line 1 / Column 500)\n" + minified
            << "✔ JSHint a.css: Bad. (Line 1 / Column 500)\n    …" + minified.right(200);
        // The cut falls between the two halves of a character: it goes whole.
        QTest::newRow("never half a character")
            << "jshint"
            << "Bad. (Line 1 / Column 1)\n" + QString(199, 'x') +
                   QString::fromUcs4(U"\U0001F600").repeated(10)
            << "✔ JSHint a.css: Bad. (Line 1 / Column 1)\n    " + QString(199, 'x') + "…";
        // The same 300 characters that are shortened for jshint come through whole for less: the
        // excerpt depends on the processor, not on length alone.
        QTest::newRow("other long lines stay")
            << "less"
            << "Error\n" + excerpt << "✔ Less a.css: Error\n    " + excerpt;
    }
    void recordText()
    {
        QFETCH(QString, processor);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        ConsoleStyle style;
        style.folder = QStringLiteral("/site");
        QCOMPARE(style.recordText({processor, QStringLiteral("a.css"), 0, message}), expected);
    }

    // watch prints the records of several projects: each points at its own folder.
    void cutMessageNamesItsProject()
    {
        // The style has no folder here, so the note falls back to the entry's own projectFolder.
        // 25 - 21 gives the 4 hidden lines.
        processing::LogEntry entry{"sass", "a.scss", 0, numberedLines(25)};
        entry.projectFolder = QStringLiteral("/work/blog");
        QVERIFY(ConsoleStyle().recordText(entry).endsWith(
            QStringLiteral("(4 more lines; `mirevale logs /work/blog` shows all)")));
        // A folder set on the style wins over the one in the entry, which still says /work/blog.
        ConsoleStyle style;
        style.folder = QStringLiteral("/site");
        QVERIFY(
            style.recordText(entry).endsWith(QStringLiteral("`mirevale logs /site` shows all)")));
        // Quoted for the shell where it needs it, so that it can be pasted as it stands.
        style.folder = QStringLiteral("/home/me/Jo's site");
        // Inside single quotes a shell takes no escapes, so the apostrophe closes the quotes,
        // follows as \' and opens them again.
        QVERIFY(style.recordText(entry).endsWith(
            QStringLiteral("`mirevale logs '/home/me/Jo'\\''s site'` shows all)")));
    }

    void colours()
    {
        ConsoleStyle style;
        style.colour = true;
        // Only the mark is coloured: the reset comes before the space, so tool, path and message
        // keep the terminal's own colour.
        QCOMPARE(style.recordText({"less", "a.less", processing::SeverityError, "Bad"}),
                 QStringLiteral("\x1b[31m✘\x1b[0m Less a.less: Bad"));
        QCOMPARE(style.coloured("⚠", processing::SeverityWarning),
                 QStringLiteral("\x1b[33m⚠\x1b[0m"));
        // Standard output of a test is no terminal, and NO_COLOR turns colours off anyway.
        QVERIFY(!ConsoleStyle::wantsColour(1) || !ConsoleStyle::isTerminal(1));
    }

    void jsonLine()
    {
        const QDateTime date(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // Parsing the line back keeps the test independent of key order and spacing.
        const QJsonObject object =
            QJsonDocument::fromJson(
                shell::recordJsonLine({"jshint", "js/a.js", 1, "Hm\nthere"}, date))
                .object();
        QCOMPARE(object.value("date").toString(), QStringLiteral("2026-01-02T03:04:05.000Z"));
        QCOMPARE(object.value("processor").toString(), QStringLiteral("jshint"));
        QCOMPARE(object.value("path").toString(), QStringLiteral("js/a.js"));
        QCOMPARE(object.value("severity").toInt(), 1);
        QCOMPARE(object.value("message").toString(), QStringLiteral("Hm\nthere"));
        // Records are told apart by line, so the text itself must hold no line break, not even at
        // its end.
        QVERIFY(!shell::recordJsonLine({"less", "a.less", 0, QString()}, date).contains('\n'));
        // isNull() is false for a missing key, so a null message has to be written as an explicit
        // JSON null.
        QVERIFY(QJsonDocument::fromJson(shell::recordJsonLine({"less", "a", 0, QString()}, date))
                    .object()
                    .value("message")
                    .isNull());
    }
};

QTEST_GUILESS_MAIN(TestConsoleText)
#include "test_console_text.moc"

// The command line's printer: whole lines, and a progress line kept below them on a terminal.
#include "cli/printer.h"

#include <QTest>

using mirevale::cli::Printer;

class TestPrinter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each call that prints while a status is showing first erases it with a return and the escape
    // sequence for clearing to the end of the line. So line("second") erases "1 of 3", writes its
    // own line and prints the same status again below.
    void statusStaysBelowTheLines()
    {
        QString text;
        QTextStream stream(&text);
        {
            Printer printer(stream, true);
            printer.line(QStringLiteral("first"));
            printer.setStatus(QStringLiteral("Building… 1 of 3 files done"));
            printer.line(QStringLiteral("second"));
            printer.setStatus(QStringLiteral("Building… 2 of 3 files done"));
        }
        // Compared after the inner scope has closed, since the last erase in the expected text
        // comes from the printer's destructor.
        QCOMPARE(text, QStringLiteral("first\nBuilding… 1 of 3 files done\r\x1b[Ksecond\n"
                                      "Building… 1 of 3 files done\r\x1b[K"
                                      "Building… 2 of 3 files done\r\x1b[K"));
    }

    void noStatusWhereThereIsNoTerminal()
    {
        QString text;
        QTextStream stream(&text);
        Printer printer(stream, false);
        // Without a terminal the status is dropped, so a pipe or a file receives whole lines.
        printer.setStatus(QStringLiteral("Building…"));
        printer.line(QStringLiteral("only"));
        QCOMPARE(text, QStringLiteral("only\n"));
    }
};

QTEST_GUILESS_MAIN(TestPrinter)
#include "test_printer.moc"

// What a log record keeps of a tool's output: the cut at the limit and the decoding.
#include "processing/log_text.h"

#include <QTest>

using namespace mirevale;
using processing::MessageLimit;

class LogTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printedTextIsCutAtTheLimit_data();
    void printedTextIsCutAtTheLimit();
    void longMessagesAreCappedToo();
};

void LogTextTest::printedTextIsCutAtTheLimit_data()
{
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("kept");  // the text before any line about the cut
    QTest::addColumn<qsizetype>("cut"); // bytes said to be cut; 0: no such line

    const QString limit(MessageLimit, QLatin1Char('a'));
    const QByteArray euro = "\xE2\x82\xAC"; // three bytes of UTF-8
    QTest::newRow("nothing") << QByteArray() << QString() << qsizetype(0);
    QTest::newRow("exactly the limit") << limit.toUtf8() << limit << qsizetype(0);
    QTest::newRow("one byte over") << limit.toUtf8() + 'a' << limit << qsizetype(1);
    // The limit falls inside the last character: it goes whole, never half.
    QTest::newRow("character across the limit") << limit.left(MessageLimit - 1).toUtf8() + euro
                                                << limit.left(MessageLimit - 1) << qsizetype(3);
    QTest::newRow("not UTF-8") << QByteArray("a\xFF"
                                             "b")
                               << QStringLiteral("a\uFFFDb") << qsizetype(0);
}

void LogTextTest::printedTextIsCutAtTheLimit()
{
    QFETCH(QByteArray, printed);
    QFETCH(QString, kept);
    QFETCH(qsizetype, cut);

    const QString text = processing::printedText(printed);
    QVERIFY(!text.isNull());
    QCOMPARE(text.left(kept.size()), kept);
    const QString rest = text.mid(kept.size());
    if (cut == 0)
        QVERIFY(rest.isEmpty());
    else
        QVERIFY2(rest.startsWith(QStringLiteral("\n[… %1 more bytes were cut").arg(cut)),
                 qPrintable(rest));
}

void LogTextTest::longMessagesAreCappedToo()
{
    // A message made elsewhere (a lint issue quoting a minified line) is cut the same way.
    const QString shortOne = QStringLiteral("Missing semicolon.");
    QCOMPARE(processing::cappedMessage(shortOne), shortOne);
    const QString huge = QStringLiteral("Bad line\n") + QString(3 * MessageLimit, QLatin1Char('x'));
    const QString capped = processing::cappedMessage(huge);
    QVERIFY(capped.toUtf8().size() < MessageLimit + 200);
    QVERIFY(capped.startsWith(QStringLiteral("Bad line\nxxx")));
    QVERIFY(capped.contains(QStringLiteral("more bytes were cut")));
}

QTEST_GUILESS_MAIN(LogTextTest)
#include "test_log_text.moc"

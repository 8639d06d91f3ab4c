// Where outputs may be written, and how.
#include "processing/output_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <atomic>

using namespace mirevale::processing;

class OutputWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void liesInside_data();
    void liesInside();
    void writesAtomicallyIntoNewFolders();
    void writesThroughALinkInsideAndKeepsTheLink();
    void refusesAndWritesNothingOutside();
    void lockSerialisesWritersOfOneOutput();

private:
    QTemporaryDir m_base;
    QString m_root;
    QString m_outside;
};

void OutputWriterTest::initTestCase()
{
    const QString base = QFileInfo(m_base.path()).canonicalFilePath();
    m_root = base + QStringLiteral("/site");
    m_outside = base + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/css")));
    QVERIFY(QDir().mkpath(m_outside));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/site2")));
    QVERIFY(QFile::link(m_outside, m_root + QStringLiteral("/linked-out")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/css"), m_root + QStringLiteral("/linked-in")));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/x.css"),
                        m_root + QStringLiteral("/file-out.css")));
    QVERIFY(
        QFile::link(m_root + QStringLiteral("/gone"), m_root + QStringLiteral("/dangling.css")));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/gone.css"),
                        m_root + QStringLiteral("/missing-out.css")));
}

void OutputWriterTest::liesInside_data()
{
    QTest::addColumn<QString>("target"); // relative to the project root
    QTest::addColumn<bool>("inside");

    QTest::newRow("a file") << "main.css" << true;
    QTest::newRow("below missing folders") << "build/css/main.css" << true;
    QTest::newRow("dot-dot that stays inside") << "css/../main.css" << true;
    QTest::newRow("link to a folder inside") << "linked-in/main.css" << true;
    QTest::newRow("climbing out") << "../elsewhere/main.css" << false;
    QTest::newRow("a sibling with the same prefix") << "../site2/main.css" << false;
    QTest::newRow("link to a folder outside") << "linked-out/main.css" << false;
    QTest::newRow("link to a file outside") << "file-out.css" << false;
    QTest::newRow("link to a missing file inside") << "dangling.css" << true;
    QTest::newRow("link to a missing file outside") << "missing-out.css" << false;
    QTest::newRow("dot-dot below a missing folder") << "new/../../elsewhere/x.css" << false;
    QTest::newRow("the root itself") << "" << false;
}

void OutputWriterTest::liesInside()
{
    QFETCH(QString, target);
    QFETCH(bool, inside);
    QCOMPARE(OutputWriter::liesInside(m_root, m_root + QLatin1Char('/') + target), inside);
}

void OutputWriterTest::writesAtomicallyIntoNewFolders()
{
    const QString target = m_root + QStringLiteral("/build/deep/main.css");
    QCOMPARE(OutputWriter::write(m_root, target, "a{}"), std::nullopt);
    QCOMPARE(OutputWriter::write(m_root, target, "b{}"), std::nullopt);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("b{}"));
    // Nothing but the output is left in its folder.
    QCOMPARE(QDir(m_root + QStringLiteral("/build/deep")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("main.css")});
}

void OutputWriterTest::writesThroughALinkInsideAndKeepsTheLink()
{
    const QString real = m_root + QStringLiteral("/css/real.css");
    const QString link = m_root + QStringLiteral("/alias.css");
    QVERIFY(QFile::link(real, link));
    QCOMPARE(OutputWriter::write(m_root, link, "x{}"), std::nullopt);
    QVERIFY(QFileInfo(link).isSymLink());
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x{}"));
}

void OutputWriterTest::refusesAndWritesNothingOutside()
{
    const std::optional<QString> problem =
        OutputWriter::write(m_root, m_root + QStringLiteral("/linked-out/main.css"), "a{}");
    QVERIFY(problem);
    QVERIFY2(problem->contains(QStringLiteral("outside the project")), qPrintable(*problem));
    QVERIFY(QDir(m_outside).isEmpty());
    QVERIFY(OutputWriter::write(m_root, QString(), "a{}"));
}

void OutputWriterTest::lockSerialisesWritersOfOneOutput()
{
    const QString target = m_root + QStringLiteral("/shared.css");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto writer = [&] {
        for (int i = 0; i < 20; ++i) {
            OutputLock lock(target);
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            QThread::usleep(200);
            inside.fetch_sub(1);
        }
    };
    QFuture<void> a = QtConcurrent::run(writer);
    QFuture<void> b = QtConcurrent::run(writer);
    QFuture<void> c = QtConcurrent::run(writer);
    a.waitForFinished();
    b.waitForFinished();
    c.waitForFinished();
    QCOMPARE(overlaps.load(), 0);
}

QTEST_GUILESS_MAIN(OutputWriterTest)
#include "test_output_writer.moc"

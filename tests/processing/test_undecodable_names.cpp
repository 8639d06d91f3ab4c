// Files whose names are not UTF-8 get an error record instead of silence.
#include "helpers/pipeline_fixture.h"

#include "processing/undecodable_names.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace mirevale;
using testing::PipelineFixture;

// Creates files with Latin-1 bytes in their names, scans the project and checks that
// reportUndecodableNames logs an error for each one a processor would have handled. The log shows
// a bad byte as an escape such as \xE9, because the name itself has no valid text form.
class UndecodableNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachFileHasOneErrorRecord();
};

void UndecodableNamesTest::eachFileHasOneErrorRecord()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("ok.less"), "a { }");
    fixture.write(QStringLiteral("js/ok.js"), "");
    QList<QByteArray> made;
    for (const char *name : {"/caf\xe9.less", "/js/m\xe9.js", "/notes\xe9.txt"}) {
        made.append(QFile::encodeName(fixture.root()) + name);
        // The POSIX call takes the raw bytes; a QString could not carry them unchanged.
        const int fd = ::open(made.constLast().constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    auto settings = fixture.scannedSettings();
    // The .txt file is left out of the count: only the .less and .js names are kept.
    QCOMPARE(settings->undecodableFiles().size(), 2);

    // The second pass proves that reporting again does not pile up rows.
    for (int report = 0; report < 2; ++report) {
        QCOMPARE(processing::reportUndecodableNames(*settings, fixture.environment()),
                 processing::SeverityError);
        QStringList found;
        for (const testing::LogRow &log : fixture.logs()) {
            found.append(log.path + QLatin1Char(' ') + log.processor);
            QCOMPARE(log.severity, 2);
            QVERIFY2(log.message.contains(log.path + QStringLiteral(" is not valid UTF-8")),
                     qPrintable(log.message));
        }
        found.sort();
        QCOMPARE(found, QStringList({QStringLiteral("caf\\xE9.less less"),
                                     QStringLiteral("js/m\\xE9.js jshint")}));
    }
    // Names the temporary folder's cleanup cannot spell.
    for (const QByteArray &path : std::as_const(made))
        ::unlink(path.constData());
}

QTEST_GUILESS_MAIN(UndecodableNamesTest)
#include "test_undecodable_names.moc"

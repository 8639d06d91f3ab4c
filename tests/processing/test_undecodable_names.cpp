// Files whose names are not UTF-8 get an error record instead of silence.
#include "helpers/pipeline_fixture.h"

#include "processing/undecodable_names.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace mirevale;
using testing::PipelineFixture;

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
    for (const char *name : {"/caf\xe9.less", "/js/m\xe9.js", "/notes\xe9.txt"}) {
        const QByteArray path = QFile::encodeName(fixture.root()) + name;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    auto settings = fixture.scannedSettings();
    QCOMPARE(settings->undecodableFiles().size(), 2);

    for (int report = 0; report < 2; ++report) {
        QCOMPARE(processing::reportUndecodableNames(*settings, fixture.environment()),
                 processing::SeverityError);
        const QList<testing::LogRow> logs = fixture.logs();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].path + QLatin1Char(' ') + logs[0].processor,
                 QStringLiteral("caf\\xE9.less less"));
        QCOMPARE(logs[1].path + QLatin1Char(' ') + logs[1].processor,
                 QStringLiteral("js/m\\xE9.js jshint"));
        for (const testing::LogRow &log : logs) {
            QCOMPARE(log.severity, 2);
            QVERIFY2(log.message.contains(log.path + QStringLiteral(" is not valid UTF-8")),
                     qPrintable(log.message));
        }
    }
}

QTEST_GUILESS_MAIN(UndecodableNamesTest)
#include "test_undecodable_names.moc"

// A tool's message names files the same wherever Mirevale was started: tools run in the
// project folder.
#include "support/files.h"
#include "support/run_mirevale.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale::testing;

// Builds one project from three working folders and compares the records of the runs as text.
class TestWorkingFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesAreTheSameFromAnywhere_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        // Both texts use an undefined variable, so each compiler reports an error, in a file two
        // folders below the project.
        QTest::newRow("sass") << "paths/scss/bad.scss" << QByteArray("a { b: $missing; }\n");
        QTest::newRow("less") << "paths/less/bad.less" << QByteArray("a { b: @missing; }\n");
    }
    void messagesAreTheSameFromAnywhere()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        RunOptions options;
        options.environment = isolatedHome(home.path());
        const QString project = home.filePath(QStringLiteral("proj"));
        writeFile(project + QLatin1Char('/') + file, text);
        // Two levels deep beside the project, so a path relative to this folder would begin with
        // "../../proj".
        const QString elsewhere = home.filePath(QStringLiteral("elsewhere/deeper"));
        QVERIFY(QDir().mkpath(elsewhere));

        QStringList messages;
        for (const QString &from : {home.path(), elsewhere, project}) {
            options.workingDirectory = from;
            const Run run =
                runMirevale({QStringLiteral("build"), project, QStringLiteral("--json")}, options);
            QCOMPARE(run.status, 1);
            // Each record's message and path; their dates differ.
            QString records;
            // With --json each line of output is one record, parsed by itself.
            for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
                records += record.value(QStringLiteral("path")).toString() + QLatin1Char(' ') +
                           record.value(QStringLiteral("message")).toString() + QLatin1Char('\n');
            }
            // Three empty texts would be equal too, and the comparison would prove nothing.
            QVERIFY(!records.isEmpty());
            messages.append(records);
        }
        // The order follows the loop: 0 is the home folder, 1 is elsewhere, and 2 is the project
        // folder, which serves as the reference.
        QCOMPARE(messages.at(0), messages.at(2));
        QCOMPARE(messages.at(1), messages.at(2));
        // Equality alone would also hold if all three runs named the file by the same "../" path.
        QVERIFY2(!messages.at(0).contains(QStringLiteral("../")), qPrintable(messages.at(0)));
    }
};

QTEST_MAIN(TestWorkingFolder)
#include "test_working_folder.moc"

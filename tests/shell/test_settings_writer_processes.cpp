// The window's write path of the settings file against another process that rewrites the
// same file in a loop: through the same lock, and as an editor does, without it. The other
// process is this executable started again with --writer.
#include "support/files.h"
#include "support/project_folder.h"

#include "model/settings.h"
#include "model/settings_lock.h"
#include "shell/settings_editor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

using namespace mirevale;
using shell::SettingsEditor;
using testing::ProjectFolder;

namespace {

constexpr int Edits = 40;

QString settingsPath(const QString &folder)
{
    return folder + QLatin1Char('/') + model::Settings::settingsFileName();
}

// The tokens of the "ignored" member, which every writer here appends to.
QStringList tokens(const QJsonObject &root)
{
    return root.value(QLatin1String("ignored"))
        .toString()
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

SettingsEditor::Edit appendToken(const QString &token)
{
    return [token](model::Settings &settings) {
        settings.setIgnoredPaths(settings.ignoredPaths().value_or(QString()) + QLatin1Char(' ') +
                                 token);
        return true;
    };
}

// An editor's save: read, change, written aside and renamed over; no lock. 2 when the file
// read does not parse.
int rewriteAsAnEditor(const QString &folder, const QString &token)
{
    const QString path = settingsPath(folder);
    QJsonParseError error;
    QJsonObject root = QJsonDocument::fromJson(testing::readFile(path), &error).object();
    if (error.error != QJsonParseError::NoError)
        return 2;
    root.insert(QLatin1String("ignored"), QString(root.value(QLatin1String("ignored")).toString() +
                                                  QLatin1Char(' ') + token));
    const QString aside = folder + QStringLiteral("/.weftwork.editor");
    if (!testing::writeFile(aside, QJsonDocument(root).toJson()) ||
        ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) != 0)
        return 1;
    return 0;
}

// The other process. `locked FOLDER TAG`: Edits edits as the command line writes them, each
// under the lock; `editor FOLDER TAG`: Edits saves as an editor makes them; `hold FOLDER TAG`:
// takes the lock, says "held", and half a second later saves as an editor before letting go.
int writerMain(const QStringList &args)
{
    if (args.size() != 5)
        return 64;
    const QString &mode = args.at(2);
    const QString &folder = args.at(3);
    const QString &tag = args.at(4);
    if (mode == QLatin1String("hold")) {
        const model::SettingsLock lock(settingsPath(folder));
        if (!lock.isLocked())
            return 3;
        std::printf("held\n");
        std::fflush(stdout);
        QThread::msleep(500);
        return rewriteAsAnEditor(folder, tag);
    }
    std::printf("started\n");
    std::fflush(stdout);
    const model::ProjectHandle project = model::ProjectHandle::forFolder(folder);
    for (int i = 0; i < Edits; ++i) {
        const QString token = QStringLiteral("%1-%2").arg(tag).arg(i);
        if (mode == QLatin1String("locked")) {
            const SettingsEditor::Result result =
                SettingsEditor::apply(project, appendToken(token));
            if (!result.written) {
                std::fprintf(stderr, "%s not written: %s\n", qPrintable(token),
                             qPrintable(result.problem));
                return 1;
            }
        } else if (const int failed = rewriteAsAnEditor(folder, token)) {
            return failed;
        } else {
            QThread::msleep(3); // an editor's saves are spread out
        }
    }
    return 0;
}

} // namespace

class TestSettingsWriterProcesses : public QObject {
    Q_OBJECT

    // The other process, started and past its start.
    static void startWriter(QProcess &writer, const QString &mode, const QString &folder,
                            const QString &expect)
    {
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), mode, folder, QStringLiteral("other")});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readLine().trimmed(), expect.toUtf8());
    }

    static bool finishes(QProcess &writer)
    {
        return writer.state() == QProcess::NotRunning || writer.waitForFinished(120000);
    }

    // Edits queued on the window's editor at once; their results as they come back.
    static QList<SettingsEditor::Result>
    editThroughTheWindowPath(const ProjectFolder &folder, const QString &tag, QStringList *torn)
    {
        SettingsEditor editor(folder.handle());
        QList<SettingsEditor::Result> results;
        for (int i = 0; i < Edits; ++i) {
            editor.edit(appendToken(QStringLiteral("%1-%2").arg(tag).arg(i)), &editor,
                        [&](const SettingsEditor::Result &result) {
                            results.append(result);
                            // What a reader sees at any moment parses.
                            QJsonParseError error;
                            QJsonDocument::fromJson(testing::readFile(settingsPath(folder.root())),
                                                    &error);
                            if (error.error != QJsonParseError::NoError)
                                torn->append(error.errorString());
                        });
        }
        const QDeadlineTimer deadline(120000);
        while (editor.pendingEdits() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return results;
    }

private Q_SLOTS:
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    // Both sides take the lock: every edit of each is in the final file.
    void lockedWritersLoseNothing()
    {
        ProjectFolder folder;
        folder.write(QStringLiteral("css/site.less"), "a { b: c; }\n");
        folder.writeScannedSettings();
        QProcess writer;
        startWriter(writer, QStringLiteral("locked"), folder.root(), QStringLiteral("started"));
        QStringList torn;
        const QList<SettingsEditor::Result> results =
            editThroughTheWindowPath(folder, QStringLiteral("window"), &torn);
        QVERIFY(finishes(writer));
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY2(torn.isEmpty(), qPrintable(torn.join(QLatin1String(", "))));
        QCOMPARE(results.size(), Edits);
        for (const SettingsEditor::Result &result : results)
            QVERIFY2(result.written, qPrintable(result.problem));

        const QJsonObject root = folder.readSettings();
        const QStringList found = tokens(root);
        QStringList missing;
        for (const QString &tag : {QStringLiteral("window"), QStringLiteral("other")}) {
            for (int i = 0; i < Edits; ++i) {
                if (!found.contains(QStringLiteral("%1-%2").arg(tag).arg(i)))
                    missing.append(QStringLiteral("%1-%2").arg(tag).arg(i));
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        QCOMPARE(found.size(), 2 * Edits);
        // The records came through every rewrite.
        QVERIFY(root.value(QLatin1String("files"))
                    .toObject()
                    .contains(QStringLiteral("css/site.less")));
    }

    // An editor saving in a loop without the lock: no reader sees a torn file, each window
    // edit is written or told, and the window's writes never put back what the editor
    // replaced: its last save, and the window's after it, are in the final file.
    void anEditorSavingMeanwhileIsNotUndone()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        QProcess writer;
        startWriter(writer, QStringLiteral("editor"), folder.root(), QStringLiteral("started"));
        QStringList torn;
        const QList<SettingsEditor::Result> results =
            editThroughTheWindowPath(folder, QStringLiteral("window"), &torn);
        QVERIFY(finishes(writer));
        QCOMPARE(writer.exitCode(), 0); // never read a torn file
        QVERIFY2(torn.isEmpty(), qPrintable(torn.join(QLatin1String(", "))));
        QCOMPARE(results.size(), Edits);
        for (const SettingsEditor::Result &result : results)
            QVERIFY(result.written || (result.gaveWay && !result.problem.isEmpty()));

        QVERIFY(
            SettingsEditor::apply(folder.handle(), appendToken(QStringLiteral("last"))).written);
        const QStringList found = tokens(folder.readSettings());
        QVERIFY2(found.contains(QStringLiteral("other-%1").arg(Edits - 1)),
                 qPrintable(found.join(QLatin1Char(' '))));
        QCOMPARE(found.last(), QStringLiteral("last"));
    }

    // A window edit waits for the other process's lock, and is made on what it wrote then:
    // without the wait the late save, from its older read, would drop the window's edit.
    void theLockOfAnotherProcessIsWaitedFor()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        QProcess writer;
        startWriter(writer, QStringLiteral("hold"), folder.root(), QStringLiteral("held"));
        const SettingsEditor::Result result =
            SettingsEditor::apply(folder.handle(), appendToken(QStringLiteral("window")));
        QVERIFY(result.written);
        QVERIFY(finishes(writer));
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(tokens(folder.readSettings()), (QStringList{"other", "window"}));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return writerMain(app.arguments());
    }
    QCoreApplication app(argc, argv);
    TestSettingsWriterProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_writer_processes.moc"

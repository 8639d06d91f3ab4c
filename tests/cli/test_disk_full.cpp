// A full disk under the project and under the store: every write that cannot be made says
// so, leaves the old file whole and is never reported as a success. Needs the right to mount
// small tmpfs file systems; skipped without it.
#include "support/files.h"
#include "support/run_mirevale.h"

#include "model/project.h"
#include "model/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using mirevale::testing::readFile;
using mirevale::testing::Run;
using mirevale::testing::writeFile;

namespace {

// Writes a file as large as the file system still takes.
void fill(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    const QByteArray byte(1, 'f');
    while (filler.write(byte) == 1 && filler.flush()) {
    }
}

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &name : {QStringLiteral("project"), QStringLiteral("store")}) {
            const QString path = m_root.filePath(name);
            QVERIFY(QDir().mkpath(path));
            if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m") != 0)
                QSKIP("small tmpfs file systems cannot be mounted here");
            m_mounts << path;
        }
    }
    void cleanupTestCase()
    {
        for (const QString &path : std::as_const(m_mounts))
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }

    void writesOnAFullDiskFailAndKeepTheOldFiles()
    {
        const QString project = m_mounts.at(0);
        const QString home = m_root.filePath(QStringLiteral("home"));
        mirevale::testing::RunOptions options;
        options.environment = mirevale::testing::isolatedHome(home);
        options.environment << QStringLiteral("XDG_DATA_HOME=") + m_mounts.at(1);
        options.timeoutMs = 120000;
        writeFile(project + QStringLiteral("/a.less"), "a { b: c; }\n");
        Run build = mirevale::testing::runMirevale({QStringLiteral("build"), project}, options);
        QVERIFY2(build.status == 0, qPrintable(build.out + build.err));
        const QByteArray output = readFile(project + QStringLiteral("/a.css"));
        const QByteArray settings = readFile(project + QStringLiteral("/.weftwork"));
        QVERIFY(!output.isEmpty() && !settings.isEmpty());

        // An output that does not fit.
        writeFile(project + QStringLiteral("/a.less"),
                  ".x" + QByteArray(4000, 'a') + " { b: c; }\n");
        fill(project);
        build = mirevale::testing::runMirevale({QStringLiteral("build"), project}, options);
        QCOMPARE(build.status, 1);
        QVERIFY2(build.out.contains(QStringLiteral("Cannot write a.css (No space left on device)")),
                 qPrintable(build.out));
        QVERIFY(!build.out.contains(QStringLiteral("compiled successfully")));
        QCOMPARE(readFile(project + QStringLiteral("/a.css")), output);
        QVERIFY(mirevale::testing::runMirevale({QStringLiteral("logs"), project}, options)
                    .out.contains(QStringLiteral("No space left on device")));

        // A settings write that does not fit.
        {
            mirevale::model::Settings edited(mirevale::model::ProjectHandle::forFolder(project));
            edited.refreshFiles();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
            QVERIFY(!edited.writeAsExternal(false));
        }
        QCOMPARE(readFile(project + QStringLiteral("/.weftwork")), settings);
        QVERIFY(!QDir(project)
                     .entryList(QDir::Files | QDir::Hidden)
                     .join(' ')
                     .contains(QStringLiteral(".weftwork.")));

        // A store that has no room for the records: the build says so and fails.
        QFile::remove(project + QStringLiteral("/filler"));
        writeFile(project + QStringLiteral("/a.less"), "a { b: d; }\n");
        fill(m_mounts.at(1));
        build = mirevale::testing::runMirevale({QStringLiteral("build"), project}, options);
        QVERIFY2(build.status != 0, qPrintable(build.out + build.err));
        QVERIFY2(build.err.contains(QStringLiteral("store")), qPrintable(build.err));
        QFile::remove(m_mounts.at(1) + QStringLiteral("/filler"));
    }

private:
    QTemporaryDir m_root;
    QStringList m_mounts;
};

QTEST_GUILESS_MAIN(TestDiskFull)
#include "test_disk_full.moc"

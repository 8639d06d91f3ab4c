/*
 * Checks where the preferences are kept and how an older file is taken over. XDG_CONFIG_HOME
 * points at an emptied temporary directory before each test, so both paths lie inside it. The
 * tests place bytes at the old path, at the new one, at both or at neither, then ask UserDefaults
 * for values and compare the files themselves. Files that should count at the start must be
 * written before the UserDefaults object is made.
 */
#include "model/user_defaults.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace mirevale::model;
using mirevale::testing::ScopedEnvironment;

namespace {

// A file that cannot be opened reads as empty, so absence is checked with QFileInfo::exists()
// instead.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the directories first, as QFile does not. The file closes on return, so the bytes are
// there for the next reader.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Both values differ from the defaults, true and 35729, so reading them back shows that they came
// from this file.
const QByteArray Legacy = "[General]\nshowLogs=false\nliveReloadPort=35730\n";

} // namespace

// The preferences moved from ondrik/mirevale.conf to com.ondrik.mirevale/mirevale.conf.
class TestUserDefaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    std::optional<ScopedEnvironment> m_home;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_config.isValid());
        // The temporary directory is shared by the tests, so it is emptied to keep one test's
        // files from the next.
        QDir(m_config.path()).removeRecursively();
        QDir().mkpath(m_config.path());
        m_home.emplace("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void cleanup() { m_home.reset(); }

    void filesAreUnderTheApplicationId()
    {
        QCOMPARE(UserDefaults::filePath(), m_config.path() + "/com.ondrik.mirevale/mirevale.conf");
        QCOMPARE(UserDefaults::legacyFilePath(), m_config.path() + "/ondrik/mirevale.conf");
    }

    // Read once: after the copy the new file answers, whatever becomes of the old one, which
    // stays as it was for an older version.
    void oldFileIsCopiedOnceAndKept()
    {
        QVERIFY(write(UserDefaults::legacyFilePath(), Legacy));
        UserDefaults defaults;
        QCOMPARE(defaults.boolValue(QLatin1String(UserDefaults::ShowLogs)), false);
        QCOMPARE(defaults.intValue(QLatin1String(UserDefaults::LiveReloadPort)), 35730);
        QCOMPARE(read(UserDefaults::filePath()), Legacy);

        QVERIFY(write(UserDefaults::legacyFilePath(), "[General]\nshowLogs=true\n"));
        QCOMPARE(defaults.boolValue(QLatin1String(UserDefaults::ShowLogs)), false);
        defaults.setValue(QLatin1String(UserDefaults::ChromePort), 9333);
        defaults.sync();
        QCOMPARE(read(UserDefaults::legacyFilePath()), QByteArray("[General]\nshowLogs=true\n"));
        QVERIFY(read(UserDefaults::filePath()).contains("chromePort=9333"));
        // The copy must leave no temporary or lock file beside the new one.
        QCOMPARE(QDir(m_config.path() + "/com.ondrik.mirevale").entryList(QDir::Files),
                 QStringList{"mirevale.conf"});
    }

    // A file at the new place (written by this version, or by another process that migrated
    // first) is never replaced by the old one.
    void newFileWins()
    {
        const QByteArray current = "[General]\nshowLogs=true\n";
        QVERIFY(write(UserDefaults::legacyFilePath(), Legacy));
        QVERIFY(write(UserDefaults::filePath(), current));
        UserDefaults defaults;
        QCOMPARE(defaults.boolValue(QLatin1String(UserDefaults::ShowLogs)), true);
        // The current file has no port. The default 35729, and not 35730 from the old file, shows
        // that the two are not merged.
        QCOMPARE(defaults.intValue(QLatin1String(UserDefaults::LiveReloadPort)), 35729);
        QCOMPARE(read(UserDefaults::filePath()), current);
    }

    // Without an old file nothing is written until a value is.
    void noOldFileMeansDefaults()
    {
        UserDefaults defaults;
        QCOMPARE(defaults.boolValue(QLatin1String(UserDefaults::ShowLogs)), true);
        QVERIFY(!QFileInfo::exists(UserDefaults::filePath()));
        defaults.setValue(QLatin1String(UserDefaults::ShowLogs), false);
        defaults.sync();
        QVERIFY(read(UserDefaults::filePath()).contains("showLogs=false"));
        QVERIFY(!QFileInfo::exists(UserDefaults::legacyFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "test_user_defaults.moc"

/*
 * Runs the files command as a separate process on a small project built anew for each test, and
 * compares its exit status, standard output and standard error with exact expectations. The
 * fixture has one processed stylesheet, one partial and one script with an output chosen by the
 * user, and its settings file decides what the listing says of each. Later tests replace or delete
 * that settings file to reach the defaults and the failure path. Two tests leave the fixture
 * aside: one reads the sample project, the other checks the help text against the registry of file
 * kinds.
 */
#include "model/processor_registry.h"
#include "support/files.h"
#include "support/run_mirevale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using mirevale::testing::readFile;
using mirevale::testing::Run;
using mirevale::testing::writeFile;

// Puts the command name before args, so that a test passes just what follows it. An empty list
// therefore runs the bare command.
Run filesCommand(const QStringList &args)
{
    mirevale::testing::RunOptions options;
    // The limit is in milliseconds, so a command that hangs gets one minute.
    options.timeoutMs = 60000;
    return mirevale::testing::runMirevale(QStringList{"files"} + args, options);
}

} // namespace

class TestFilesCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so changes that one test makes to the settings do
    // not reach the next.
    void init();
    void listsOneLinePerRecord();
    void jsonDescribesEveryRecord();
    void writesNothing();
    void badUsage_data();
    void badUsage();
    void brokenSettingsAreReportedAndStillListed();
    void sampleProjectListsItsMainFiles();
    void helpListsEveryTypeWithItsExtensions();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void TestFilesCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The space and the accented letter take each test through argument passing and path encoding
    // with a name that is not plain ASCII.
    m_root = m_dir->path() + QString::fromUtf8("/my site é");
    writeFile(m_root + "/less/site.less", "@import '_vars.less';");
    writeFile(m_root + "/less/_vars.less");
    writeFile(m_root + "/js/app.js");
    writeFile(m_root + "/readme.md");
    // The less flow sends its output to a css folder at the project root, with the file's base
    // name in place of the star: less/site.less gives css/site.css. The js flow names a linter and
    // no minifier. The record for notes.txt has no file on disk, and readme.md has a file but no
    // record.
    writeFile(m_root + "/.weftwork", R"({"javascriptIndentation": 4,
        "flows": {"less": {"less": "Z", "output": "/css/*.css"}, "js": {"jshint": "Z"}},
        "profiles": {"less": {"Z": {"name": "L"}}, "jshint": {"Z": {"name": "J"}}},
        "files": {"js/app.js": {"output": "dist/app.js", "isUserOutput": true,
                                "profiles": {"jshint": "Z"}},
                  "notes.txt": {}}})");
}

// Neither readme.md nor notes.txt may appear. The partial still shows the output path its flow
// would give, although it is ignored.
void TestFilesCommand::listsOneLinePerRecord()
{
    const Run run = filesCommand({m_root});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts),
             QStringList({"js/app.js\tjs\tprocessed\tdist/app.js (user)",
                          "less/_vars.less\tless\tignored\tcss/_vars.css",
                          "less/site.less\tless\tprocessed\tcss/site.css"}));
}

void TestFilesCommand::jsonDescribesEveryRecord()
{
    const Run run = filesCommand({m_root, "--json"});
    QCOMPARE(run.status, 0);
    QJsonParseError error;
    const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8(), &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(list.size(), 3);
    // Written a record at a time, in the bytes of one indented document.
    QCOMPARE(run.out.toUtf8(), QJsonDocument(list).toJson(QJsonDocument::Indented));
    // An empty folder must still give a valid array, in the same bytes that Qt's indented form has
    // for one without elements.
    const QTemporaryDir empty;
    QCOMPARE(filesCommand({empty.path(), "--json"}).out, QStringLiteral("[\n]\n"));

    const QJsonObject site = list.at(2).toObject();
    // The whole object is compared, so a key added to or dropped from the JSON format fails here.
    QCOMPARE(site, QJsonDocument::fromJson(R"({"path": "less/site.less", "type": "less",
        "ignored": false, "isOutput": false, "hasOutput": true, "output": "css/site.css",
        "userOutput": false, "imports": ["less/_vars.less"], "imported": [],
        "profiles": {"less": "Z"}})")
                       .object());
    const QJsonObject partial = list.at(1).toObject();
    // The import is seen from both ends: site.less lists the partial under imports, and the
    // partial lists site.less under imported.
    QCOMPARE(partial.value("imported"), QJsonValue(QJsonArray{"less/site.less"}));
    QCOMPARE(partial.value("ignored"), QJsonValue(true));
    QCOMPARE(partial.value("hasOutput"), QJsonValue(false));
    const QJsonObject script = list.at(0).toObject();
    QCOMPARE(script.value("userOutput"), QJsonValue(true));
    // Linted only: processed, but nothing written.
    QCOMPARE(script.value("hasOutput"), QJsonValue(false));

    writeFile(m_root + "/.weftwork", R"({"files": {"notes.txt": {}}})");
    // This time notes.txt exists on disk, so its absence from the list cannot be put down to a
    // missing file.
    writeFile(m_root + "/notes.txt");
    const QJsonArray kept =
        QJsonDocument::fromJson(filesCommand({m_root, "--json"}).out.toUtf8()).array();
    QCOMPARE(kept.size(), 3);
    // The scan drops records of paths that are not project files.
    for (const QJsonValue &record : kept)
        QVERIFY(record.toObject().value("path") != QJsonValue("notes.txt"));
    // The new settings no longer hold the user's dist/app.js, so the output path falls back to the
    // default one beside the source.
    QCOMPARE(kept.at(0).toObject().value("output"), QJsonValue("js/app.out.js"));
}

void TestFilesCommand::writesNothing()
{
    // The bytes are compared, not the parsed settings, so even a rewrite with the same meaning
    // would fail.
    const QByteArray before = readFile(m_root + "/.weftwork");
    QCOMPARE(filesCommand({m_root}).status, 0);
    QCOMPARE(readFile(m_root + "/.weftwork"), before);

    // Without a settings file the command has to work from defaults, and must not create the file
    // while doing so.
    QVERIFY(QFile::remove(m_root + "/.weftwork"));
    const Run run = filesCommand({m_root, "--json"});
    QCOMPARE(run.status, 0);
    QVERIFY(!QFile::exists(m_root + "/.weftwork"));
    // The defaults apply: the script is linted and minified.
    const QJsonObject script = QJsonDocument::fromJson(run.out.toUtf8()).array().at(0).toObject();
    QCOMPARE(script.value("output"), QJsonValue("js/app.out.js"));
    QCOMPARE(script.value("hasOutput"), QJsonValue(true));
    // The listing announces js/app.out.js, yet the folder still holds the source alone: nothing
    // was built.
    QCOMPARE(QDir(m_root + "/js").entryList(QDir::Files), QStringList{"app.js"});
}

void TestFilesCommand::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status"); // a missing folder is 1, as for every command

    QTest::newRow("no folder") << QStringList() << "Usage: mirevale files DIR [--json]" << 2;
    QTest::newRow("two folders") << QStringList{"/tmp", "/tmp"} << "Usage:" << 2;
    // The expected text spans two lines, so the usage has to follow the error directly.
    QTest::newRow("unknown option")
        << QStringList{"/tmp", "--xml"} << "mirevale: unknown option --xml\nUsage:" << 2;
    QTest::newRow("missing folder")
        << QStringList{"/nonexistent/site"} << "no such folder: /nonexistent/site" << 1;
    // Data functions run before init, when the project folder does not exist yet. The placeholder
    // is replaced in the test itself.
    QTest::newRow("a file") << QStringList{"@FILE@"} << "no such folder" << 1;
}

void TestFilesCommand::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, status);

    args.replaceInStrings("@FILE@", m_root + "/readme.md");
    const Run run = filesCommand(args);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Errors belong on standard error, so a script that reads the listing gets nothing at all from
    // a failed call.
    QCOMPARE(run.out, QString());
}

void TestFilesCommand::brokenSettingsAreReportedAndStillListed()
{
    // The JSON ends in the middle of a value, as a file cut short would.
    const QByteArray broken = "{\"files\": {\"js/app.js\": ";
    writeFile(m_root + "/.weftwork", broken);
    const Run run = filesCommand({m_root});
    // The status reports the broken settings even though the listing is still printed.
    QCOMPARE(run.status, 1);
    const QString err = run.err;
    QVERIFY2(err.contains("broken") && err.contains(m_root + "/.weftwork"), qPrintable(run.err));
    // No flows and no profiles: every file is listed, none is processed.
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).size(), 3);
    QVERIFY(!run.out.contains("processed"));
    // The user's file must survive unchanged, so that it can still be repaired by hand.
    QCOMPARE(readFile(m_root + "/.weftwork"), broken);
}

void TestFilesCommand::sampleProjectListsItsMainFiles()
{
    const Run run = filesCommand({QStringLiteral(MIREVALE_SOURCE_DIR "/sample"), "--json"});
    QCOMPARE(run.status, 0);
    QStringList processed;
    for (const QJsonValue &value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
        const QJsonObject record = value.toObject();
        if (!record.value("ignored").toBool())
            processed.append(record.value("path").toString());
    }
    // The order counts too: the paths come sorted, and a file added to the sample that is not
    // ignored has to be added here.
    QCOMPARE(processed,
             QStringList({"coffee/greeting.coffee", "js/main.js", "js/util.js", "less/site.less",
                          "scss/app.scss", "stylus/theme.styl", "templates/about.html.jinja"}));
}

void TestFilesCommand::helpListsEveryTypeWithItsExtensions()
{
    const Run run = filesCommand({QStringLiteral("--help")});
    QCOMPARE(run.status, 0);
    // The expectations come from the registry itself, so a new file kind is covered without a
    // change here. A kind x with the extensions a and b must appear as x (.a, .b).
    for (const mirevale::model::FileKind &kind : mirevale::model::fileKinds()) {
        QStringList extensions;
        for (const QString &extension : kind.extensions)
            extensions.append(QLatin1Char('.') + extension);
        const QString entry =
            QStringLiteral("%1 (%2)").arg(kind.id, extensions.join(QStringLiteral(", ")));
        QVERIFY2(run.out.contains(entry), qPrintable(run.out));
    }
    // Keeps the help readable in a terminal of 80 columns. A long list of extensions has to be
    // wrapped between entries, since each entry is searched for in one piece.
    for (const QString &line : run.out.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestFilesCommand)
#include "test_files_command.moc"

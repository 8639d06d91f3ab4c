// Where outputs may be written, and how.
#include "processing/output_writer.h"
#include "support/files.h"

#include "model/contained_file.h"
#include "model/file_record.h"
#include "model/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

using namespace mirevale;
using namespace mirevale::processing;

namespace {

using testing::readFile;
using testing::writeFile;

// Every file and link below folder, hidden ones included.
QStringList entriesBelow(const QString &folder)
{
    // Hidden is needed because temporary files of a write start with a dot, and System because a
    // link whose target is missing is not listed without it. The iterator does not follow links,
    // so a link to a folder is listed as one entry and nothing behind it is.
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Child process: exchanges two entries with renameat2 until its standard input closes, then
// prints how many exchanges it made.
int exchangeLoop(const char *first, const char *second)
{
    // The parent waits for this line before it starts writing. Standard output is a pipe here and
    // therefore buffered, so without the flush the line would stay in the child and the parent's
    // wait would time out.
    std::printf("started\n");
    std::fflush(stdout);
    long rounds = 0;
    for (;;) {
        // RENAME_EXCHANGE swaps both names in one step, so neither name is ever missing. A writer
        // that looks up the path finds either the real folder or the link, which is the switch the
        // test wants it to meet.
        if (::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0) {
            std::perror("renameat2");
            return 1;
        }
        ++rounds;
        if (rounds % 64 == 0) {
            // A poll with timeout 0 returns at once, so the swapping goes on at full speed between
            // checks. When the parent closes its end, poll reports the hang-up even though only
            // POLLIN was asked for, and the loop ends.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 0) > 0)
                break;
        }
    }
    // Left as it began.
    if (rounds % 2 != 0)
        ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
    // The parent has already read the "started" line, so this number is all that is left in the
    // pipe and can be parsed whole.
    std::printf("%ld\n", rounds);
    return 0;
}

// Child process: writes root/relative and stops for good once its temporary file is made.
int writeAndHang(const char *root, const char *relative)
{
    // The hook prints the name it is given and never returns, which holds the write at the moment
    // its temporary file exists and the output is still unchanged. The loop around pause() matters
    // because pause() returns after any handled signal. The process ends only when the parent
    // kills it.
    model::ContainedFile::setTemporaryCreatedHook([](const QString &temporary) {
        std::printf("%s\n", qPrintable(temporary));
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    const QString folder = QString::fromLocal8Bit(root);
    OutputWriter::write(folder, folder + QLatin1Char('/') + QString::fromLocal8Bit(relative),
                        "half");
    // Reached only if the write came back without being held by the hook, for instance because it
    // was refused. The parent then gets no name to read and its test fails.
    return 1;
}

} // namespace

// Drives OutputWriter and OutputLock against real folders, links and processes. The tests from
// liesInside to the lock test share one tree that initTestCase builds once, so what one of them
// writes stays there for the next. The later tests each build a project of their own in a local
// temporary folder. Two of them start this same program again as a child process, which main()
// sends to exchangeLoop or writeAndHang instead of the tests.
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
    void refusesWhatIsNotAnOutput_data();
    void refusesWhatIsNotAnOutput();
    void mapIsWrittenAsAnOutput_data();
    void mapIsWrittenAsAnOutput();
    void nothingLandsOutsideWhileTheTreeIsSwapped();
    void aKilledWriteLeavesATemporaryFileTheNextWriteRemoves();

private:
    // Owns the shared tree and deletes it when the test object goes. The two paths below point
    // into it, so they are only good while this member lives.
    QTemporaryDir m_base;
    QString m_root;
    QString m_outside;
};

void OutputWriterTest::initTestCase()
{
    // The temporary folder may itself be reached through a link. Resolving that first means that
    // every link met below the root is one the test made.
    const QString base = QFileInfo(m_base.path()).canonicalFilePath();
    m_root = base + QStringLiteral("/site");
    m_outside = base + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/css")));
    QVERIFY(QDir().mkpath(m_outside));
    // "site2" begins with "site", so a check that only compares the start of the path strings
    // would take ../site2/main.css for a file of the project.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/site2")));
    QVERIFY(QFile::link(m_outside, m_root + QStringLiteral("/linked-out")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/css"), m_root + QStringLiteral("/linked-in")));
    // Only the links are made, never files in the outside folder: refusesAndWritesNothingOutside
    // later requires that folder to be empty.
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
    // css/../main.css comes out as main.css directly below the root, so dot-dot alone is no reason
    // to refuse.
    QTest::newRow("dot-dot that stays inside") << "css/../main.css" << true;
    QTest::newRow("link to a folder inside") << "linked-in/main.css" << true;
    QTest::newRow("climbing out") << "../elsewhere/main.css" << false;
    QTest::newRow("a sibling with the same prefix") << "../site2/main.css" << false;
    QTest::newRow("link to a folder outside") << "linked-out/main.css" << false;
    QTest::newRow("link to a file outside") << "file-out.css" << false;
    // What counts is where a link points, not whether its target exists. This one leads to
    // site/gone and is accepted; the next leads to elsewhere/gone.css and is not.
    QTest::newRow("link to a missing file inside") << "dangling.css" << true;
    QTest::newRow("link to a missing file outside") << "missing-out.css" << false;
    // The folder "new" does not exist, so the system cannot resolve this path. Worked out by hand
    // it goes site/new, site, the base folder, then elsewhere/x.css, which is outside.
    QTest::newRow("dot-dot below a missing folder") << "new/../../elsewhere/x.css" << false;
    // An empty target leaves the root path with a slash at its end. The root is a folder and
    // cannot be an output, so it does not count as lying inside itself.
    QTest::newRow("the root itself") << "" << false;
}

void OutputWriterTest::liesInside()
{
    QFETCH(QString, target);
    QFETCH(bool, inside);
    // The target is joined on as it stands, without cleaning the path, so liesInside has to deal
    // with the dot-dots and links itself.
    QCOMPARE(OutputWriter::liesInside(m_root, m_root + QLatin1Char('/') + target), inside);
}

void OutputWriterTest::writesAtomicallyIntoNewFolders()
{
    const QString target = m_root + QStringLiteral("/build/deep/main.css");
    // The returned optional holds the problem, so std::nullopt means the file was written. Neither
    // build nor build/deep exists yet, so the first write has to make both; the second has to
    // replace a file that is already there.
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
    // css/real.css does not exist yet, so the link dangles until the write creates its target. A
    // write that put its new file in place under the link's own name would replace the link, which
    // the isSymLink check would show.
    QVERIFY(QFile::link(real, link));
    QCOMPARE(OutputWriter::write(m_root, link, "x{}"), std::nullopt);
    QVERIFY(QFileInfo(link).isSymLink());
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x{}"));
}

void OutputWriterTest::refusesAndWritesNothingOutside()
{
    // The path has no dot-dot and starts with the root; only following linked-out shows that it
    // leaves the project. The empty outside folder then proves that not even a temporary file was
    // left there.
    const std::optional<QString> problem =
        OutputWriter::write(m_root, m_root + QStringLiteral("/linked-out/main.css"), "a{}");
    QVERIFY(problem);
    QVERIFY2(problem->contains(QStringLiteral("outside the project")), qPrintable(*problem));
    QVERIFY(QDir(m_outside).isEmpty());
    // An empty target is a problem as well and must not be taken for the project folder.
    QVERIFY(OutputWriter::write(m_root, QString(), "a{}"));
}

void OutputWriterTest::lockSerialisesWritersOfOneOutput()
{
    const QString target = m_root + QStringLiteral("/shared.css");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Each thread takes the lock 20 times and raises the counter while it holds it. fetch_add
    // returns the value before the addition, so anything but 0 means another thread was between
    // its own add and subtract. The short sleep widens that window so that a lock that does not
    // hold would be noticed.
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
    // The lambda refers to the counters and the path on this stack frame, so all three runs must
    // be over before the result is read and the function returns.
    a.waitForFinished();
    b.waitForFinished();
    c.waitForFinished();
    QCOMPARE(overlaps.load(), 0);
}

void OutputWriterTest::refusesWhatIsNotAnOutput_data()
{
    // Each row gives one record an output path and says which file must survive. A row with an
    // empty reason is one that must be written; its "kept" column is empty too. Otherwise the
    // reason must appear in the returned problem.
    QTest::addColumn<QString>("source"); // the record whose output it is
    QTest::addColumn<QString>("output"); // as the settings file names it
    QTest::addColumn<QString>("kept");   // the file that must not change; empty: written
    QTest::addColumn<QString>("reason");

    const QString settings = QStringLiteral(".weftwork");
    const QString isSettings = QStringLiteral("is the project's settings file");
    const QString isSource = QStringLiteral("is a source file of the project");
    const QString isItself = QStringLiteral("is the source file itself");
    const QString inGit = QStringLiteral("inside the project's .git folder");

    QTest::newRow("settings file") << "css/a.less"
                                   << ".weftwork" << settings << isSettings;
    QTest::newRow("settings file, spelled") << "css/a.less"
                                            << "css/../.weftwork" << settings << isSettings;
    QTest::newRow("link onto the settings file") << "css/a.less"
                                                 << "to-settings.css" << settings << isSettings;
    // A hard link has no target to follow: it is a second name for the same file. Comparing
    // resolved paths does not find it, so this row and the one for css/app.scss need the files
    // themselves compared.
    QTest::newRow("hard link of the settings file")
        << "css/a.less"
        << "hard-settings.css" << settings << isSettings;
    QTest::newRow("another source") << "css/a.less"
                                    << "css/app.scss"
                                    << "css/app.scss" << isSource;
    QTest::newRow("another source, spelled") << "css/a.less"
                                             << "css//app.scss"
                                             << "css/app.scss" << isSource;
    QTest::newRow("hard link of a source") << "css/a.less"
                                           << "hard-app.css"
                                           << "css/app.scss" << isSource;
    QTest::newRow("a script under a stylesheet") << "css/a.less"
                                                 << "js/m.js"
                                                 << "js/m.js" << isSource;
    QTest::newRow("a script the source imports") << "js/m.js"
                                                 << "js/lib.js"
                                                 << "js/lib.js" << isSource;
    QTest::newRow("a template under a template") << "tpl/page.html.jinja"
                                                 << "tpl/config.jinja"
                                                 << "tpl/config.jinja" << isSource;
    QTest::newRow(".git/config") << "css/a.less"
                                 << ".git/config"
                                 << ".git/config" << inGit;
    QTest::newRow("into .git, spelled") << "css/a.less"
                                        << "css/../.git/HEAD"
                                        << ".git/HEAD" << inGit;
    // The output name looks like an ordinary result of tpl/config.jinja, but tpl/config is a link
    // that the test makes to ../.git/config. The refusal must come from where the link leads.
    QTest::newRow("link onto .git/config") << "tpl/config.jinja"
                                           << "tpl/config"
                                           << ".git/config" << inGit;
    QTest::newRow("through a link to the .git folder") << "css/a.less"
                                                       << "vcs/description"
                                                       << ".git/description" << inGit;
    QTest::newRow("into .svn") << "css/a.less"
                               << "lib/.svn/entries"
                               << "lib/.svn/entries"
                               << "inside the project's .svn folder";
    // A C string ends at the NUL, so a system call given this path would see css/a.css. The row
    // therefore names that shortened path as the file that must not change.
    QTest::newRow("NUL") << "css/a.less" << QStringLiteral("css/a.css") + QChar(0) + "x"
                         << "css/a.css"
                         << "lies outside the project";
    // The source itself, in every spelling.
    QTest::newRow("itself, ./") << "css/a.less"
                                << "./css/a.less"
                                << "css/a.less" << isItself;
    QTest::newRow("itself, //") << "css/a.less"
                                << "css//a.less"
                                << "css/a.less" << isItself;
    QTest::newRow("itself, /./") << "css/a.less"
                                 << "css/./a.less"
                                 << "css/a.less" << isItself;
    QTest::newRow("itself, ../") << "css/a.less"
                                 << "js/../css/a.less"
                                 << "css/a.less" << isItself;
    // alias.css points at css/a.less, the record's own source, so the problem must say "the source
    // file itself" and not merely "a source file of the project".
    QTest::newRow("itself, through a link") << "css/a.less"
                                            << "alias.css"
                                            << "css/a.less" << isItself;
    // Outputs.
    QTest::newRow("a new stylesheet") << "css/a.less"
                                      << "css/a.css"
                                      << ""
                                      << "";
    // js/app.js is already in the tree, as js/m.js is, yet this one may be replaced because it is
    // the output of js/app.coffee. The row "a script under a stylesheet" is the opposite case:
    // css/a.less has no claim on js/m.js.
    QTest::newRow("a listed script, from CoffeeScript") << "js/app.coffee"
                                                        << "js/app.js"
                                                        << ""
                                                        << "";
    QTest::newRow("a page") << "tpl/page.html.jinja"
                            << "tpl/page.html"
                            << ""
                            << "";
}

void OutputWriterTest::refusesWhatIsNotAnOutput()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QString, kept);
    QFETCH(QString, reason);

    // A cloned repository: its own settings file, sources, links and a real .git.
    QTemporaryDir base;
    const QString root = QFileInfo(base.path()).canonicalFilePath() + QStringLiteral("/site");
    QVERIFY(QDir().mkpath(root));
    QProcess git;
    git.setWorkingDirectory(root);
    git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
    // The test needs a git program on the path. A real repository supplies the config, HEAD and
    // description files that the .git rows aim at.
    QVERIFY(git.waitForFinished() && git.exitCode() == 0);
    // Kept for every refused row, so that a row about some other file would still show a change to
    // the repository's configuration.
    const QByteArray gitConfig = readFile(root + QStringLiteral("/.git/config"));
    for (const char *file :
         {"css/a.less", "css/app.scss", "js/m.js", "js/lib.js", "js/app.coffee", "js/app.js",
          "tpl/config.jinja", "tpl/page.html.jinja", "lib/.svn/entries"})
        writeFile(root + QLatin1Char('/') + QLatin1String(file), QByteArray(file) + " source");
    const auto at = [&root](const char *relative) -> QString {
        return root + QLatin1Char('/') + QLatin1String(relative);
    };
    // A relative link target is resolved from the folder the link is in, hence ../.git/config for
    // a link in tpl/ but plain .git for one at the root.
    QVERIFY(QFile::link(QStringLiteral("../.git/config"), at("tpl/config")));
    QVERIFY(QFile::link(QStringLiteral(".git"), at("vcs")));
    // The settings file does not exist yet. A symbolic link can be made ahead of its target, while
    // the hard link to the same file has to wait until the settings have been written.
    QVERIFY(QFile::link(QStringLiteral(".weftwork"), at("to-settings.css")));
    QVERIFY(QFile::link(at("css/a.less"), at("alias.css")));
    QVERIFY(::link(QFile::encodeName(at("css/app.scss")).constData(),
                   QFile::encodeName(at("hard-app.css")).constData()) == 0);

    const model::ProjectHandle project(QStringLiteral("uuid"), QStringLiteral("site"), root);
    {
        // This object scans the tree and saves what it found. The second Settings below never
        // scans, so the records it hands out come from the saved file, as in a project that is
        // opened again.
        model::Settings scanned(project);
        scanned.refreshFiles();
        QVERIFY(scanned.write());
    }
    QVERIFY(::link(QFile::encodeName(at(".weftwork")).constData(),
                   QFile::encodeName(at("hard-settings.css")).constData()) == 0);
    model::Settings settings(project);
    // Sets by hand that js/m.js imports js/lib.js, which the row "a script the source imports"
    // relies on.
    settings.fileAtPath(QStringLiteral("js/m.js"))->setImports({QStringLiteral("js/lib.js")});
    const model::FilePtr record = settings.fileAtPath(source);
    QVERIFY(record);
    record->setOutputPath(output);

    // Rows that are written have no file to protect. Their path stays empty and is neither read
    // nor compared.
    const QString keptPath = kept.isEmpty() ? QString() : at(qPrintable(kept));
    const QByteArray before = kept.isEmpty() ? QByteArray() : readFile(keptPath);
    // This form of write takes the project root and the target from the record, so the output path
    // set above is used exactly as the settings would spell it.
    const std::optional<QString> problem = OutputWriter::write(*record, "written");
    if (reason.isEmpty()) {
        QCOMPARE(problem, std::nullopt);
        QCOMPARE(readFile(at(qPrintable(output))), QByteArray("written"));
        return;
    }
    QVERIFY2(problem, "written");
    QVERIFY2(problem->contains(reason) && problem->endsWith(QStringLiteral("nothing was written.")),
             qPrintable(*problem));
    // The problem must open with the path as the settings spell it, such as css/../.weftwork, and
    // not with the resolved one, so that users can find the entry.
    QVERIFY2(problem->startsWith(output), qPrintable(*problem));
    QCOMPARE(readFile(keptPath), before);
    QCOMPARE(readFile(at(".git/config")), gitConfig);
    QVERIFY(!entriesBelow(root).contains(QRegularExpression(QStringLiteral("mirevale-tmp"))));
}

void OutputWriterTest::mapIsWrittenAsAnOutput_data()
{
    // The column names the stylesheet, but the file under test is that name with .map added:
    // to-settings.css stands for the link to-settings.css.map. The last row has a reason but no
    // kept file, because its link leads to a file that does not exist and must not come into
    // being.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("kept"); // the file the map must not replace; empty: written
    QTest::addColumn<QString>("reason");

    QTest::newRow("beside the output") << "css/a.css"
                                       << ""
                                       << "";
    QTest::newRow("into a new folder") << "build/css/a.css"
                                       << ""
                                       << "";
    QTest::newRow("a link onto the settings file") << "to-settings.css"
                                                   << ".weftwork"
                                                   << "is the project's settings file";
    QTest::newRow("a link onto a source") << "to-source.css"
                                          << "css/app.scss"
                                          << "is a source file of the project";
    QTest::newRow("a link out of the project") << "outside.css"
                                               << ""
                                               << "outside";
}

void OutputWriterTest::mapIsWrittenAsAnOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, kept);
    QFETCH(QString, reason);

    QTemporaryDir base;
    const QString root = QFileInfo(base.path()).canonicalFilePath() + QStringLiteral("/site");
    const auto at = [&root](const QString &relative) -> QString {
        return root + QLatin1Char('/') + relative;
    };
    writeFile(at(QStringLiteral("css/a.less")), "a { }");
    writeFile(at(QStringLiteral("css/app.scss")), "b { }");
    QVERIFY(QFile::link(QStringLiteral(".weftwork"), at(QStringLiteral("to-settings.css.map"))));
    QVERIFY(QFile::link(QStringLiteral("css/app.scss"), at(QStringLiteral("to-source.css.map"))));
    // The target lies beside the project folder and is never created here, so if it exists
    // afterwards, the map was written through the link.
    QVERIFY(QFile::link(base.path() + QStringLiteral("/elsewhere.map"),
                        at(QStringLiteral("outside.css.map"))));
    const model::ProjectHandle project(QStringLiteral("uuid"), QStringLiteral("site"), root);
    {
        model::Settings scanned(project);
        scanned.refreshFiles();
        QVERIFY(scanned.write());
    }
    model::Settings settings(project);
    const model::FilePtr record = settings.fileAtPath(QStringLiteral("css/a.less"));
    QVERIFY(record);
    record->setOutputPath(output);
    // The map path is built from the output path as the record spells it, relative to the project:
    // css/a.css gives css/a.css.map.
    QCOMPARE(OutputWriter::mapPath(*record), output + QStringLiteral(".map"));

    const QByteArray before = kept.isEmpty() ? QByteArray() : readFile(at(kept));
    // Only the map is written here, not the stylesheet, so a refusal can come only from checks
    // made on the map's own path.
    const std::optional<QString> problem = OutputWriter::writeMap(*record, "{}");
    if (reason.isEmpty()) {
        QCOMPARE(problem, std::nullopt);
        QCOMPARE(readFile(at(output + QStringLiteral(".map"))), QByteArray("{}"));
        return;
    }
    QVERIFY2(problem && problem->contains(reason), problem ? qPrintable(*problem) : "written");
    QVERIFY(!QFileInfo::exists(base.path() + QStringLiteral("/elsewhere.map")));
    if (!kept.isEmpty())
        QCOMPARE(readFile(at(kept)), before);
}

void OutputWriterTest::nothingLandsOutsideWhileTheTreeIsSwapped()
{
    // sub/ and a link to a folder outside trade places all the time while 20 builds write
    // 30 outputs each into sub/.
    QTemporaryDir base;
    const QString canonical = QFileInfo(base.path()).canonicalFilePath();
    const QString root = canonical + QStringLiteral("/site");
    const QString outside = canonical + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/swap")));
    for (int i = 0; i < 30; ++i)
        writeFile(root + QStringLiteral("/sub/f%1.less").arg(i), "a { }");
    const model::ProjectHandle project(QStringLiteral("uuid"), QStringLiteral("site"), root);
    model::Settings settings(project);
    // The scan must be over before the swapping starts, so that all 30 records come from the real
    // folder. The count below makes sure none is missing.
    settings.refreshFiles();
    QCOMPARE(settings.files().size(), 30);

    QProcess exchanger;
    // Starts this same program again; main() sees the option and runs exchangeLoop. A separate
    // process keeps swapping regardless of what the writes in this one are doing.
    exchanger.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--exchange"), root + QStringLiteral("/sub"),
                     root + QStringLiteral("/swap")});
    QVERIFY(exchanger.waitForReadyRead(10000));
    QCOMPARE(exchanger.readLine().trimmed(), QByteArray("started"));

    int written = 0;
    int refused = 0;
    for (int build = 0; build < 20; ++build) {
        for (const model::FilePtr &record : settings.files()) {
            // The optional is true when there is a problem, so each of the 20 x 30 = 600 writes is
            // counted once, either as refused or as written. Both are acceptable; landing outside
            // is not.
            if (OutputWriter::write(*record, "a{}"))
                ++refused;
            else
                ++written;
        }
    }
    // Closing the child's standard input is its signal to stop. Its output can be read as a whole
    // only after it has finished.
    exchanger.closeWriteChannel();
    QVERIFY(exchanger.waitForFinished(10000));
    const long rounds = exchanger.readAllStandardOutput().trimmed().toLong();
    // The swaps move only the folder and the link, never the outside folder itself, so its path
    // still names the same folder whatever the number of swaps.
    const QStringList landedOutside = entriesBelow(outside);
    qInfo("%ld exchanges during 20 builds: %d outputs written, %d refused, %lld files outside",
          rounds, written, refused, qlonglong(landedOutside.size()));
    // An empty outside folder proves something only if swaps took place and at least one write ran
    // into the link. These two checks keep the test from passing when neither happened.
    QVERIFY(rounds > 0);
    QVERIFY2(refused > 0, "the link was never met");
    QVERIFY2(landedOutside.isEmpty(), qPrintable(landedOutside.join(QLatin1Char(' '))));
}

void OutputWriterTest::aKilledWriteLeavesATemporaryFileTheNextWriteRemoves()
{
    QTemporaryDir base;
    const QString root = QFileInfo(base.path()).canonicalFilePath();
    writeFile(root + QStringLiteral("/js/c.js"), "old");
    // Lists the leftovers for this one output. Hidden is needed because the names start with a
    // dot, as in .c.js.mirevale-tmp- followed by more characters.
    const auto temporaries = [&root] {
        return QDir(root + QStringLiteral("/js"))
            .entryList(QDir::Files | QDir::Hidden)
            .filter(QRegularExpression(QStringLiteral("^\\.c\\.js\\.mirevale-tmp-")));
    };

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--write-and-hang"), root, QStringLiteral("js/c.js")});
    QVERIFY(writer.waitForReadyRead(10000));
    // This line comes from the hook in writeAndHang, so once it is read the temporary file exists
    // and the child is standing still.
    const QString temporary = QString::fromLocal8Bit(writer.readLine().trimmed());
    QVERIFY2(model::isTemporaryFileName(temporary), qPrintable(temporary));
    QCOMPARE(temporaries().size(), 1);

    // A writer that is still at work keeps its temporary file.
    QCOMPARE(OutputWriter::write(root, root + QStringLiteral("/js/c.js"), "first"), std::nullopt);
    // The one that is left belongs to the child: this process's own write succeeded and took its
    // temporary file with it.
    QCOMPARE(temporaries().size(), 1);

    // kill() sends SIGKILL, which a process cannot catch, so the child has no chance to tidy up.
    // The output still holds "first" and the temporary file is now an orphan.
    writer.kill();
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(readFile(root + QStringLiteral("/js/c.js")), QByteArray("first"));
    QCOMPARE(temporaries().size(), 1);

    // The scan lists no record for it, and the next write of the output removes it.
    model::Settings settings(model::ProjectHandle(QStringLiteral("u"), QStringLiteral("s"), root));
    settings.refreshFiles();
    QCOMPARE(settings.files().keys(), QStringList{QStringLiteral("js/c.js")});
    // The same call as before the kill, but this time the leftover goes. The only difference is
    // that the process that made it is no longer running.
    QCOMPARE(OutputWriter::write(root, root + QStringLiteral("/js/c.js"), "second"), std::nullopt);
    QCOMPARE(temporaries(), QStringList());
    QCOMPARE(readFile(root + QStringLiteral("/js/c.js")), QByteArray("second"));
}

int main(int argc, char **argv)
{
    // The child modes are handled before any application or test object exists, so a child never
    // runs tests. Both need exactly two paths after the option, hence argc 4; other arguments go
    // on to QTest, which keeps its usual options usable.
    if (argc == 4 && qstrcmp(argv[1], "--exchange") == 0)
        return exchangeLoop(argv[2], argv[3]);
    if (argc == 4 && qstrcmp(argv[1], "--write-and-hang") == 0)
        return writeAndHang(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    OutputWriterTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_output_writer.moc"

/*
 * Checks the conversion between absolute and project-relative paths, the form of new identifiers,
 * and how a project takes its folder from a bookmark. The tests create no folders, so paths such
 * as /work/site are plain text.
 */
#include "model/identity.h"
#include "model/project.h"

#include <QRegularExpression>
#include <QTest>

using namespace mirevale::model;

class TestProject : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relativePath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("absolute");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QString>("expected");
        // The root counts as inside itself and gives an empty path, which is a result and differs
        // from having none.
        QTest::newRow("root itself") << "/work/site"
                                     << "/work/site" << true << "";
        QTest::newRow("file below") << "/work/site"
                                    << "/work/site/css/a.less" << true << "css/a.less";
        // A plain prefix test would accept this row, since "/work/site2" starts with "/work/site";
        // the match must end at a separator.
        QTest::newRow("sibling sharing a prefix") << "/work/site"
                                                  << "/work/site2/a.less" << false << "";
        QTest::newRow("parent") << "/work/site"
                                << "/work" << false << "";
        // This root already ends in its separator, so adding another before comparing would look
        // for "//" and miss the file.
        QTest::newRow("filesystem root") << "/"
                                         << "/a/b.less" << true << "a/b.less";
        QTest::newRow("blanks and letters") << "/w/my site"
                                            << "/w/my site/é \"q\".less" << true << "é \"q\".less";
    }
    void relativePath()
    {
        QFETCH(QString, root);
        QFETCH(QString, absolute);
        QFETCH(bool, inside);
        QFETCH(QString, expected);
        const std::optional<QString> result = ProjectPaths(root).relativePath(absolute);
        // QCOMPARE returns from the test on a mismatch, so the optional is never dereferenced
        // while empty.
        QCOMPARE(result.has_value(), inside);
        if (inside)
            QCOMPARE(*result, expected);
    }

    void absolutePath()
    {
        const ProjectPaths paths(QStringLiteral("/work/site"));
        QCOMPARE(paths.absolutePath(QStringLiteral("css/a.less")),
                 QStringLiteral("/work/site/css/a.less"));
        // The inverse of the "root itself" row: an empty path leads back to the root, without a
        // trailing slash.
        QCOMPARE(paths.absolutePath(QString()), QStringLiteral("/work/site"));
    }

    void uuidForm()
    {
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString a = newUuidString();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != newUuidString());
    }

    void projectResolvesBookmarkOnce()
    {
        Project project;
        QVERIFY(!project.url());
        QCOMPARE(project.path(), QString());
        project.setBookmark(QByteArrayLiteral("/work/site"));
        QCOMPARE(project.path(), QStringLiteral("/work/site"));
        QCOMPARE(project.handle().absolutePath(QStringLiteral("a.less")),
                 QStringLiteral("/work/site/a.less"));
    }
};

QTEST_GUILESS_MAIN(TestProject)
#include "test_project.moc"

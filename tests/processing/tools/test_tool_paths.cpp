/*
 * Checks where ToolPaths looks for the packages that hold machine code, and that a node process
 * can then load one. Both tests lay out a small tree below one temporary folder, shared by all
 * rows, and point MIREVALE_RESOURCES at it before asking ToolPaths anything. The trees start at
 * different folders (usr, opt, src and run), so that what one row creates is not found by another.
 * The first test compares computed paths; the second runs a script.
 */
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace mirevale::tools;
using mirevale::testing::ScopedEnvironment;

namespace {

// Creates the parent folders first, since QFile does not. A folder that could not be made shows up
// as a failed open, and a short write also gives false.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// An installed tree keeps the tools' machine code in lib/mirevale beside share/mirevale; the
// tools must find it there, and only there.
class TestToolPaths : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void platformModulesBesideAnInstalledTree_data()
    {
        QTest::addColumn<QString>("resources");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("found");
        QTest::newRow("installed") << "usr/share/mirevale/resources"
                                   << "usr/lib/mirevale/node_modules" << true;
        // An empty platform means that no such folder is created, so the layout is right but there
        // is nothing to find.
        QTest::newRow("installed without machine code") << "opt/share/mirevale/resources"
                                                        << "" << false;
        // The folder does exist here, but the resources do not lie under share/mirevale, so it
        // must not be picked up.
        QTest::newRow("a checkout") << "src/mirevale/resources"
                                    << "src/lib/mirevale/node_modules" << false;
    }
    void platformModulesBesideAnInstalledTree()
    {
        QFETCH(QString, resources);
        QFETCH(QString, platform);
        QFETCH(bool, found);
        QDir root(m_root.path());
        QVERIFY(root.mkpath(resources));
        if (!platform.isEmpty())
            QVERIFY(root.mkpath(platform));
        // Both guards are named variables so that they last until the end of the test, past the
        // calls to ToolPaths.
        const ScopedEnvironment env("MIREVALE_RESOURCES", root.filePath(resources).toUtf8());
        const ScopedEnvironment nodePath("NODE_PATH", QByteArray("/elsewhere"));
        const QString modules = ToolPaths::platformModules();
        const QString nodePathSeen =
            ToolPaths::toolEnvironment().value(QStringLiteral("NODE_PATH"));
        if (found) {
            QCOMPARE(modules, root.filePath(platform));
            // The found folder goes in front of the inherited NODE_PATH, so its packages are
            // looked up first and the user's own entries still count.
            QCOMPARE(nodePathSeen, root.filePath(platform) + QStringLiteral(":/elsewhere"));
        } else {
            QVERIFY(modules.isNull());
            QCOMPARE(nodePathSeen, QStringLiteral("/elsewhere"));
        }
    }

    // A one-shot run through the node wrapper resolves a package that lies in lib/ alone.
    void toolsResolvePackagesOfLib()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            QSKIP("node is not installed");
        QDir root(m_root.path());
        const QString resources = root.filePath(QStringLiteral("run/share/mirevale/resources"));
        const QString lib = root.filePath(QStringLiteral("run/lib/mirevale/node_modules"));
        // The script prints the path node resolves the package to, which shows the folder it came
        // from and not just that loading worked.
        QVERIFY(write(resources + QStringLiteral("/scripts/probe.js"),
                      "console.log(require.resolve('probe-platform'));\n"));
        QVERIFY(write(lib + QStringLiteral("/probe-platform/package.json"),
                      R"({"name": "probe-platform", "main": "index.js"})"));
        QVERIFY(write(lib + QStringLiteral("/probe-platform/index.js"), "\n"));
        QVERIFY(root.mkpath(resources + QStringLiteral("/scripts/node")));
        // The real wrapper is copied into the tree because the resource folder is about to be
        // redirected there. QFile::copy does not create folders, hence the mkpath before it.
        QVERIFY(QFile::copy(QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts/node/node"),
                            resources + QStringLiteral("/scripts/node/node")));
        const ScopedEnvironment env("MIREVALE_RESOURCES", resources.toUtf8());
        // No NODE_PATH is supplied, so the package is found only if the run itself adds the folder
        // in lib.
        const ScopedEnvironment nodePath("NODE_PATH", std::nullopt);

        ToolRequest request;
        request.program = ToolPaths::node();
        request.arguments = {resources + QStringLiteral("/scripts/probe.js")};
        const ToolResult result = ToolRunner::run(request);
        QVERIFY2(result.succeeded(), qPrintable(result.message + result.combinedOutput()));
        QCOMPARE(QString::fromUtf8(result.standardOutput).trimmed(),
                 lib + QStringLiteral("/probe-platform/index.js"));
    }
};

QTEST_GUILESS_MAIN(TestToolPaths)
#include "test_tool_paths.moc"

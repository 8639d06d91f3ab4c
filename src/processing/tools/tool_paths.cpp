/*
 * Works out where the tools and option lists lie, and the environment and install advice that go
 * with them. Each path is built on resourceFolder(), mostly through scriptsFolder(), and nothing
 * is cached, so a call sees the environment variable and the folders as they are at that moment.
 * toolEnvironment() builds on platformModules(), which derives its folder from the resource
 * folder's own path.
 */
#include "processing/tools/tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mirevale::tools {

namespace {

QString underScripts(const QString &relative)
{
    return ToolPaths::scriptsFolder() + QLatin1Char('/') + relative;
}

} // namespace

QString ToolPaths::resourceFolder()
{
    // A relative value is resolved against the current directory. cleanPath() also drops a
    // trailing slash, which the suffix test in platformModules() relies on.
    const QString overridden = qEnvironmentVariable("MIREVALE_RESOURCES");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath());
    const QString beside =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
    // An installed executable (bin/mirevale) has its resources in share/mirevale.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../share/mirevale/resources"));
    // The installed folder is chosen only when it exists and the one beside the executable does
    // not. With neither present the result is still the path beside, so callers get a path that
    // may not exist.
    return QFileInfo(beside).isDir() || !QFileInfo(installed).isDir() ? beside : installed;
}

QString ToolPaths::platformModules()
{
    const QString resources = resourceFolder();
    const QLatin1String shared("/share/mirevale/resources");
    if (!resources.endsWith(shared))
        return {};
    // Swaps the suffix under the same prefix: /usr/share/mirevale/resources gives
    // /usr/lib/mirevale/node_modules.
    const QString modules =
        resources.chopped(shared.size()) + QStringLiteral("/lib/mirevale/node_modules");
    return QFileInfo(modules).isDir() ? modules : QString();
}

QProcessEnvironment ToolPaths::toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString modules = platformModules();
    if (!modules.isEmpty()) {
        // An inherited value stays behind the platform folder: with /opt/js set, the result is the
        // modules folder, a colon and /opt/js. Without one no colon is added, so the list gets no
        // empty entry.
        const QString inherited = environment.value(QStringLiteral("NODE_PATH"));
        environment.insert(QStringLiteral("NODE_PATH"),
                           inherited.isEmpty() ? modules : modules + QLatin1Char(':') + inherited);
    }
    return environment;
}

QString ToolPaths::scriptsFolder()
{
    return resourceFolder() + QStringLiteral("/scripts");
}

QString ToolPaths::node()
{
    return underScripts(QStringLiteral("node/node"));
}

QString ToolPaths::lessc()
{
    return underScripts(QStringLiteral("less/bin/lessc"));
}

QString ToolPaths::sass()
{
    return underScripts(QStringLiteral("sass/bin/sass"));
}

QString ToolPaths::scss()
{
    return underScripts(QStringLiteral("sass/bin/scss"));
}

QString ToolPaths::stylus()
{
    return underScripts(QStringLiteral("stylus/bin/stylus"));
}

QString ToolPaths::jshint()
{
    return underScripts(QStringLiteral("jshint/bin/jshint"));
}

QString ToolPaths::jshintReporter()
{
    return underScripts(QStringLiteral("jshintreporter.js"));
}

QString ToolPaths::uglifyjs()
{
    return underScripts(QStringLiteral("uglify-js/bin/uglifyjs"));
}

QString ToolPaths::coffee()
{
    return underScripts(QStringLiteral("coffee-script/bin/coffee"));
}

QString ToolPaths::eslint()
{
    return underScripts(QStringLiteral("eslint/bin/eslint"));
}

QString ToolPaths::terser()
{
    return underScripts(QStringLiteral("terser/bin/terser"));
}

QString ToolPaths::esbuild()
{
    return underScripts(QStringLiteral("esbuild/bin/transform"));
}

QString ToolPaths::postcss()
{
    return underScripts(QStringLiteral("postcss/bin/postcss"));
}

QString ToolPaths::jinja()
{
    return underScripts(QStringLiteral("jinja/jinja.py"));
}

QString ToolPaths::uglifyOptions()
{
    return resourceFolder() + QStringLiteral("/uglify.json");
}

QString ToolPaths::jshintOptions()
{
    return resourceFolder() + QStringLiteral("/jshint.json");
}

QString ToolPaths::installHint(const QString &toolPath)
{
    // Said to users of an installed application and of a source checkout alike.
    if (toolPath == node())
        return QStringLiteral("Install Node.js (Debian package nodejs) so that \"node\" is on the "
                              "PATH; in a source checkout, \"make deps\" does this.");
    if (toolPath == jinja())
        return QStringLiteral(
            "Install Python 3 with Jinja2 (Debian packages python3 and python3-jinja2); in a "
            "source checkout, \"make deps\" does this.");
    // The slash keeps a sibling such as scripts-old from matching.
    if (toolPath.startsWith(scriptsFolder() + QLatin1Char('/')))
        return QStringLiteral("Reinstall Mirevale: its resource folder %1 is incomplete. In a "
                              "source checkout, run \"make deps\", or \"npm ci\" in %2.")
            .arg(resourceFolder(), scriptsFolder());
    return QStringLiteral("Check that it is installed and executable.");
}

} // namespace mirevale::tools

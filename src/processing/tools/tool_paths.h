#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace mirevale::tools {

// Where the outside tools and the option lists live. The resource folder is
// $MIREVALE_RESOURCES when set, otherwise "resources" beside the executable. Every path is
// absolute and is computed at each call, so a test may change the variable between runs.
class ToolPaths {
public:
    static QString resourceFolder();
    static QString scriptsFolder();

    // An installed tree keeps machine code apart from share/: the platform packages of the
    // node tools (the Dart VM, esbuild's binary) in lib/mirevale/node_modules beside a resource
    // folder share/mirevale/resources. A null QString where there is no such folder (a
    // checkout has them in scripts/node_modules).
    static QString platformModules();
    // The environment the tools run in: this process's, with platformModules() leading
    // NODE_PATH so that node finds the platform packages.
    static QProcessEnvironment toolEnvironment();

    static QString node();           // scripts/node/node: the launch path of every node tool
    static QString lessc();          // scripts/less/bin/lessc (a node script)
    static QString sass();           // scripts/sass/bin/sass (started directly)
    static QString scss();           // scripts/sass/bin/scss (started directly)
    static QString stylus();         // scripts/stylus/bin/stylus (a node script)
    static QString jshint();         // scripts/jshint/bin/jshint (a node script)
    static QString jshintReporter(); // scripts/jshintreporter.js (loaded by JSHint)
    static QString uglifyjs();       // scripts/uglify-js/bin/uglifyjs (a node script)
    static QString coffee();         // scripts/coffee-script/bin/coffee (a node script)
    static QString eslint();         // scripts/eslint/bin/eslint (a node script)
    static QString terser();         // scripts/terser/bin/terser (a node script)
    static QString esbuild();        // scripts/esbuild/bin/transform (a node script)
    static QString postcss();        // scripts/postcss/bin/postcss (a node script)
    static QString jinja();          // scripts/jinja/jinja.py (started directly)

    static QString uglifyOptions(); // uglify.json
    static QString jshintOptions(); // jshint.json

    // What the user should do when the tool at this path is missing or cannot be started:
    // a short sentence for an installed application (the Debian package, or reinstalling)
    // and for a source checkout (the install step).
    static QString installHint(const QString &toolPath);
};

} // namespace mirevale::tools

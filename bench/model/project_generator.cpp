/*
 * Writes a synthetic web project to disk and counts the files that were written in full.
 * generateProject lays down the script packages, then the style folders, and last the assets,
 * whose number is what the first two leave of 100,000, so the assets have to come last. The bool
 * that writeFile returns is added to the count, where a failed write adds 0.
 */
#include "project_generator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. Empty content needs no write, as opening with O_CREAT has
    // already made the file.
    const bool ok = content.isEmpty() || ::write(fd, content.constData(), size_t(content.size())) ==
                                             ssize_t(content.size());
    ::close(fd);
    return ok;
}

} // namespace

int generateProject(const QString &root, const ProjectShape &shape)
{
    const QByteArray base = QFile::encodeName(root);
    int files = 0;
    auto mkdir = [](const QByteArray &path) { QDir().mkpath(QFile::decodeName(path)); };

    for (int p = 0; p < shape.packages; ++p) {
        const QByteArray package = base + "/node_modules/pkg" + QByteArray::number(p);
        mkdir(package + "/lib");
        for (int i = 0; i < 10; ++i) {
            files +=
                writeFile(package + "/m" + QByteArray::number(i) + ".js", "module.exports=1;\n");
            files +=
                writeFile(package + "/lib/l" + QByteArray::number(i) + ".js", "exports.a=1;\n");
        }
    }

    for (int s = 0; s < shape.styleFolders; ++s) {
        const bool less = s % 2 == 0;
        const QByteArray folder = base + "/styles/s" + QByteArray::number(s);
        mkdir(folder);
        const QByteArray ext = less ? ".less" : ".scss";
        QByteArray main = "/* main sheet */\n";
        for (const char *partial : {"vars", "mixins", "layout"}) {
            files += writeFile(folder + "/_" + partial + ext, "// partial\na { color: red; }\n");
            // The Less import spells out the file name, '_vars.less', while Sass finds _vars.scss
            // from 'vars' by its own rule for partials.
            if (less)
                main += QByteArray("@import '_") + partial + ".less';\n";
            else
                main += QByteArray("@import '") + partial + "';\n";
        }
        main += "body { margin: 0; }\n";
        files += writeFile(folder + "/main" + ext, main);
    }

    // The rest spread evenly over the asset folders.
    const int remaining = 100000 - files;
    static const char *const extensions[] = {".png", ".md", ".html", ".svg", ".txt", ".json"};
    for (int a = 0; a < shape.assetFolders; ++a) {
        const QByteArray folder =
            base + "/assets/a" + QByteArray::number(a / 100) + "/b" + QByteArray::number(a);
        mkdir(folder);
        // With the default shape 48,000 files remain: 48,000 / 4,452 is 10, remainder 3,480, so
        // the first 3,480 folders get 11 files and the other 972 get 10.
        const int count = remaining / shape.assetFolders + (a < remaining % shape.assetFolders);
        for (int i = 0; i < count; ++i)
            files += writeFile(folder + "/f" + QByteArray::number(i) + extensions[i % 6], "x");
    }
    return files;
}

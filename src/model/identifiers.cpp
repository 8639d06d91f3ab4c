/*
 * Lists the processor and file type identifiers, sorts file types into stylesheets, scripts and
 * templates, and checks by text alone that a relative path stays inside the project. The lists are
 * built once, at first use, and handed out by reference.
 */
#include "model/identifiers.h"

namespace mirevale::model {

const QStringList &profileProcessors()
{
    static const QStringList processors{
        QLatin1String(processor::Less),   QLatin1String(processor::Sass),
        QLatin1String(processor::Stylus), QLatin1String(processor::Jshint),
        QLatin1String(processor::Uglify), QLatin1String(processor::Coffee),
        QLatin1String(processor::Jinja),
    };
    return processors;
}

const QStringList &fileTypes()
{
    static const QStringList types{
        QLatin1String(filetype::Css),   QLatin1String(filetype::Less),
        QLatin1String(filetype::Sass),  QLatin1String(filetype::Stylus),
        QLatin1String(filetype::Js),    QLatin1String(filetype::Coffee),
        QLatin1String(filetype::Jinja),
    };
    return types;
}

bool isStylesheetType(const QString &fileType)
{
    return fileType == QLatin1String(filetype::Css) || fileType == QLatin1String(filetype::Less) ||
           fileType == QLatin1String(filetype::Sass) || fileType == QLatin1String(filetype::Stylus);
}

bool isScriptType(const QString &fileType)
{
    return fileType == QLatin1String(filetype::Js) || fileType == QLatin1String(filetype::Coffee);
}

bool isTemplateType(const QString &fileType)
{
    return fileType == QLatin1String(filetype::Jinja);
}

bool isInsideProjectPath(const QString &relativePath, bool requireClean)
{
    // A NUL would cut the path short where the system takes it.
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) ||
        relativePath.contains(QChar(0)))
        return false;
    // Lexical, like QDir::cleanPath, but without building the cleaned string: this runs for
    // every key and path of a settings file.
    qsizetype depth = 0;
    bool clean = true;
    const QStringView path(relativePath);
    qsizetype start = 0;
    // The bound includes path.size() so that a trailing "/" yields one last empty component: "a/"
    // passes the loose check but not the clean one.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView component = path.mid(start, end - start);
        if (component.isEmpty() || component == QLatin1String(".")) {
            clean = false;
        } else if (component == QLatin1String("..")) {
            clean = false;
            // Tested at each "..", not just at the end: "../a" would finish at depth 0 and
            // "../a/b" at 1, though both leave the project on the way.
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
        start = end + 1;
    }
    if (requireClean && !clean)
        return false;
    // Depth 0 is the project root itself, as for "." or "a/..", which names nothing inside it;
    // "a/../b" ends at 1 and passes.
    return depth > 0;
}

} // namespace mirevale::model

#include "model/identifiers.h"

#include <QDir>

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
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QString clean = QDir::cleanPath(relativePath);
    if (requireClean && clean != relativePath)
        return false;
    return clean != QLatin1String(".") && clean != QLatin1String("..") &&
           !clean.startsWith(QLatin1String("../"));
}

} // namespace mirevale::model

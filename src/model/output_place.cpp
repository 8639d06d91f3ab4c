#include "model/output_place.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/settings.h"

namespace mirevale::model {

namespace {

// Whether record, lying where source's output would go, is a source rather than an output.
bool isSourceRecord(const File &source, const File &record)
{
    const std::optional<QString> type = record.fileType();
    if (!type)
        return false;
    const std::optional<QString> chain = source.fileType();
    const bool css = *type == QLatin1String(filetype::Css);
    const bool js = *type == QLatin1String(filetype::Js);
    bool made = false;
    if (chain && isStylesheetType(*chain))
        made = css;
    else if (chain && isScriptType(*chain))
        made = js;
    else if (chain && isTemplateType(*chain))
        made = css || js;
    if (!made)
        return true;
    // A stylesheet processed as it is (PostCSS) writes no other stylesheet that is processed
    // itself: only one that is ignored, an output among them.
    if (chain == QLatin1String(filetype::Css) && !record.isIgnored())
        return true;
    // Writing a file that source imports would route its change back into this pass.
    return record.isImported() && source.recursiveImports().contains(record.path());
}

} // namespace

std::optional<QString> outputPlaceProblem(const File &source, const QString &path)
{
    if (path == Settings::settingsFileName())
        return QStringLiteral("is the project's settings file");
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component == QLatin1String(".git") || component == QLatin1String(".svn"))
            return QStringLiteral("lies inside the project's %1 folder").arg(component);
    }
    const Settings *settings = source.settings();
    if (!settings)
        return std::nullopt;
    const FilePtr listed = settings->fileAtPath(source.path());
    // Compares objects, not paths: a source that the settings do not hold under its own path is an
    // output record, which may be written in place.
    const bool derived = listed.get() != &source;
    if (path == source.path())
        return derived ? std::nullopt
                       : std::optional<QString>(QStringLiteral("is the source file itself"));
    const FilePtr record = settings->fileAtPath(path);
    if (record && record.get() != &source && isSourceRecord(source, *record))
        return QStringLiteral("is a source file of the project");
    return std::nullopt;
}

} // namespace mirevale::model

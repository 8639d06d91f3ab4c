/*
 * Builds the path from a bare name, so "add" means add.svg in the images folder below the resource
 * folder, and looks for it on disk at each call.
 */
#include "ui/common/images.h"

#include "model/application_id.h"
#include "processing/tools/tool_paths.h"

#include <QDir>
#include <QFileInfo>

namespace mirevale::ui {

QString Images::folder()
{
    return QDir(tools::ToolPaths::resourceFolder()).filePath(QStringLiteral("images"));
}

QIcon Images::icon(const QString &name, const QString &themeName)
{
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".svg"));
    if (QFileInfo::exists(path))
        return QIcon(path);
    // A missing file without a theme name gives a null icon.
    return themeName.isEmpty() ? QIcon() : QIcon::fromTheme(themeName);
}

QIcon Images::applicationIcon()
{
    return icon(QStringLiteral("mirevale"), QLatin1String(model::ApplicationId));
}

} // namespace mirevale::ui

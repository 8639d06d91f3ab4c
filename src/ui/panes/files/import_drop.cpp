/*
 * Turns dropped absolute paths into project-relative ones, judges them and works out the new order
 * of imports. Nothing is changed here: the caller stores the list that insert returns.
 */
#include "ui/panes/files/import_drop.h"

#include "model/settings.h"

namespace mirevale::ui {

QStringList ImportDrop::relativePaths(const model::File &file, const QStringList &absolutePaths)
{
    QStringList relative;
    const model::Settings *settings = file.settings();
    if (!settings)
        return relative;
    for (const QString &path : absolutePaths) {
        if (std::optional<QString> inside = settings->project().relativePath(path))
            relative.append(*inside);
    }
    return relative;
}

bool ImportDrop::validate(const model::File &file, const QStringList &absolutePaths, bool ontoRow)
{
    if (ontoRow)
        return false;
    const model::Settings *settings = file.settings();
    if (!settings)
        return false;
    for (const QString &path : relativePaths(file, absolutePaths)) {
        // Passed without asking canImport, so that rows can be reordered by dragging.
        if (file.imports().contains(path))
            continue;
        if (!file.canImport(settings->fileAtPath(path)))
            return false;
    }
    return true;
}

QStringList ImportDrop::insert(const QStringList &imports, const QStringList &dropped, int row)
{
    QStringList result;
    qsizetype at = -1;
    for (qsizetype i = 0; i < imports.size(); ++i) {
        // The anchor keeps its place among what stays; a moving anchor leaves none.
        if (i == row && !dropped.contains(imports.at(i)))
            at = result.size();
        if (!dropped.contains(imports.at(i)))
            result.append(imports.at(i));
    }
    // Dropping a above row 2 of a, b, c: c is the anchor, b and c stay, at is 1, and the result is
    // b, a, c.
    if (at < 0)
        at = result.size();
    for (const QString &path : dropped)
        result.insert(at++, path);
    return result;
}

} // namespace mirevale::ui

#pragma once

#include "model/file_record.h"

#include <QStringList>

namespace mirevale::ui {

// Dropping files on a script's list of imports.
class ImportDrop {
public:
    // Whether files dropped between rows may join the imports: each path inside the project
    // must be importable or already imported. Paths outside the project are left out, so a
    // drop of only those is accepted. A drop onto a row is always refused.
    static bool validate(const model::File &file, const QStringList &absolutePaths, bool ontoRow);

    // The imports after dropping `dropped` (project-relative, in drag order) above `row`
    // (at or past the end: after the last row). The import that stood at the row anchors the
    // insertion; dropped imports move rather than double, and when the anchor itself moves
    // they go to the end.
    static QStringList insert(const QStringList &imports, const QStringList &dropped, int row);

    // The project-relative paths of the dropped ones inside the project, in order.
    static QStringList relativePaths(const model::File &file, const QStringList &absolutePaths);
};

} // namespace mirevale::ui

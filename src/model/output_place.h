#pragma once

#include <QString>

#include <optional>

namespace mirevale::model {

class File;

// Why the output of source may not be the file at path (project-relative and cleaned), by
// name: the project's settings file, a place inside .git or .svn, the source itself, or
// another record that is a source rather than an output of source (a stylesheet, script or
// template the pass cannot make, or one whose change would route back into this pass).
// std::nullopt when it may be. A record that is not in its settings is the output record of
// a script's pass, which is written in place. The text completes "<path> ...".
std::optional<QString> outputPlaceProblem(const File &source, const QString &path);

} // namespace mirevale::model

#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {
class JinjaProfile;
}

namespace mirevale::processing {

// The renderer's arguments: the project folder, the template's project-relative path, and
// "--autoescape" when the profile asks for it.
QStringList jinjaArguments(const model::JinjaProfile &profile, const QString &projectPath,
                           const QString &templatePath);

} // namespace mirevale::processing

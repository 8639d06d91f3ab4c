#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {
class JinjaProfile;
}

namespace mirevale::processing {

// The renderer's arguments: "--autoescape" when the profile asks for it, then "--", the
// project folder and the template's project-relative path.
QStringList jinjaArguments(const model::JinjaProfile &profile, const QString &projectPath,
                           const QString &templatePath);

} // namespace mirevale::processing

#pragma once

#include <QIcon>
#include <QString>

namespace mirevale::ui {

// The images of resources/images (SVG), falling back to the desktop theme's icon.
class Images {
public:
    static QString folder();
    static QIcon icon(const QString &name, const QString &themeName = {});
    static QIcon applicationIcon();
};

} // namespace mirevale::ui

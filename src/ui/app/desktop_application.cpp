#include "ui/app/desktop_application.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

namespace mirevale::ui {

int runDesktopApplication(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream(stderr) << "mirevale: the desktop application is not built yet; "
                           "run `mirevale help` for the commands\n";
    return 2;
}

} // namespace mirevale::ui

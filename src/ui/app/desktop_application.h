#pragma once

namespace mirevale::ui {

// Runs the desktop application until it quits; the exit status.
int runDesktopApplication(int &argc, char **argv);

} // namespace mirevale::ui

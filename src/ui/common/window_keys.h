#pragma once

class QWidget;

namespace mirevale::ui {

// Escape and Ctrl+W close the window, as they close every secondary window of the desktop.
void addCloseKeys(QWidget *window);

} // namespace mirevale::ui

#pragma once

#include <QString>

namespace mirevale::shell {

// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus). False when no file manager offers that; the windows then open the folder.
bool revealInFileManager(const QString &path);

} // namespace mirevale::shell

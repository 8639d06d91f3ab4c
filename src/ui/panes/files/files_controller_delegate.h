#pragma once

#include "model/settings_transaction.h"

namespace mirevale::ui {

// How the file inspectors reach the Files pane.
class FilesControllerDelegate {
public:
    virtual ~FilesControllerDelegate() = default;
    // A record was changed: the list redraws its rows, or is rebuilt when ignored files are
    // hidden.
    virtual void refreshFiles() = 0;
    // Applies the edit to the shown settings at once and, when it changed something, writes
    // it through the project's settings editor; returns what the edit returned.
    virtual bool writeSettings(const model::SettingsEdit &edit) = 0;
};

} // namespace mirevale::ui

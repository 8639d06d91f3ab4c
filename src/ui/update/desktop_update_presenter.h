#pragma once

#include "shell/update_manager.h"

#include "ui/update/update_window_controller.h"

#include <QPointer>

namespace mirevale::ui {

// The update checker's answers as alerts and the update window.
class DesktopUpdatePresenter : public shell::UpdatePresenter {
public:
    void showCheckError() override;
    void showUpToDate() override;
    void showUpdate(const shell::UpdateFeed &feed) override;
    void showNoFeed() override;

    // The update window last shown, while it is open.
    UpdateWindowController *updateWindowController() const { return m_window; }

private:
    QPointer<UpdateWindowController> m_window;
};

} // namespace mirevale::ui

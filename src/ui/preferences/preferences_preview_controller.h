#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class PreferencesPreviewController;
}

namespace mirevale::ui {

// The Preview pane: where the projects' preview servers listen ("previewHost", an address),
// the first port a project without one is given ("previewPort"), whether `mirevale serve`
// opens the browser ("previewOpenBrowser") and whether a page whose render failed shows the
// failure ("previewShowErrors"). Each control shows the stored value and stores a change at
// once; an address that is none is shown as such and not stored.
class PreferencesPreviewController : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesPreviewController(QWidget *parent = nullptr);
    ~PreferencesPreviewController() override;

private:
    std::unique_ptr<Ui::PreferencesPreviewController> m_ui;
};

} // namespace mirevale::ui

#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class PreferencesGeneralController;
}

namespace mirevale::ui {

// The General pane: the two check boxes bound to "showNotifications" and "showLogs". Each
// shows the stored value and stores a change at once.
class PreferencesGeneralController : public QWidget {
    Q_OBJECT
public:
    // Whether the desktop offers notifications; the session bus's service by default.
    using Availability = std::function<bool()>;

    explicit PreferencesGeneralController(QWidget *parent = nullptr);
    ~PreferencesGeneralController() override;

    // Tests: the next panes made see this availability (an empty function restores the
    // desktop's).
    static void setNotificationsAvailability(Availability availability);

private:
    std::unique_ptr<Ui::PreferencesGeneralController> m_ui;
};

} // namespace mirevale::ui

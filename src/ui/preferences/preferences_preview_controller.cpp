/*
 * Loads the preview server settings into their controls and writes changes back at once. The host
 * takes a detour: it is trimmed and parsed when editing ends, and only a valid address is stored,
 * while a bad one shows the problem line and leaves the stored host as it was. Port and check
 * boxes store whatever the control reports.
 */
#include "ui/preferences/preferences_preview_controller.h"

#include "model/user_defaults.h"
#include "shell/preview_manager.h"
#include "ui_preferences_preview_controller.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

namespace mirevale::ui {

namespace {

using model::UserDefaults;

void store(const char *key, const QVariant &value)
{
    UserDefaults defaults;
    defaults.setValue(QLatin1String(key), value);
    defaults.sync();
}

// The key is kept as a bare pointer and must stay valid as long as the box, which holds for the
// UserDefaults constants.
void bind(QCheckBox *box, const char *key)
{
    box->setChecked(UserDefaults().boolValue(QLatin1String(key)));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { store(key, on); });
}

} // namespace

PreferencesPreviewController::PreferencesPreviewController(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PreferencesPreviewController>())
{
    m_ui->setupUi(this);
    const UserDefaults defaults;
    m_ui->txtPreviewHost->setText(defaults.stringValue(QLatin1String(UserDefaults::PreviewHost)));
    m_ui->txtPreviewHostProblem->setVisible(false);
    connect(m_ui->txtPreviewHost, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_ui->txtPreviewHost->text().trimmed();
        QHostAddress address;
        // Only the verdict matters here; the parsed address is not used further.
        const bool valid = shell::PreviewManager::parseHost(text, &address);
        m_ui->txtPreviewHostProblem->setText(
            valid ? QString()
                  : QStringLiteral("Not an IP address: 127.0.0.1 for this computer, 0.0.0.0 "
                                   "for every network."));
        m_ui->txtPreviewHostProblem->setVisible(!valid);
        if (valid)
            store(UserDefaults::PreviewHost, text);
    });
    // Set before connecting, so loading the port does not store it.
    m_ui->txtPreviewPort->setValue(defaults.intValue(QLatin1String(UserDefaults::PreviewPort)));
    connect(m_ui->txtPreviewPort, &QSpinBox::valueChanged, this,
            [](int port) { store(UserDefaults::PreviewPort, port); });
    bind(m_ui->btnPreviewOpenBrowser, UserDefaults::PreviewOpenBrowser);
    bind(m_ui->btnPreviewShowErrors, UserDefaults::PreviewShowErrors);
}

PreferencesPreviewController::~PreferencesPreviewController() = default;

} // namespace mirevale::ui

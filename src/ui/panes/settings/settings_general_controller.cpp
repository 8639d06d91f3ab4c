/*
 * Fills the ignored-paths field and the indentation box from the current settings, then turns each
 * finished edit into a function passed to the settings writer. That function compares the new
 * value with the settings it is given and returns false when nothing differs. The slots read the
 * controls themselves, so commitEditing() can call the text one without a signal.
 */
#include "ui/panes/settings/settings_general_controller.h"

#include "ui_settings_general_controller.h"

namespace mirevale::ui {

SettingsGeneralController::SettingsGeneralController(const SettingsPageContext &context,
                                                     QWidget *parent)
    : SettingsPage(context, parent)
    , m_ui(std::make_unique<Ui::SettingsGeneralController>())
{
    m_ui->setupUi(this);
    m_ui->txtIgnored->setText(settings().ignoredPaths().value_or(QString()));

    const unsigned current = settings().javascriptIndentation();
    for (unsigned width = 1; width <= MaxOfferedIndentation; ++width)
        m_ui->btnIndentation->addItem(
            width == 1 ? QStringLiteral("1 space") : QStringLiteral("%1 spaces").arg(width), width);
    // A stored width outside 1 to 8, such as 12, gets its own entry; without it findData() below
    // would return -1 and the box would show no choice.
    if (current == 0 || current > MaxOfferedIndentation)
        m_ui->btnIndentation->addItem(QStringLiteral("%1 spaces").arg(current), current);
    m_ui->btnIndentation->setCurrentIndex(m_ui->btnIndentation->findData(current));

    connect(m_ui->txtIgnored, &QLineEdit::editingFinished, this,
            &SettingsGeneralController::controlTextDidEndEditing);
    connect(m_ui->btnIndentation, &QComboBox::activated, this,
            &SettingsGeneralController::javascriptIndentationChanged);
}

SettingsGeneralController::~SettingsGeneralController()
{
    // A focused field that goes away must not call back into a page being destroyed.
    m_ui->txtIgnored->disconnect(this);
}

void SettingsGeneralController::controlTextDidEndEditing()
{
    const QString text = m_ui->txtIgnored->text();
    const std::optional<QString> paths =
        text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Unset and empty paths compare as equal, so leaving an empty field empty reports no change,
    // while clearing a filled one stores "unset" instead of an empty string.
    writer().change([paths](model::Settings &settings) {
        if (settings.ignoredPaths().value_or(QString()) == paths.value_or(QString()))
            return false;
        settings.setIgnoredPaths(paths);
        return true;
    });
}

void SettingsGeneralController::javascriptIndentationChanged()
{
    const unsigned width = m_ui->btnIndentation->currentData().toUInt();
    writer().change([width](model::Settings &settings) {
        if (settings.javascriptIndentation() == width)
            return false;
        settings.setJavascriptIndentation(width);
        return true;
    });
}

} // namespace mirevale::ui

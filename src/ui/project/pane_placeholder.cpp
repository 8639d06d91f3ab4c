/*
 * Fills a widget with a centred column of three labels: the folder in bold, a notice naming the
 * pane, and the path of the settings file. The first two are fixed at construction, while the
 * third stays empty until updateWithSettings() is called and is rewritten by each later call.
 */
#include "ui/project/pane_placeholder.h"

#include "model/settings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirevale::ui {

PanePlaceholder::PanePlaceholder(const QString &paneName, const QString &folder, QWidget *parent)
    : QWidget(parent)
    , m_settingsFile(new QLabel(this))
{
    setAccessibleName(paneName);
    auto *layout = new QVBoxLayout(this);
    // This stretch and the one after the labels share the spare height, which keeps the text in
    // the vertical middle at any window size.
    layout->addStretch();
    auto *title = new QLabel(folder, this);
    title->setObjectName(QStringLiteral("txtFolder"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAccessibleName(folder);
    auto *text = new QLabel(
        QStringLiteral("The %1 pane is not part of this version of Mirevale.").arg(paneName), this);
    text->setObjectName(QStringLiteral("txtNotice"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAccessibleName(text->text());
    m_settingsFile->setObjectName(QStringLiteral("txtSettingsFile"));
    m_settingsFile->setAlignment(Qt::AlignCenter);
    m_settingsFile->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(m_settingsFile);
    layout->addStretch();
}

void PanePlaceholder::updateWithSettings(const model::SettingsPtr &settings)
{
    m_settings = settings;
    // Null settings blank both the line and its accessible name, so no earlier path lingers.
    const QString text =
        settings ? QStringLiteral("Settings file: %1").arg(settings->settingsUrl()) : QString();
    m_settingsFile->setText(text);
    m_settingsFile->setAccessibleName(text);
}

} // namespace mirevale::ui

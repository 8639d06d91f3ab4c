#pragma once

#include "model/settings.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace mirevale::ui {

// Stands in the project window for a pane that is not part of this version: it shows the
// project folder and says so, and pretends nothing more.
class PanePlaceholder : public QWidget {
    Q_OBJECT
public:
    PanePlaceholder(const QString &paneName, const QString &folder, QWidget *parent = nullptr);

    void updateWithSettings(const model::SettingsPtr &settings);
    const model::SettingsPtr &settings() const { return m_settings; }

private:
    QLabel *m_settingsFile;
    model::SettingsPtr m_settings;
};

} // namespace mirevale::ui

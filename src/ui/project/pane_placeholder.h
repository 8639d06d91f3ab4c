#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace mirevale::model {
class Settings;
}

namespace mirevale::ui {

// Stands in the project window for a pane that is not part of this version: it shows the
// project folder and says so, and pretends nothing more.
class PanePlaceholder : public QWidget {
    Q_OBJECT
public:
    PanePlaceholder(const QString &paneName, const QString &folder, QWidget *parent = nullptr);

    void updateWithSettings(const std::shared_ptr<model::Settings> &settings);
    const std::shared_ptr<model::Settings> &settings() const { return m_settings; }

private:
    QLabel *m_settingsFile;
    std::shared_ptr<model::Settings> m_settings;
};

} // namespace mirevale::ui

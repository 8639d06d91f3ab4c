#pragma once

#include "model/project.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class SettingsImportWindowController;
}

namespace mirevale::shell {
class SettingsWriter;
}

namespace mirevale::ui {

// The sheet that copies every profile of one processor from another project into this one,
// each under a new id (so an import never replaces a profile). The projects are the ones
// given when it is made; a project registered later is not offered until the page is made
// again.
class SettingsImportWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr char LabelFormat[] = "Import %1 profiles from project :";
    static constexpr char PrefixFormat[] = "[%1] %2";

    SettingsImportWindowController(shell::SettingsWriter &writer, const QString &processor,
                                   QList<model::ProjectHandle> projects, QWidget *parent);
    ~SettingsImportWindowController() override;

    const QList<model::ProjectHandle> &projects() const { return m_projects; }

    // Shows the sheet; under test the answer queued in SettingsSheets is given at once.
    void beginSheet();
    void save();
    void cancel();

Q_SIGNALS:
    // The sheet ended, saved or not.
    void sheetEnded();

protected:
    void reject() override { cancel(); }

private:
    void endSheet();

    std::unique_ptr<Ui::SettingsImportWindowController> m_ui;
    shell::SettingsWriter &m_writer;
    QString m_processor;
    QList<model::ProjectHandle> m_projects;
};

} // namespace mirevale::ui

#pragma once

#include "model/project.h"
#include "model/settings.h"
#include "shell/settings_writer.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace mirevale::ui {

// What every page of the Settings pane is made with.
struct SettingsPageContext {
    shell::SettingsWriter *writer = nullptr;
    // The other projects of the store, sorted by name: where profiles can be imported from.
    std::function<QList<model::ProjectHandle>()> otherProjects;
    // Processor -> the profile last chosen on its page, so that a page made again (after a
    // reload) shows the same profile.
    std::shared_ptr<QHash<QString, QString>> chosenProfiles;
};

// A page of the Settings pane. It edits the writer's current settings, which the pane
// replaces by making the page anew.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(const SettingsPageContext &context, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_context(context)
    {}

    const SettingsPageContext &context() const { return m_context; }
    shell::SettingsWriter &writer() const { return *m_context.writer; }
    model::Settings &settings() const { return *m_context.writer->settings(); }

    // Writes what is typed but not yet written (a text field still being edited), before the
    // page goes away or its settings are replaced.
    virtual void commitEditing() {}

private:
    SettingsPageContext m_context;
};

} // namespace mirevale::ui

#pragma once

#include "model/settings.h"
#include "model/settings_transaction.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

namespace mirevale::shell {

class SettingsEditor;

// How a window changes the project's settings (the Settings pane, the Files pane). An edit is
// applied at once to the settings the window shows (so every pane sees it) and then, through the
// project's settings editor, to the freshest file under its lock. Edits must be idempotent values
// captured at the time of the user's action: they may be applied again to settings read later.
//
// Two races are closed here. Settings the window reloads while edits are still on their way
// to the file get those edits again (setSettings). And when the file, as the editor last read
// it, holds what another writer put there meanwhile (another installation's write, followed
// at once by ours, which the window does not reload as it carries our id), settingsReplaced
// hands those fresher settings to the window: once the last edit is written, and only when
// the window did not take other settings since it was sent (those may be newer still).
class SettingsWriter : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const model::SettingsEditResult &)>;

    explicit SettingsWriter(SettingsEditor &editor, QObject *parent = nullptr);

    const model::SettingsPtr &settings() const { return m_settings; }
    // The settings shown from now on; edits not yet written are applied to them.
    void setSettings(model::SettingsPtr settings);

    // Applies the edit to the shown settings; when that changed something, writes it.
    // Returns whether it changed something. `done` runs on the main thread once the file was
    // written (or refused), unless `context` is gone by then.
    bool change(const model::SettingsEdit &edit, QObject *context = nullptr, Done done = {});
    // Same, but writes even when the shown settings already hold the change (a text kept in
    // them at each keystroke and written when its editing ends).
    void commit(const model::SettingsEdit &edit, QObject *context = nullptr, Done done = {});

    // Edits of this writer not yet written.
    int pendingEdits() const { return int(m_pending.size()); }

    // The values the Settings pane shows (ignored paths, indentation, flows, profiles): what
    // settingsReplaced compares.
    static QJsonObject paneState(const model::Settings &settings);

Q_SIGNALS:
    // The file holds values that the shown settings lack; the window takes these settings.
    void settingsReplaced(const mirevale::model::SettingsPtr &settings);
    // An edit could not be written; `problem` says why.
    void writeFailed(const QString &problem);

private:
    void send(const model::SettingsEdit &edit, QObject *context, Done done);
    void edited(const model::SettingsEditResult &result, quint64 generation);
    void adoptIfNewer(const model::SettingsEditResult &result);

    SettingsEditor &m_editor;
    model::SettingsPtr m_settings;
    std::deque<model::SettingsEdit> m_pending;
    quint64 m_generation = 0; // raised by every setSettings()
};

} // namespace mirevale::shell

/*
 * Applies each edit twice: at once to the settings shown, then through the editor to the file.
 * Edits on their way wait in m_pending, which setSettings() replays onto newly loaded settings and
 * the editor's callback shortens from the front. The callback also reports failed writes and,
 * after the last edit, offers the file's settings to the window if their pane values differ.
 */
#include "shell/settings_writer.h"

#include "shell/settings_editor.h"

#include <QJsonArray>
#include <QJsonObject>

namespace mirevale::shell {

SettingsWriter::SettingsWriter(shell::SettingsEditor &editor, QObject *parent)
    : QObject(parent)
    , m_editor(editor)
{}

void SettingsWriter::setSettings(model::SettingsPtr settings)
{
    m_settings = std::move(settings);
    ++m_generation;
    if (!m_settings)
        return;
    // Replayed in the order they were made, so that of two edits to one value the later wins here
    // as well.
    for (const model::SettingsEdit &edit : m_pending)
        edit(*m_settings);
}

bool SettingsWriter::change(const model::SettingsEdit &edit, QObject *context, Done done)
{
    // When this returns false nothing is sent, so `done` is not called either.
    if (!m_settings || !edit(*m_settings))
        return false;
    send(edit, context, std::move(done));
    return true;
}

void SettingsWriter::commit(const model::SettingsEdit &edit, QObject *context, Done done)
{
    if (!m_settings)
        return;
    edit(*m_settings);
    send(edit, context, std::move(done));
}

void SettingsWriter::send(const model::SettingsEdit &edit, QObject *context, Done done)
{
    m_pending.push_back(edit);
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The writer itself is the context, not the caller's object: the entry in m_pending must go
    // even when the caller is gone, so the caller's guard is checked inside. Taking the front
    // entry relies on results arriving in the order of sending.
    m_editor.edit(edit, this,
                  [this, guard, hasContext, generation = m_generation,
                   done = std::move(done)](const auto &result) {
                      m_pending.pop_front();
                      edited(result, generation);
                      if (done && (!hasContext || guard))
                          done(result);
                  });
}

void SettingsWriter::edited(const model::SettingsEditResult &result, quint64 generation)
{
    if (result.changed && !result.written && !result.problem.isEmpty())
        Q_EMIT writeFailed(result.problem);
    // Only once every edit asked for is in the file can its content stand for the window's;
    // and settings the window read after the edit was sent may be newer than what it found.
    if (m_pending.empty() && generation == m_generation)
        adoptIfNewer(result);
}

void SettingsWriter::adoptIfNewer(const model::SettingsEditResult &result)
{
    // The editor may be shared, so its count also covers edits that are not this writer's, such as
    // a rescan; while one is pending, this result may soon be outdated.
    if (m_editor.pendingEdits() > 0 || !result.settings || result.settings->isBroken() ||
        !m_settings || result.settings == m_settings)
        return;
    // Compares values, not objects, so a difference outside paneState() does not replace the shown
    // settings. A value newly shown in the pane has to be added there to be noticed.
    if (paneState(*result.settings) != paneState(*m_settings))
        Q_EMIT settingsReplaced(result.settings);
}

QJsonObject SettingsWriter::paneState(const model::Settings &settings)
{
    QJsonObject state;
    state.insert(QStringLiteral("ignored"), settings.ignoredPaths().value_or(QString()));
    state.insert(QStringLiteral("javascriptIndentation"), qint64(settings.javascriptIndentation()));
    state.insert(QStringLiteral("flows"), model::Settings::flowsToJson(settings.flows()));
    state.insert(QStringLiteral("profiles"), model::Settings::profilesToJson(settings.profiles()));
    return state;
}

} // namespace mirevale::shell

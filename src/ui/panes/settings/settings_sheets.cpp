/*
 * Keeps process-wide queues of prepared answers and a log of what the sheets showed, so that they
 * can run without a user. Answers are queued after setTesting(), which empties both queues and the
 * log whichever value it gets. A sheet then records itself and takes the oldest answer of its
 * kind.
 */
#include "ui/panes/settings/settings_sheets.h"

namespace mirevale::ui {

namespace {
bool s_testing = false;
QList<std::optional<QString>> s_names;
QList<std::optional<SettingsSheets::ImportAnswer>> s_imports;
QList<SettingsSheets::Shown> s_shown;
} // namespace

bool SettingsSheets::isTesting()
{
    return s_testing;
}

void SettingsSheets::setTesting(bool testing)
{
    s_testing = testing;
    s_names.clear();
    s_imports.clear();
    s_shown.clear();
}

void SettingsSheets::answerNameNext(const std::optional<QString> &name)
{
    s_names.append(name);
}

void SettingsSheets::answerImportNext(const std::optional<ImportAnswer> &answer)
{
    s_imports.append(answer);
}

QList<SettingsSheets::Shown> SettingsSheets::takeShown()
{
    // Taking the log empties it: the next call returns only what was shown since.
    return std::exchange(s_shown, {});
}

std::optional<QString> SettingsSheets::takeNameAnswer()
{
    // An empty queue and a queued std::nullopt give the same result.
    return s_names.isEmpty() ? std::nullopt : s_names.takeFirst();
}

std::optional<SettingsSheets::ImportAnswer> SettingsSheets::takeImportAnswer()
{
    return s_imports.isEmpty() ? std::nullopt : s_imports.takeFirst();
}

void SettingsSheets::recordShown(const Shown &shown)
{
    s_shown.append(shown);
}

} // namespace mirevale::ui

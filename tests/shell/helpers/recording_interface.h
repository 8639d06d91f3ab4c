/*
 * Stands in for the application's windows. A test sets the answer fields before it runs an
 * AppDelegate with this object, then reads the counters and stored values from the other fields.
 */
#pragma once

#include "shell/user_interface.h"

#include <QList>
#include <QStringList>

namespace mirevale::shell::testing {

// Windows that remember what they were asked and give the answers a test sets.
class RecordingInterface : public UserInterface {
public:
    bool presentError(const store::StoreError &error) override
    {
        errors.append(error);
        return errorDealtWith;
    }
    bool commitEditing() override { return commitSucceeds; }
    bool confirmQuitAfterFailedSave() override
    {
        ++quitQuestions;
        return quitAnyway;
    }
    void selectItem(store::ManagedObject *item) override { selected = item; }
    void beginProgress() override { ++progress; }
    void endProgress() override { --progress; }
    void beep() override { ++beeps; }
    void closeProjectWindows(const QList<store::Project *> &projects) override
    {
        // Counts projects, not calls: one call with three projects adds 3.
        closed += projects.size();
    }
    void updateProjectWindowTitles() override { ++titleUpdates; }

    QList<store::StoreError> errors;
    // The defaults describe windows that accept pending edits, leave errors unhandled and agree to
    // quit.
    bool errorDealtWith = false;
    bool commitSucceeds = true;
    bool quitAnyway = true;
    int quitQuestions = 0;
    store::ManagedObject *selected = nullptr;
    // Back at 0 once each beginProgress() has had its endProgress().
    int progress = 0;
    int beeps = 0;
    qsizetype closed = 0;
    int titleUpdates = 0;
};

} // namespace mirevale::shell::testing

#pragma once

#include "store/store_error.h"

#include <QList>
#include <QString>
#include <QTextStream>

namespace mirevale::store {
class Group;
class ManagedObject;
class Project;
} // namespace mirevale::store

namespace mirevale::shell {

// What the core asks of the windows. The defaults answer as if there were none: errors go to
// the log, nothing is selected or shown, and pending edits always commit.
class UserInterface : public store::ErrorPresenter {
public:
    // Logs the error; answers false (not dealt with).
    bool presentError(const store::StoreError &error) override;
    // Pushes pending edits of bound controls; false when a control refuses.
    virtual bool commitEditing() { return true; }
    // After a failed save at quit: true for "Quit anyway", false for "Cancel".
    virtual bool confirmQuitAfterFailedSave() { return true; }

    // The project list.
    virtual void refreshList() {}
    virtual void selectItem(store::ManagedObject *item) { (void)item; }
    virtual void beginEditingName(store::Group *group) { (void)group; }
    virtual void beginProgress() {}
    virtual void endProgress() {}
    virtual void beep() {}

    // Project windows.
    virtual void closeProjectWindows(const QList<store::Project *> &projects) { (void)projects; }
    virtual void updateProjectWindowTitles() {}
};

// The command line: errors are printed on the given stream.
class ConsoleInterface : public UserInterface {
public:
    explicit ConsoleInterface(QTextStream &err)
        : m_err(err)
    {}
    bool presentError(const store::StoreError &error) override;

private:
    QTextStream &m_err;
};

} // namespace mirevale::shell

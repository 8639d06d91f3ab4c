#pragma once

#include "model/project.h"
#include "model/settings.h"
#include "model/settings_transaction.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

namespace mirevale::processing {
class TaskPool;
}

namespace mirevale::shell {

// The one way to change a project's settings file, for the windows, the command line and
// the background rescan alike. An edit is a function applied to the freshest settings, read
// under the file's lock on the thread pool; the result (those settings, the edit applied) is
// handed back on the main thread. A rescan that read before an edit never undoes it, and a
// hand edit made meanwhile survives (see model::SettingsTransaction).
//
// One editor per project (AppDelegate::settingsEditor): its edits run one at a time, in the
// order they were asked for. A window typically does
//
//   editor.edit([path, output](model::Settings &settings) {
//       const model::FilePtr file = settings.fileAtPath(path);
//       if (!file)
//           return false;
//       file->setOutputPath(output);
//       file->setOutputUserPath(output);
//       return true;
//   }, this, [this](const shell::SettingsEditor::Result &result) {
//       replaceSettings(result.settings);   // the records of the old ones stay safe to hold
//   });
//
// Main thread, except apply(), which any thread may call.
class SettingsEditor : public QObject {
    Q_OBJECT
public:
    using Edit = model::SettingsEdit;
    using Result = model::SettingsEditResult;
    using Done = std::function<void(const Result &)>;
    // Edits from a user (windows, the command line) carry this installation's id; a rescan
    // writes as the zero-id background writer, so that windows reload.
    enum class Writer { User, Rescan };

    // Edits run on `pool` (the application's; the shared global pool when nullptr). They are
    // short and run to the end even once the pool is cancelled, so quitting loses none.
    explicit SettingsEditor(model::ProjectHandle project, processing::TaskPool *pool = nullptr,
                            QObject *parent = nullptr);
    ~SettingsEditor() override;

    const model::ProjectHandle &project() const { return m_project; }
    // Edits asked for from now on go to this folder and name (after a rename).
    void setProject(model::ProjectHandle project) { m_project = std::move(project); }

    // Queues the edit and returns at once. The edit runs on a pool thread, so it captures
    // values (paths, the new choice), never a window's objects or records. `done` runs on the
    // main thread once it is applied, unless `context` is gone by then (a closed window gets
    // no late call). Edits not yet started when the editor is destroyed are dropped.
    void edit(Edit edit, QObject *context = nullptr, Done done = {}, Writer writer = Writer::User);
    // Edits queued or running.
    int pendingEdits() const { return int(m_queue.size()) + (m_running ? 1 : 0); }

    // The edit applied at once on the calling thread (background tasks, the command line).
    static Result apply(const model::ProjectHandle &project, const Edit &edit,
                        Writer writer = Writer::User);
    // The rescan as an edit: the folder scanned, the records updated, always written.
    static bool rescan(model::Settings &settings);

Q_SIGNALS:
    // After every edit, on the main thread, before its `done`.
    void edited(const mirevale::shell::SettingsEditor::Result &result);

private:
    struct Job {
        Edit edit;
        Writer writer;
        QPointer<QObject> context;
        bool hasContext;
        Done done;
    };
    void startNext();
    void finished(const Result &result);

    model::ProjectHandle m_project;
    processing::TaskPool *m_pool;
    std::deque<Job> m_queue;
    std::unique_ptr<Job> m_running;
};

} // namespace mirevale::shell

#pragma once

#include "model/project.h"
#include "model/settings.h"

#include <QString>

#include <functional>

namespace mirevale::model {

// Changes the settings in place; returns false when there is nothing to write. Applied to
// settings read fresh from the file, never to a copy held elsewhere, so it must find what it
// changes there (by path) rather than bring records along. Must not take the SettingsLock.
using SettingsEdit = std::function<bool(Settings &settings)>;

struct SettingsEditResult {
    SettingsPtr settings; // as they stand afterwards: the freshest file, the edit applied
    bool changed = false; // the edit asked for a write
    bool written = false; // the file was replaced
    QString problem;      // why a change was not written; empty otherwise
    bool gaveWay = false; // not written because the file kept changing under the edit
};

// The read-change-write of one settings file that every writer goes through. Holds the
// file's SettingsLock throughout, which keeps out the other writers of this application.
// Writers that take no lock (a text editor saving the file, often by renaming a new file
// over it) are caught by comparing the file, just before it is replaced, with what was read:
// when it changed meanwhile, the edit is applied again to the newer file, so that both edits
// survive; after MaxAttempts the newer file is left as it is. Blocks; any thread.
class SettingsTransaction {
public:
    static constexpr int MaxAttempts = 5;

    // Written as the zero-id writer when `external` (a background rescan), else as this
    // installation.
    static SettingsEditResult apply(const ProjectHandle &project, const SettingsEdit &edit,
                                    bool external);
};

} // namespace mirevale::model

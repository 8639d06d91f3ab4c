#pragma once

#include <QString>

namespace mirevale::store {

// An error the user may have to see, in the shape the windows present it.
struct StoreError {
    QString domain;
    int code = 0;
    QString description;   // the message
    QString failureReason; // the informative text, may be empty

    bool isNull() const { return domain.isEmpty() && code == 0 && description.isEmpty(); }
    // "description" or "description failureReason" on one line, for logs and the command line.
    QString text() const;
};

// Domains and codes of the errors the store and the shell raise themselves.
inline constexpr char AppErrorDomain[] = "YOUR_ERROR_DOMAIN";
inline constexpr char StoreErrorDomain[] = "MirevaleStoreErrorDomain";
inline constexpr char FileErrorDomain[] = "MirevaleFileErrorDomain";
enum StoreErrorCode {
    ExpectedFolderFoundFile = 101,
    FailedToInitializeStore = 9999,
    FileReadUnknown = 256,
    FileReadNoSuchFile = 260,
    FileWriteUnknown = 512,
    StoreOpenFailed = 134000, // the file is not a store of ours, or unreadable
    StoreIncompatibleVersion = 134100,
    StoreMigrationFailed = 134110,
    StoreSaveFailed = 134030,
    StoreFetchFailed = 134060,
};

// Shows an error to the user. Answers true when the error was dealt with; quitting after a
// failed save relies on that answer.
class ErrorPresenter {
public:
    virtual ~ErrorPresenter() = default;
    virtual bool presentError(const StoreError &error) = 0;
};

} // namespace mirevale::store

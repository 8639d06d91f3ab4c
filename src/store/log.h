#pragma once

#include "store/managed_object.h"
#include "store/store_error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace mirevale::store {

class ManagedObjectContext;
class Project;

// 8-bit red, green and blue components; alpha is always 1.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// One outcome of one processor on one file of one project (entity "Log").
class Log : public ManagedObject {
public:
    static constexpr char EntityName[] = "Log";

    // std::nullopt when never set (a record is inserted without one).
    std::optional<int> severity() const;
    void setSeverity(int severity);
    QString processor() const;
    void setProcessor(const QString &processor);
    QString path() const;
    void setPath(const QString &path);
    // A null QString when absent.
    QString message() const;
    void setMessage(const QString &message);
    QDateTime date() const;
    void setDate(const QDateTime &date);

    Project *project() const;
    void setProject(const Project *project);

    // Display name of the record's processor; a null QString for an unknown one.
    QString processorString() const;
    Rgb backgroundColor() const;
    Rgb textColor() const;

    // Identifier to display name ("uglify" gives "UglifyJS"); a null QString when unknown.
    static QString processorString(const QString &processor);
    // "✔", "⚠", "✘" and "Success", "Warning", "Error" for 0, 1, 2; null QStrings otherwise.
    static QString severitySymbol(int severity);
    static QString severityString(int severity);
    // "%@ %@" with the symbol and the display name: "✔ Less".
    static QString messageForProcessorAndSeverity(const QString &processor, int severity);
    // Colours for a severity; 2 and 1 have their own, everything else (absent too) success's.
    static Rgb backgroundColorForSeverity(std::optional<int> severity);
    static Rgb textColorForSeverity(std::optional<int> severity);

    // The records of one run's key, as the processing frame replaces them; `project` must
    // belong to `context`.
    static QList<Log *> logsFor(ManagedObjectContext &context, const Project *project,
                                const QString &path, const QString &processor);
    // Every record of a project, newest first, as the log list shows them.
    static QList<Log *> logsForProject(ManagedObjectContext &context, const Project *project);
    // Only the keys of those records, in that order; read their values a page at a time with
    // ManagedObjectContext::valuesForKeys(EntityName, …).
    static QList<qint64> keysForProject(ManagedObjectContext &context, const Project *project,
                                        StoreError *error = nullptr);

protected:
    void awakeFromInsert() override;
};

} // namespace mirevale::store

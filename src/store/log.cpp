/*
 * Gives typed access to one log record, whose values are kept under string keys in the managed
 * object. Severity and processor are stored raw and turned into symbols, names and colours only
 * when asked for, by static functions that also work without a record. The fetches at the end find
 * a project's records in a given context, as objects or as keys.
 */
#include "store/log.h"

#include "model/processor_registry.h"

#include "store/managed_object_context.h"
#include "store/project_record.h"

namespace mirevale::store {

std::optional<int> Log::severity() const
{
    const QVariant stored = value(QStringLiteral("severity"));
    // A missing severity stays distinct from 0, which means success; converting the invalid value
    // would merge the two.
    if (!stored.isValid())
        return std::nullopt;
    return int(stored.toLongLong());
}

void Log::setSeverity(int severity)
{
    // Widened to 64 bits to match the toLongLong() in severity().
    setValue(QStringLiteral("severity"), qint64(severity));
}

QString Log::processor() const
{
    return value(QStringLiteral("processor")).toString();
}

void Log::setProcessor(const QString &processor)
{
    setValue(QStringLiteral("processor"), processor);
}

QString Log::path() const
{
    return value(QStringLiteral("path")).toString();
}

void Log::setPath(const QString &path)
{
    setValue(QStringLiteral("path"), path);
}

QString Log::message() const
{
    const QVariant stored = value(QStringLiteral("message"));
    return stored.isValid() ? stored.toString() : QString();
}

void Log::setMessage(const QString &message)
{
    setValue(QStringLiteral("message"), message);
}

QDateTime Log::date() const
{
    return value(QStringLiteral("date")).toDateTime();
}

void Log::setDate(const QDateTime &date)
{
    setValue(QStringLiteral("date"), date);
}

Project *Log::project() const
{
    return related<Project>(QStringLiteral("project"));
}

void Log::setProject(const Project *project)
{
    setRelatedObject(QStringLiteral("project"), project);
}

QString Log::processorString() const
{
    return processorString(processor());
}

Rgb Log::backgroundColor() const
{
    return backgroundColorForSeverity(severity());
}

Rgb Log::textColor() const
{
    return textColorForSeverity(severity());
}

// An identifier the registry does not know gives an empty string, so callers need no null check of
// their own.
QString Log::processorString(const QString &processor)
{
    const model::ProcessorKind *kind = model::processorKind(processor);
    return kind ? kind->logName : QString();
}

// Only 0, 1 and 2 have a symbol, the same range as severityString(); other values give a null
// string.
QString Log::severitySymbol(int severity)
{
    switch (severity) {
    case 0:
        return QStringLiteral("\u2714");
    case 1:
        return QStringLiteral("\u26A0");
    case 2:
        return QStringLiteral("\u2718");
    default:
        return {};
    }
}

QString Log::severityString(int severity)
{
    switch (severity) {
    case 0:
        return QStringLiteral("Success");
    case 1:
        return QStringLiteral("Warning");
    case 2:
        return QStringLiteral("Error");
    default:
        return {};
    }
}

QString Log::messageForProcessorAndSeverity(const QString &processor, int severity)
{
    // Severity 1 and a log name of "Foo" give the warning sign, a space and "Foo". Passing both
    // values to one arg() call replaces them in a single pass, so a "%2" inside a value is not
    // expanded.
    return QStringLiteral("%1 %2").arg(severitySymbol(severity), processorString(processor));
}

Rgb Log::backgroundColorForSeverity(std::optional<int> severity)
{
    // An empty optional equals no number, so a record without a severity falls through to the
    // success colours, as do 0 and values outside the range. textColorForSeverity() must keep the
    // same cases, or text and background would no longer match.
    if (severity == 2)
        return {242, 222, 222};
    if (severity == 1)
        return {252, 248, 227};
    return {223, 240, 216};
}

Rgb Log::textColorForSeverity(std::optional<int> severity)
{
    if (severity == 2)
        return {185, 74, 72};
    if (severity == 1)
        return {192, 152, 83};
    return {70, 136, 71};
}

QList<Log *> Log::logsFor(ManagedObjectContext &context, const Project *project,
                          const QString &path, const QString &processor)
{
    // All three conditions must hold, and no sort is requested, so callers should not rely on the
    // order.
    return context.fetch<Log>(Predicate::equal(QStringLiteral("project"), project) &&
                              Predicate::equal(QStringLiteral("path"), path) &&
                              Predicate::equal(QStringLiteral("processor"), processor));
}

QList<Log *> Log::logsForProject(ManagedObjectContext &context, const Project *project)
{
    return context.fetch<Log>(Predicate::equal(QStringLiteral("project"), project),
                              {{QStringLiteral("date"), false}});
}

QList<qint64> Log::keysForProject(ManagedObjectContext &context, const Project *project,
                                  StoreError *error)
{
    // Uses the same condition and sort as logsForProject(), so that a list built from keys follows
    // the order of one built from objects. Change the two together. Here the caller can also
    // receive the error.
    const FetchRequest request(QLatin1String(EntityName),
                               Predicate::equal(QStringLiteral("project"), project),
                               {{QStringLiteral("date"), false}});
    return context.fetchKeys(request, error);
}

void Log::awakeFromInsert()
{
    // UTC keeps the dates comparable when the local clock shifts, which matters because the
    // project fetches sort by them. A later setDate() replaces this value.
    setDate(QDateTime::currentDateTimeUtc());
}

} // namespace mirevale::store

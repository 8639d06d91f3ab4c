/*
 * Converts profiles between stored JSON and in-memory option values, with the registry's
 * descriptors deciding which keys exist and what type each has. The constructor and setValue()
 * both pass values through readOption(), so m_values holds only known keys in their kind's JSON
 * type, and the getters need no type checks. Absence is kept as a state of its own: getters read
 * it as zero, while toDictionary() decides per option whether to write that zero. Profiles are
 * made through fromDictionary(), which picks the class, and defaults and copies take the same
 * path.
 */
#include "model/profile.h"

#include "model/processor_registry.h"

#include <QJsonArray>
#include <QJsonValue>

namespace mirevale::model {

namespace {

// Stored values of an unexpected JSON type read as if the key were absent.
bool readBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    return false;
}

int readInt(const QJsonValue &value)
{
    // The range is tested before the cast because converting a double that does not fit in an int
    // is undefined behaviour. Fractions are cut off (2.9 gives 2), and a number out of range ends
    // as 0.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number >= -2147483648.0 && number <= 2147483647.0)
            return static_cast<int>(number);
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

QString readString(const QJsonObject &dictionary, const char *key)
{
    const QJsonValue value = dictionary.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Items that are not strings are dropped and the rest keep their order: ["a", 3, "b"] gives ["a",
// "b"].
QJsonArray readStringList(const QJsonValue &value)
{
    QJsonArray list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        if (item.isString())
            list.append(item);
    }
    return list;
}

QString orEmpty(const QString &text)
{
    return text.isNull() ? QLatin1String("") : text;
}

// The stored value in the JSON type of the option's kind; undefined when it reads as absent.
QJsonValue readOption(const QJsonObject &dictionary, const OptionDescriptor &option)
{
    // Switch and Choice accept both booleans and numbers, so a stored 1 reads as true for a Switch
    // and a stored true as 1 for a Choice. A JSON null matches no kind and reads as absent. A
    // Choice number too large for an int still counts as present, with the value 0.
    const QJsonValue value = dictionary.value(option.key);
    switch (option.kind) {
    case OptionKind::Switch:
        return value.isBool() || value.isDouble() ? QJsonValue(readBool(value))
                                                  : QJsonValue(QJsonValue::Undefined);
    case OptionKind::Choice:
        return value.isBool() || value.isDouble() ? QJsonValue(readInt(value))
                                                  : QJsonValue(QJsonValue::Undefined);
    case OptionKind::NamedChoice:
    case OptionKind::Text:
        return value.isString() ? value : QJsonValue(QJsonValue::Undefined);
    case OptionKind::List:
        return value.isArray() ? QJsonValue(readStringList(value))
                               : QJsonValue(QJsonValue::Undefined);
    }
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue zeroOf(OptionKind kind)
{
    switch (kind) {
    case OptionKind::Switch:
        return false;
    case OptionKind::Choice:
        return 0;
    case OptionKind::NamedChoice:
    case OptionKind::Text:
        return QLatin1String("");
    case OptionKind::List:
        return QJsonArray();
    }
    return QJsonValue();
}

const ProcessorKind &kindOf(const QString &processor)
{
    // The assertion is compiled out of release builds, so callers must pass a processor that has
    // profiles; fromDictionary() checks this before it constructs one.
    const ProcessorKind *kind = processorKind(processor);
    Q_ASSERT_X(kind && kind->hasProfiles(), "Profile", "a processor with profiles");
    return *kind;
}

} // namespace

Profile::Profile(const QString &processor, const QJsonObject &dictionary)
    : m_processor(processor)
    , m_name(readString(dictionary, "name"))
{
    // Walks the descriptors, not the dictionary, so keys the processor does not declare are
    // dropped and will not be written back.
    for (const OptionDescriptor &option : kindOf(processor).options) {
        const QJsonValue value = readOption(dictionary, option);
        if (!value.isUndefined())
            m_values.insert(option.key, value);
    }
}

QJsonObject Profile::toDictionary() const
{
    QJsonObject dictionary;
    dictionary.insert(QLatin1String("name"), orEmpty(m_name));
    for (const OptionDescriptor &option : kindOf(m_processor).options) {
        const auto it = m_values.constFind(option.key);
        if (it != m_values.constEnd())
            dictionary.insert(option.key, it.value());
        else if (option.writtenWhenAbsent)
            dictionary.insert(option.key, zeroOf(option.kind));
    }
    return dictionary;
}

ProfilePtr Profile::copy() const
{
    // Goes through the stored form, so an absent option that toDictionary() writes as zero is
    // present in the copy: hasValue() can differ there although the getters agree.
    return fromDictionary(m_processor, toDictionary());
}

bool Profile::boolValue(const QString &key) const
{
    return m_values.value(key).toBool();
}

int Profile::intValue(const QString &key) const
{
    return m_values.value(key).toInt();
}

QString Profile::stringValue(const QString &key) const
{
    return orEmpty(m_values.value(key).toString());
}

QStringList Profile::listValue(const QString &key) const
{
    QStringList list;
    const QJsonArray array = m_values.value(key).toArray();
    for (const QJsonValue &item : array)
        list.append(item.toString());
    return list;
}

void Profile::setValue(const QString &key, const QJsonValue &value)
{
    const OptionDescriptor *option = kindOf(m_processor).option(key);
    Q_ASSERT_X(option, "Profile::setValue", "an option of the processor");
    if (!option)
        return;
    // Wrapping the value in a one-key object applies the same rules as loading. A value of the
    // wrong type clears the option: the string "2" for a Choice removes it, and intValue() then
    // gives 0.
    const QJsonValue read = readOption(QJsonObject{{key, value}}, *option);
    if (read.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, read);
}

ProfilePtr Profile::fromDictionary(const QString &processor, const QJsonObject &dictionary)
{
    const ProcessorKind *kind = processorKind(processor);
    if (!kind || !kind->hasProfiles())
        return nullptr;
    // The factory supplies the typed class; a plain Profile would make as<T>() return nullptr.
    if (kind->makeProfile)
        return kind->makeProfile(dictionary);
    return std::make_shared<Profile>(processor, dictionary);
}

ProfilePtr Profile::defaultProfileForProcessor(const QString &processor)
{
    const ProcessorKind *kind = processorKind(processor);
    if (!kind || !kind->hasProfiles())
        return nullptr;
    QJsonObject dictionary{{QStringLiteral("name"), kind->defaultProfileName}};
    for (const OptionDescriptor &option : kind->options) {
        // Initial values are still checked by readOption() on construction, so a null one ends up
        // absent just like an undefined one.
        if (!option.initial.isUndefined())
            dictionary.insert(option.key, option.initial);
    }
    return fromDictionary(processor, dictionary);
}

namespace {

template <class T>
std::shared_ptr<T> typedDefault()
{
    // The result is nullptr unless the registry's factory for this id really makes a T, so each
    // typed class needs its matching makeProfile entry.
    return Profile::as<T>(Profile::defaultProfileForProcessor(QLatin1String(T::Processor)));
}

} // namespace

std::shared_ptr<LessProfile> LessProfile::defaultProfile()
{
    return typedDefault<LessProfile>();
}

std::shared_ptr<SassProfile> SassProfile::defaultProfile()
{
    return typedDefault<SassProfile>();
}

std::shared_ptr<StylusProfile> StylusProfile::defaultProfile()
{
    return typedDefault<StylusProfile>();
}

std::shared_ptr<CoffeeProfile> CoffeeProfile::defaultProfile()
{
    return typedDefault<CoffeeProfile>();
}

std::shared_ptr<JshintProfile> JshintProfile::defaultProfile()
{
    return typedDefault<JshintProfile>();
}

std::shared_ptr<UglifyProfile> UglifyProfile::defaultProfile()
{
    return typedDefault<UglifyProfile>();
}

std::shared_ptr<JinjaProfile> JinjaProfile::defaultProfile()
{
    return typedDefault<JinjaProfile>();
}

QMap<QString, bool> JshintProfile::globalsDictionary() const
{
    QString text = globals();
    QMap<QString, bool> result;
    // Removes spaces everywhere, not only around the commas; other white space stays in the names.
    // For example "+$, jQuery,,+jQuery" becomes "+$,jQuery,,+jQuery": the empty piece is skipped
    // and the last one overwrites jQuery, giving $ and jQuery both true.
    text.remove(QLatin1Char(' '));
    const QStringList pieces = text.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (piece.startsWith(QLatin1Char('+')))
            result.insert(piece.mid(1), true);
        else
            result.insert(piece, false);
    }
    return result;
}

} // namespace mirevale::model

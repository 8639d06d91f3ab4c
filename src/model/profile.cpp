/*
 * Turns stored JSON dictionaries into typed profiles and back, with one class for each of the
 * seven processors. The constructors read through small helpers that turn a missing or mistyped
 * value into false, 0, or an empty string or list. toDictionary() starts from the shared name
 * entry and adds the class's own keys, and copy() feeds that dictionary back into the constructor,
 * so the keys read and written have to stay matched. Two static factories choose the class by
 * processor identifier.
 */
#include "model/profile.h"

#include <QJsonArray>
#include <QJsonValue>

namespace mirevale::model {

namespace {

// Stored values of an unexpected JSON type read as if the key were absent.
bool readBool(const QJsonObject &dictionary, const char *key)
{
    // A missing key gives an undefined value, which passes none of the type tests below and so
    // ends at false.
    const QJsonValue value = dictionary.value(QLatin1String(key));
    if (value.isBool())
        return value.toBool();
    // Numbers count as flags too: 1 reads as true and 0 as false.
    if (value.isDouble())
        return value.toDouble() != 0;
    return false;
}

int readInt(const QJsonObject &dictionary, const char *key)
{
    const QJsonValue value = dictionary.value(QLatin1String(key));
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Converting a double outside the range of int is undefined behaviour, so such a number is
        // not cast and ends as 0. Fractions are cut towards zero: 2.9 reads as 2.
        if (number >= -2147483648.0 && number <= 2147483647.0)
            return static_cast<int>(number);
    }
    // The counterpart of readBool() taking numbers: a stored true reads as 1.
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

QString readString(const QJsonObject &dictionary, const char *key)
{
    const QJsonValue value = dictionary.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

QStringList readStringList(const QJsonObject &dictionary, const char *key)
{
    QStringList list;
    const QJsonValue value = dictionary.value(QLatin1String(key));
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        // Items that are not strings are skipped and the rest keep their order: ["a", 3, "b"]
        // reads as "a", "b".
        if (item.isString())
            list.append(item.toString());
    }
    return list;
}

// Replaces a null string, which readString() gives for an absent key, with an empty one that is
// not null.
QString orEmpty(const QString &text)
{
    return text.isNull() ? QLatin1String("") : text;
}

} // namespace

Profile::Profile(const QJsonObject &dictionary)
    : m_name(readString(dictionary, "name"))
{}

// The common start of each toDictionary(); the subclasses add their own keys to it.
QJsonObject Profile::baseDictionary() const
{
    QJsonObject dictionary;
    dictionary.insert(QLatin1String("name"), orEmpty(m_name));
    return dictionary;
}

// Compares the identifier exactly, case included. Keys absent from the dictionary take the
// readers' fallbacks, not the values of the default profile: an empty dictionary for "less" gives
// format 0, while the default profile has 1.
ProfilePtr Profile::fromDictionary(const QString &processor, const QJsonObject &dictionary)
{
    if (processor == QLatin1String(processor::Less))
        return std::make_shared<LessProfile>(dictionary);
    if (processor == QLatin1String(processor::Sass))
        return std::make_shared<SassProfile>(dictionary);
    if (processor == QLatin1String(processor::Stylus))
        return std::make_shared<StylusProfile>(dictionary);
    if (processor == QLatin1String(processor::Jshint))
        return std::make_shared<JshintProfile>(dictionary);
    if (processor == QLatin1String(processor::Uglify))
        return std::make_shared<UglifyProfile>(dictionary);
    if (processor == QLatin1String(processor::Coffee))
        return std::make_shared<CoffeeProfile>(dictionary);
    if (processor == QLatin1String(processor::Jinja))
        return std::make_shared<JinjaProfile>(dictionary);
    return nullptr;
}

// Builds a new object at each call, so a caller may change the result without altering later
// defaults.
ProfilePtr Profile::defaultProfileForProcessor(const QString &processor)
{
    if (processor == QLatin1String(processor::Less))
        return LessProfile::defaultProfile();
    if (processor == QLatin1String(processor::Sass))
        return SassProfile::defaultProfile();
    if (processor == QLatin1String(processor::Stylus))
        return StylusProfile::defaultProfile();
    if (processor == QLatin1String(processor::Jshint))
        return JshintProfile::defaultProfile();
    if (processor == QLatin1String(processor::Uglify))
        return UglifyProfile::defaultProfile();
    if (processor == QLatin1String(processor::Coffee))
        return CoffeeProfile::defaultProfile();
    if (processor == QLatin1String(processor::Jinja))
        return JinjaProfile::defaultProfile();
    // Also reached for the "imports" processor, which has no profile class.
    return nullptr;
}

// Less

LessProfile::LessProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_format(readInt(dictionary, "format"))
    , m_imports(readBool(dictionary, "imports"))
    , m_comments(readBool(dictionary, "comments"))
    , m_mediaquery(readBool(dictionary, "mediaquery"))
{}

// Sets just the name and the format; the three flags keep their initial false.
std::shared_ptr<LessProfile> LessProfile::defaultProfile()
{
    auto profile = std::make_shared<LessProfile>();
    profile->setName(QStringLiteral("Default Less Profile"));
    profile->setFormat(1);
    return profile;
}

QJsonObject LessProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    dictionary.insert(QLatin1String("format"), m_format);
    dictionary.insert(QLatin1String("imports"), m_imports);
    dictionary.insert(QLatin1String("comments"), m_comments);
    dictionary.insert(QLatin1String("mediaquery"), m_mediaquery);
    return dictionary;
}

// Goes through the dictionary, so a new field has to be added to both toDictionary() and the
// constructor, or copies will lose it.
ProfilePtr LessProfile::copy() const
{
    return std::make_shared<LessProfile>(toDictionary());
}

// Sass

SassProfile::SassProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_style(readString(dictionary, "style"))
    , m_debug(readInt(dictionary, "debug"))
{}

// The debug setting stays 0, which adds no debug option.
std::shared_ptr<SassProfile> SassProfile::defaultProfile()
{
    auto profile = std::make_shared<SassProfile>();
    profile->setName(QStringLiteral("Default Sass Profile"));
    profile->setStyle(QStringLiteral("compressed"));
    return profile;
}

QJsonObject SassProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    // A profile built without a style holds a null string here; the key is written all the same.
    dictionary.insert(QLatin1String("style"), orEmpty(m_style));
    dictionary.insert(QLatin1String("debug"), m_debug);
    return dictionary;
}

ProfilePtr SassProfile::copy() const
{
    return std::make_shared<SassProfile>(toDictionary());
}

// Stylus

StylusProfile::StylusProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_format(readInt(dictionary, "format"))
    , m_comments(readBool(dictionary, "comments"))
    , m_mediaquery(readBool(dictionary, "mediaquery"))
{}

// Comments and media query output stay off, as in the Less default.
std::shared_ptr<StylusProfile> StylusProfile::defaultProfile()
{
    auto profile = std::make_shared<StylusProfile>();
    profile->setName(QStringLiteral("Default Stylus Profile"));
    profile->setFormat(1);
    return profile;
}

// Has the keys of the Less form apart from "imports", which this class does not hold.
QJsonObject StylusProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    dictionary.insert(QLatin1String("format"), m_format);
    dictionary.insert(QLatin1String("comments"), m_comments);
    dictionary.insert(QLatin1String("mediaquery"), m_mediaquery);
    return dictionary;
}

// The new object takes the name from the dictionary as well, since baseDictionary() puts it there.
ProfilePtr StylusProfile::copy() const
{
    return std::make_shared<StylusProfile>(toDictionary());
}

// CoffeeScript

CoffeeProfile::CoffeeProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_bare(readBool(dictionary, "bare"))
{}

// Sets the name alone; bare keeps its initial false.
std::shared_ptr<CoffeeProfile> CoffeeProfile::defaultProfile()
{
    auto profile = std::make_shared<CoffeeProfile>();
    profile->setName(QStringLiteral("Default CoffeeScript Profile"));
    return profile;
}

QJsonObject CoffeeProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    dictionary.insert(QLatin1String("bare"), m_bare);
    return dictionary;
}

// Returns a separate object, so later setter calls on either profile leave the other as it was.
ProfilePtr CoffeeProfile::copy() const
{
    return std::make_shared<CoffeeProfile>(toDictionary());
}

// JSHint

JshintProfile::JshintProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_options(readStringList(dictionary, "options"))
    , m_globals(orEmpty(readString(dictionary, "globals")))
{}

// Switches on twelve options and leaves the predefined globals empty.
std::shared_ptr<JshintProfile> JshintProfile::defaultProfile()
{
    auto profile = std::make_shared<JshintProfile>();
    profile->setName(QStringLiteral("Default JSHint Profile"));
    profile->setOptions(
        {QStringLiteral("undef"), QStringLiteral("unused"), QStringLiteral("bitwise"),
         QStringLiteral("curly"), QStringLiteral("eqeqeq"), QStringLiteral("latedef"),
         QStringLiteral("newcap"), QStringLiteral("noarg"), QStringLiteral("nonew"),
         QStringLiteral("trailing"), QStringLiteral("browser"), QStringLiteral("jquery")});
    return profile;
}

QJsonObject JshintProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    dictionary.insert(QLatin1String("options"), QJsonArray::fromStringList(m_options));
    // The constructor already rules out null, but setGlobals() can bring it back.
    dictionary.insert(QLatin1String("globals"), orEmpty(m_globals));
    return dictionary;
}

ProfilePtr JshintProfile::copy() const
{
    return std::make_shared<JshintProfile>(toDictionary());
}

// Builds the map from the comma-separated text at each call, so it follows the last setGlobals().
// For example "jQuery, +app" gives jQuery false and app true; adding ",app" at the end turns app
// to false.
QMap<QString, bool> JshintProfile::globalsDictionary() const
{
    QMap<QString, bool> globals;
    QString text = m_globals;
    text.remove(QLatin1Char(' '));
    const QStringList pieces = text.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        // Splitting an empty text still gives one empty piece; skipping it makes a profile without
        // globals return an empty map.
        if (piece.isEmpty())
            continue;
        // The "+" is a mark and not part of the name, so mid(1) drops it before the name becomes
        // the key.
        if (piece.startsWith(QLatin1Char('+')))
            globals.insert(piece.mid(1), true);
        else
            globals.insert(piece, false);
    }
    return globals;
}

// UglifyJS

UglifyProfile::UglifyProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_options(readStringList(dictionary, "options"))
{}

// Order matters in this list: "beautify" has no dashes of its own and stands after "--compress" as
// its sub-option.
std::shared_ptr<UglifyProfile> UglifyProfile::defaultProfile()
{
    auto profile = std::make_shared<UglifyProfile>();
    profile->setName(QStringLiteral("Default UglifyJS Profile"));
    profile->setOptions(
        {QStringLiteral("--mangle"), QStringLiteral("--compress"), QStringLiteral("beautify")});
    return profile;
}

QJsonObject UglifyProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    // An array keeps the order of the options; with none set, the key is still written, with an
    // empty array.
    dictionary.insert(QLatin1String("options"), QJsonArray::fromStringList(m_options));
    return dictionary;
}

ProfilePtr UglifyProfile::copy() const
{
    return std::make_shared<UglifyProfile>(toDictionary());
}

// Jinja

JinjaProfile::JinjaProfile(const QJsonObject &dictionary)
    : Profile(dictionary)
    , m_autoescape(readBool(dictionary, "autoescape"))
{}

// Autoescape keeps its initial false; only the name is set.
std::shared_ptr<JinjaProfile> JinjaProfile::defaultProfile()
{
    auto profile = std::make_shared<JinjaProfile>();
    profile->setName(QStringLiteral("Default Jinja Profile"));
    return profile;
}

// Writes the flag even when it is false, so the stored form has the same keys for each Jinja
// profile.
QJsonObject JinjaProfile::toDictionary() const
{
    QJsonObject dictionary = baseDictionary();
    dictionary.insert(QLatin1String("autoescape"), m_autoescape);
    return dictionary;
}

// As in the other classes, the constructor reads back just what toDictionary() wrote.
ProfilePtr JinjaProfile::copy() const
{
    return std::make_shared<JinjaProfile>(toDictionary());
}

} // namespace mirevale::model

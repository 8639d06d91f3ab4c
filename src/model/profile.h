#pragma once

#include "model/identifiers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mirevale::model {

class Profile;
using ProfilePtr = std::shared_ptr<Profile>;
// Profile id -> profile, for one processor.
using ProfileMap = QMap<QString, ProfilePtr>;
// Processor identifier -> its profiles.
using ProfilesByProcessor = QMap<QString, ProfileMap>;

// A named option set of one processor, read and written by the option descriptors of the
// processor's registry entry (processor_registry.h): its stored form is "name" and, for each
// option, its key (an option added later only when set). Values of an unexpected JSON type
// read as if the key were absent, and an absent key reads as its kind's zero (false, 0, "",
// none). The classes below add typed accessors; a processor without one uses Profile itself.
class Profile {
public:
    // The processor must be one of the registry's, with profiles.
    Profile(const QString &processor, const QJsonObject &dictionary);
    virtual ~Profile() = default;

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The processor identifier ("less", "sass", ...).
    const QString &processor() const { return m_processor; }
    // "name" and the options' keys.
    QJsonObject toDictionary() const;
    // A new profile of the same class made from toDictionary(); shares nothing.
    ProfilePtr copy() const;

    // An option's value, by its kind; the kind's zero when absent.
    bool boolValue(const QString &key) const;
    int intValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QStringList listValue(const QString &key) const;
    bool hasValue(const QString &key) const { return m_values.contains(key); }
    void setValue(const QString &key, const QJsonValue &value);

    // A profile of the class for the processor, read from a stored dictionary; nullptr for an
    // identifier that has no profiles.
    static ProfilePtr fromDictionary(const QString &processor, const QJsonObject &dictionary);
    // The processor's default profile; nullptr for an unknown identifier.
    static ProfilePtr defaultProfileForProcessor(const QString &processor);

    // Typed access: Profile::as<LessProfile>(profile) is nullptr when the class differs.
    template <class T>
    static std::shared_ptr<T> as(const ProfilePtr &profile)
    {
        return std::dynamic_pointer_cast<T>(profile);
    }

protected:
    Profile(const Profile &) = default;
    Profile &operator=(const Profile &) = default;

private:
    QString m_processor;
    QString m_name;
    QJsonObject m_values; // the options present, each of its kind's JSON type
};

// The typed classes of the first processors.
template <const char *Id>
class ProfileOf : public Profile {
public:
    static constexpr const char *Processor = Id;
    ProfileOf()
        : Profile(QLatin1String(Id), {})
    {}
    explicit ProfileOf(const QJsonObject &dictionary)
        : Profile(QLatin1String(Id), dictionary)
    {}
};

class LessProfile final : public ProfileOf<processor::Less> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<LessProfile> defaultProfile();

    // 0 no compression option, 1 "--compress", 2 "--clean-css".
    int format() const { return intValue(QStringLiteral("format")); }
    void setFormat(int format) { setValue(QStringLiteral("format"), format); }
    bool imports() const { return boolValue(QStringLiteral("imports")); }
    void setImports(bool imports) { setValue(QStringLiteral("imports"), imports); }
    bool comments() const { return boolValue(QStringLiteral("comments")); }
    void setComments(bool comments) { setValue(QStringLiteral("comments"), comments); }
    bool mediaquery() const { return boolValue(QStringLiteral("mediaquery")); }
    void setMediaquery(bool mediaquery) { setValue(QStringLiteral("mediaquery"), mediaquery); }
};

class SassProfile final : public ProfileOf<processor::Sass> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<SassProfile> defaultProfile();

    // Lower-case output style name; empty when none was stored.
    QString style() const { return stringValue(QStringLiteral("style")); }
    void setStyle(const QString &style) { setValue(QStringLiteral("style"), style); }
    // 0 none, 1 "--line-numbers", 2 "--debug-info".
    int debug() const { return intValue(QStringLiteral("debug")); }
    void setDebug(int debug) { setValue(QStringLiteral("debug"), debug); }
};

class StylusProfile final : public ProfileOf<processor::Stylus> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<StylusProfile> defaultProfile();

    // 1 adds "--compress"; other values add nothing.
    int format() const { return intValue(QStringLiteral("format")); }
    void setFormat(int format) { setValue(QStringLiteral("format"), format); }
    bool comments() const { return boolValue(QStringLiteral("comments")); }
    void setComments(bool comments) { setValue(QStringLiteral("comments"), comments); }
    bool mediaquery() const { return boolValue(QStringLiteral("mediaquery")); }
    void setMediaquery(bool mediaquery) { setValue(QStringLiteral("mediaquery"), mediaquery); }
};

class CoffeeProfile final : public ProfileOf<processor::Coffee> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<CoffeeProfile> defaultProfile();

    bool bare() const { return boolValue(QStringLiteral("bare")); }
    void setBare(bool bare) { setValue(QStringLiteral("bare"), bare); }
};

class JshintProfile final : public ProfileOf<processor::Jshint> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<JshintProfile> defaultProfile();

    // The JSHint options switched on, in order.
    QStringList options() const { return listValue(QStringLiteral("options")); }
    void setOptions(const QStringList &options)
    {
        setValue(QStringLiteral("options"), QJsonArray::fromStringList(options));
    }
    // Comma-separated predefined globals; "" when none.
    QString globals() const { return stringValue(QStringLiteral("globals")); }
    void setGlobals(const QString &globals) { setValue(QStringLiteral("globals"), globals); }

    // Global name -> whether the code may assign it ("+name"). Blanks are removed, empty
    // pieces skipped, a later piece replaces an earlier one of the same name.
    QMap<QString, bool> globalsDictionary() const;
    // JSHint's esversion; std::nullopt in a profile without one (JSHint's ES5).
    std::optional<int> esversion() const
    {
        if (!hasValue(QStringLiteral("esversion")))
            return std::nullopt;
        return intValue(QStringLiteral("esversion"));
    }
};

class UglifyProfile final : public ProfileOf<processor::Uglify> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<UglifyProfile> defaultProfile();

    // Option names, "--" switches and their sub-option names, in order.
    QStringList options() const { return listValue(QStringLiteral("options")); }
    void setOptions(const QStringList &options)
    {
        setValue(QStringLiteral("options"), QJsonArray::fromStringList(options));
    }
};

class JinjaProfile final : public ProfileOf<processor::Jinja> {
public:
    using ProfileOf::ProfileOf;
    static std::shared_ptr<JinjaProfile> defaultProfile();

    bool autoescape() const { return boolValue(QStringLiteral("autoescape")); }
    void setAutoescape(bool autoescape) { setValue(QStringLiteral("autoescape"), autoescape); }
};

} // namespace mirevale::model

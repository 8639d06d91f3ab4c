#pragma once

#include "model/identifiers.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirevale::model {

class Profile;
using ProfilePtr = std::shared_ptr<Profile>;
// Profile id -> profile, for one processor.
using ProfileMap = QMap<QString, ProfilePtr>;
// Processor identifier -> its profiles.
using ProfilesByProcessor = QMap<QString, ProfileMap>;

// A named option set of one processor. The subclasses implement the profile protocol:
// construction from the stored dictionary, toDictionary(), copy(), name()/setName(), and a
// static defaultProfile(). Values of an unexpected JSON type read as if the key were absent.
class Profile {
public:
    virtual ~Profile() = default;

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The processor identifier of the subclass ("less", "sass", ...).
    virtual QString processor() const = 0;
    // "name" and exactly the keys of the class, all present.
    virtual QJsonObject toDictionary() const = 0;
    // A new profile of the same class made from toDictionary(); shares nothing.
    virtual ProfilePtr copy() const = 0;

    // A profile of the class for the processor, read from a stored dictionary; nullptr for an
    // identifier that has no profile class.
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
    Profile() = default;
    explicit Profile(const QJsonObject &dictionary);
    Profile(const Profile &) = default;
    Profile &operator=(const Profile &) = default;

    QJsonObject baseDictionary() const;

private:
    QString m_name;
};

class LessProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Less;

    LessProfile() = default;
    explicit LessProfile(const QJsonObject &dictionary);
    static std::shared_ptr<LessProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    // 0 no compression option, 1 "--compress", 2 "--clean-css".
    int format() const { return m_format; }
    void setFormat(int format) { m_format = format; }
    bool imports() const { return m_imports; }
    void setImports(bool imports) { m_imports = imports; }
    bool comments() const { return m_comments; }
    void setComments(bool comments) { m_comments = comments; }
    bool mediaquery() const { return m_mediaquery; }
    void setMediaquery(bool mediaquery) { m_mediaquery = mediaquery; }

private:
    int m_format = 0;
    bool m_imports = false;
    bool m_comments = false;
    bool m_mediaquery = false;
};

class SassProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Sass;

    SassProfile() = default;
    explicit SassProfile(const QJsonObject &dictionary);
    static std::shared_ptr<SassProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    // Lower-case output style name; empty when none was stored.
    const QString &style() const { return m_style; }
    void setStyle(const QString &style) { m_style = style; }
    // 0 none, 1 "--line-numbers", 2 "--debug-info".
    int debug() const { return m_debug; }
    void setDebug(int debug) { m_debug = debug; }

private:
    QString m_style;
    int m_debug = 0;
};

class StylusProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Stylus;

    StylusProfile() = default;
    explicit StylusProfile(const QJsonObject &dictionary);
    static std::shared_ptr<StylusProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    // 1 adds "--compress"; other values add nothing.
    int format() const { return m_format; }
    void setFormat(int format) { m_format = format; }
    bool comments() const { return m_comments; }
    void setComments(bool comments) { m_comments = comments; }
    bool mediaquery() const { return m_mediaquery; }
    void setMediaquery(bool mediaquery) { m_mediaquery = mediaquery; }

private:
    int m_format = 0;
    bool m_comments = false;
    bool m_mediaquery = false;
};

class CoffeeProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Coffee;

    CoffeeProfile() = default;
    explicit CoffeeProfile(const QJsonObject &dictionary);
    static std::shared_ptr<CoffeeProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    bool bare() const { return m_bare; }
    void setBare(bool bare) { m_bare = bare; }

private:
    bool m_bare = false;
};

class JshintProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Jshint;

    JshintProfile() = default;
    explicit JshintProfile(const QJsonObject &dictionary);
    static std::shared_ptr<JshintProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    // The JSHint options switched on, in order.
    const QStringList &options() const { return m_options; }
    void setOptions(const QStringList &options) { m_options = options; }
    // Comma-separated predefined globals; "" when none.
    const QString &globals() const { return m_globals; }
    void setGlobals(const QString &globals) { m_globals = globals; }

    // Global name -> whether the code may assign it ("+name"). Blanks are removed, empty
    // pieces skipped, a later piece replaces an earlier one of the same name.
    QMap<QString, bool> globalsDictionary() const;

private:
    QStringList m_options;
    QString m_globals = QLatin1String("");
};

class UglifyProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Uglify;

    UglifyProfile() = default;
    explicit UglifyProfile(const QJsonObject &dictionary);
    static std::shared_ptr<UglifyProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    // Option names, "--" switches and their sub-option names, in order.
    const QStringList &options() const { return m_options; }
    void setOptions(const QStringList &options) { m_options = options; }

private:
    QStringList m_options;
};

class JinjaProfile final : public Profile {
public:
    static constexpr const char *Processor = processor::Jinja;

    JinjaProfile() = default;
    explicit JinjaProfile(const QJsonObject &dictionary);
    static std::shared_ptr<JinjaProfile> defaultProfile();

    QString processor() const override { return QLatin1String(Processor); }
    QJsonObject toDictionary() const override;
    ProfilePtr copy() const override;

    bool autoescape() const { return m_autoescape; }
    void setAutoescape(bool autoescape) { m_autoescape = autoescape; }

private:
    bool m_autoescape = false;
};

} // namespace mirevale::model

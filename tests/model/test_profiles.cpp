/*
 * Checks that profiles survive the trip between JSON dictionaries and their typed classes.
 * Dictionaries go in through Profile::fromDictionary, are read through typed getters or the
 * generic value readers, and come back out through toDictionary for comparison. The cases cover
 * defaults, missing keys, values of the wrong type and profiles stored with fewer keys. The rest
 * covers the parsing of JSHint globals, the independence of copies and processors that have no
 * profile class.
 */
#include "model/processor_registry.h"
#include "model/profile.h"
#include "model/tool_arguments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace mirevale::model;

class TestProfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its data function by the _data suffix, so both must be renamed
    // together. The slot then runs once per row.
    void defaultProfiles_data();
    void defaultProfiles();
    void missingKeysReadAsFalseZeroOrEmpty();
    void olderProfilesKeepTheirKeys_data();
    void olderProfilesKeepTheirKeys();
    void unexpectedTypesReadAsAbsent();
    void globalsDictionary_data();
    void globalsDictionary();
    void copySharesNothing();
    void unknownProcessorHasNoClass();
};

void TestProfiles::defaultProfiles_data()
{
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("name");
    // Parsed to an object before comparing, so the order of keys in these strings does not matter.
    QTest::addColumn<QByteArray>("fields"); // the dictionary without "name"

    QTest::newRow("less") << "less"
                          << "Default Less Profile"
                          << QByteArray(R"({"format":1,"imports":false,"comments":false,)"
                                        R"("mediaquery":false,"autoprefix":true})");
    QTest::newRow("sass") << "sass"
                          << "Default Sass Profile"
                          << QByteArray(R"({"style":"compressed","debug":0,"autoprefix":true,)"
                                        R"("quietDeps":true})");
    QTest::newRow("stylus") << "stylus"
                            << "Default Stylus Profile"
                            << QByteArray(R"({"format":1,"comments":false,"mediaquery":false,)"
                                          R"("autoprefix":true})");
    QTest::newRow("coffee") << "coffee"
                            << "Default CoffeeScript Profile" << QByteArray(R"({"bare":false})");
    QTest::newRow("jshint") << "jshint"
                            << "Default JSHint Profile"
                            << QByteArray(R"({"esversion":11,"globals":"","options":["undef",)"
                                          R"("unused","bitwise","curly","eqeqeq","latedef",)"
                                          R"("newcap","noarg","nonew","trailing","browser",)"
                                          R"("jquery"]})");
    QTest::newRow("uglify") << "uglify"
                            << "Default UglifyJS Profile"
                            << QByteArray(R"({"options":["--mangle","--compress","beautify"]})");
    QTest::newRow("jinja") << "jinja"
                           << "Default Jinja Profile" << QByteArray(R"({"autoescape":false})");
}

void TestProfiles::defaultProfiles()
{
    QFETCH(QString, processor);
    QFETCH(QString, name);
    QFETCH(QByteArray, fields);

    const ProfilePtr profile = Profile::defaultProfileForProcessor(processor);
    QVERIFY(profile);
    QCOMPARE(profile->processor(), processor);
    QJsonObject expected = QJsonDocument::fromJson(fields).object();
    expected.insert(QStringLiteral("name"), name);
    // The whole dictionary is compared, so an extra key fails just as a missing one does. A new
    // default value needs its row above updated too.
    QCOMPARE(profile->toDictionary(), expected);

    const ProfilePtr reread = Profile::fromDictionary(processor, profile->toDictionary());
    QVERIFY(reread);
    // Equal dictionaries would not prove equal classes, so the dynamic types of the two objects
    // are compared as well.
    QCOMPARE(typeid(*reread), typeid(*profile));
    QCOMPARE(reread->toDictionary(), expected);
}

void TestProfiles::missingKeysReadAsFalseZeroOrEmpty()
{
    const auto less = Profile::as<LessProfile>(Profile::fromDictionary("less", {{"name", "L"}}));
    QVERIFY(less);
    QCOMPARE(less->name(), QStringLiteral("L"));
    QCOMPARE(less->format(), 0);
    QVERIFY(!less->comments());

    const auto sass = Profile::as<SassProfile>(Profile::fromDictionary("sass", {}));
    QCOMPARE(sass->debug(), 0);
    // The key is absent from the input but is still written, as an empty string.
    QCOMPARE(sass->toDictionary().value("style"), QJsonValue(""));
    QCOMPARE(sass->toDictionary().value("name"), QJsonValue(""));

    const auto jshint = Profile::as<JshintProfile>(Profile::fromDictionary("jshint", {}));
    // Tested separately because QString treats a null and an empty string as equal, so the
    // comparison below would pass for either.
    QVERIFY(!jshint->globals().isNull());
    QCOMPARE(jshint->globals(), QString());
    QCOMPARE(jshint->toDictionary().value("globals"), QJsonValue(""));
    QCOMPARE(jshint->toDictionary().value("options"), QJsonValue(QJsonArray()));
}

void TestProfiles::olderProfilesKeepTheirKeys_data()
{
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("less") << "less"
                          << QByteArray(R"({"name":"L","format":1,"imports":false,)"
                                        R"("comments":false,"mediaquery":false})");
    // The row with a non-zero debug value and no sourceMap key. It drives the special case at the
    // end of the test.
    QTest::newRow("sass debug") << "sass"
                                << QByteArray(R"({"name":"S","style":"nested","debug":2})");
    QTest::newRow("stylus") << "stylus"
                            << QByteArray(R"({"name":"St","format":0,"comments":true,)"
                                          R"("mediaquery":false})");
    QTest::newRow("uglify") << "uglify" << QByteArray(R"({"name":"U","options":["--mangle"]})");
    QTest::newRow("jinja") << "jinja" << QByteArray(R"({"name":"J","autoescape":true})");
}

// A profile written before the newer options reads them as off and writes what it read.
void TestProfiles::olderProfilesKeepTheirKeys()
{
    QFETCH(QString, processor);
    QFETCH(QByteArray, stored);

    const QJsonObject dictionary = QJsonDocument::fromJson(stored).object();
    const ProfilePtr profile = Profile::fromDictionary(processor, dictionary);
    // Reading must not fill gaps from the defaults. The less row has no autoprefix, which is true
    // in the default profile, so a filled-in value would show up here as an extra key.
    QCOMPARE(profile->toDictionary(), dictionary);
    QCOMPARE(profile->copy()->toDictionary(), dictionary);
    for (const char *key : {"autoprefix", "quietDeps", "sourceMapContents", "strictUnits"})
        QVERIFY(!profile->boolValue(QLatin1String(key)));
    // Zero is expected even for the Sass row with debug 2: this function reports no map choice
    // there, while choiceRow below does reflect the debug setting.
    QCOMPARE(sourceMapChoice(*profile), 0);
    QCOMPARE(profile->listValue(QStringLiteral("loadPaths")), QStringList());
    // Sass's debugging choice shows as the inline map it gives.
    const ProcessorKind *kind = processorKind(processor);
    // Processors without a sourceMap option are skipped. For the Sass row choiceRow must give 1,
    // although the stored profile has no such key; the others give 0.
    if (const OptionDescriptor *map = kind->option(QStringLiteral("sourceMap")))
        QCOMPARE(choiceRow(*profile, *map), processor == QLatin1String("sass") ? 1 : 0);
}

void TestProfiles::unexpectedTypesReadAsAbsent()
{
    // Apart from comments, each value here has a type its getter does not accept. The string "2"
    // is not converted to a number, so format reads as 0, and "yes" does not count as true.
    const QJsonObject stored = QJsonDocument::fromJson(R"({"name": 7, "format": "2",
        "comments": 1, "mediaquery": "yes", "imports": null})")
                                   .object();
    const auto less = Profile::as<LessProfile>(Profile::fromDictionary("less", stored));
    QCOMPARE(less->name(), QString());
    QCOMPARE(less->format(), 0);
    QVERIFY(less->comments()); // a number's truth value
    QVERIFY(!less->mediaquery());
    QVERIFY(!less->imports());

    const auto uglify = Profile::as<UglifyProfile>(Profile::fromDictionary(
        "uglify",
        QJsonDocument::fromJson(R"({"options": ["--mangle", 3, null, "beautify"]})").object()));
    // Entries that are not strings are dropped one by one; the rest of the list survives in order.
    QCOMPARE(uglify->options(), QStringList({"--mangle", "beautify"}));
    const auto jshint = Profile::as<JshintProfile>(Profile::fromDictionary(
        "jshint", QJsonDocument::fromJson(R"({"options": {"a": 1}, "globals": ["x"]})").object()));
    // An object where a list belongs gives an empty list, and a list where a string belongs gives
    // an empty string.
    QVERIFY(jshint->options().isEmpty());
    QCOMPARE(jshint->toDictionary().value("globals"), QJsonValue(""));
}

void TestProfiles::globalsDictionary_data()
{
    QTest::addColumn<QString>("globals");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<QStringList>("writable");

    // A leading plus marks a name as writable: here app maps to true, while $ and jQuery map to
    // false.
    QTest::newRow("mixed") << "$, +app, jQuery" << QStringList{"$", "jQuery"} << QStringList{"app"};
    QTest::newRow("empty") << "" << QStringList() << QStringList();
    // The empty item between the commas must not become an entry with an empty name.
    QTest::newRow("double comma") << "a,,b" << QStringList{"a", "b"} << QStringList();
    // The last mention decides. x goes from false to true and ends writable; y goes false, true,
    // false and ends read-only.
    QTest::newRow("later wins") << "x, +x, y, +y, y" << QStringList{"y"} << QStringList{"x"};
    // Blanks are removed inside names and after the plus too, so "my Lib" becomes myLib and "+ w"
    // becomes a writable w.
    QTest::newRow("blanks inside") << " my Lib ,+ w" << QStringList{"myLib"} << QStringList{"w"};
}

void TestProfiles::globalsDictionary()
{
    QFETCH(QString, globals);
    QFETCH(QStringList, readOnly);
    QFETCH(QStringList, writable);

    JshintProfile profile;
    profile.setGlobals(globals);
    // The value is true for a writable name. A name listed in both columns would end up writable,
    // since that loop runs last, so rows should list each name once.
    QMap<QString, bool> expected;
    for (const QString &name : readOnly)
        expected.insert(name, false);
    for (const QString &name : writable)
        expected.insert(name, true);
    QCOMPARE(profile.globalsDictionary(), expected);
}

void TestProfiles::copySharesNothing()
{
    const auto original = JshintProfile::defaultProfile();
    const auto copy = Profile::as<JshintProfile>(original->copy());
    // Compares the pointers, so the copy must be a separate object and not a second handle to the
    // same one.
    QVERIFY(copy && copy != original);
    copy->setName("Other");
    copy->setOptions({"undef"});
    copy->setGlobals("$");
    QCOMPARE(original->name(), QStringLiteral("Default JSHint Profile"));
    // The default list has twelve entries, as the jshint row of the defaults shows. Changing that
    // list means changing this number.
    QCOMPARE(original->options().size(), 12);
    QCOMPARE(original->globals(), QString());

    // Repeats the check on another class with a number: the default format stays 1 after the copy
    // is set to 2.
    const auto less = LessProfile::defaultProfile();
    const auto lessCopy = Profile::as<LessProfile>(less->copy());
    lessCopy->setFormat(2);
    QCOMPARE(less->format(), 1);
}

void TestProfiles::unknownProcessorHasNoClass()
{
    // The result must be null, not a generic profile, and a dictionary holding a valid name makes
    // no difference.
    QVERIFY(!Profile::fromDictionary("imports", {}));
    QVERIFY(!Profile::fromDictionary("imagemin", {{"name", "x"}}));
    QVERIFY(!Profile::defaultProfileForProcessor("imagemin"));
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "test_profiles.moc"

// The registry's entries agree with each other: what one names, the others hold.
#include "model/identifiers.h"
#include "model/processor_registry.h"
#include "model/profile.h"

#include <QSet>
#include <QTest>

using namespace mirevale::model;

// Each slot walks the whole registry without data rows. A failed check returns from the slot at
// once, so entries after the first bad one go untested, and the messages name the entry that
// stopped it.
class TestProcessorRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNamedProcessorIsDescribed();
    void idsAndExtensionsAreUnique();
    void everyOptionHasAControlOrIsOfAList();
};

void TestProcessorRegistry::everyNamedProcessorIsDescribed()
{
    for (const FileKind &kind : fileKinds()) {
        // The compiler is stored apart from the processors list, so it is appended to a copy to
        // get the same checks.
        QStringList named = kind.processors;
        if (!kind.compiler.isEmpty())
            named.append(kind.compiler);
        for (const QString &id : named) {
            // The null check has to come first: on failure it leaves the slot before the pointer
            // is dereferenced.
            const ProcessorKind *processor = processorKind(id);
            QVERIFY2(processor, qPrintable(kind.id + QLatin1Char(' ') + id));
            QVERIFY2(processor->hasProfiles(), qPrintable(id));
        }
        // The compiler makes the output; the later steps work on it.
        if (!kind.compiler.isEmpty())
            QCOMPARE(processorKind(kind.compiler)->stage, ProcessorStage::Compile);
        QVERIFY(!kind.typeName.isEmpty() && !kind.icon.isEmpty() && !kind.flowName.isEmpty());
    }
    for (const ProcessorKind &processor : processorKinds()) {
        QVERIFY2(!processor.logName.isEmpty(), qPrintable(processor.id));
        // A settings page requires profiles, but the reverse is not demanded: a processor with
        // profiles and no page passes.
        if (processor.page != SettingsPageKind::None) {
            QVERIFY(processor.hasProfiles());
            QVERIFY(!processor.pageTitle.isEmpty() && !processor.pageName.isEmpty());
        }
        if (processor.page == SettingsPageKind::OptionList)
            QVERIFY(!processor.catalogue.isEmpty());
        // A processor run the standard way has a tool to run.
        if (processor.arguments)
            QVERIFY2(!processor.tool.isEmpty(), qPrintable(processor.id));
        if (processor.hasProfiles()) {
            // Ties the registry to the profile classes. An entry that claims profiles but has no
            // default profile fails here, as does a name that differs between the two.
            const ProfilePtr profile = Profile::defaultProfileForProcessor(processor.id);
            QVERIFY(profile);
            QCOMPARE(profile->name(), processor.defaultProfileName);
        }
    }
}

void TestProcessorRegistry::idsAndExtensionsAreUnique()
{
    QSet<QString> processors;
    for (const ProcessorKind &processor : processorKinds()) {
        QVERIFY2(!processors.contains(processor.id), qPrintable(processor.id));
        processors.insert(processor.id);
        // Keys are unique per processor, so two processors may share one. "name" is refused
        // because a profile's dictionary keeps its own name under that key.
        QSet<QString> keys;
        for (const OptionDescriptor &option : processor.options) {
            QVERIFY2(!keys.contains(option.key) && option.key != QLatin1String("name"),
                     qPrintable(processor.id + QLatin1Char(' ') + option.key));
            keys.insert(option.key);
        }
    }
    QSet<QString> types;
    // Declared outside the loop, so an extension may belong to one file kind only.
    QSet<QString> extensions;
    for (const FileKind &kind : fileKinds()) {
        QVERIFY(!types.contains(kind.id));
        types.insert(kind.id);
        for (const QString &extension : kind.extensions) {
            QVERIFY2(!extensions.contains(extension), qPrintable(extension));
            QCOMPARE(extension, extension.toLower());
            extensions.insert(extension);
            // This compares addresses, not contents: the lookup must return the very entry that
            // fileKinds() holds, not a copy.
            QCOMPARE(fileKindForExtension(extension), &kind);
        }
    }
}

void TestProcessorRegistry::everyOptionHasAControlOrIsOfAList()
{
    for (const ProcessorKind &processor : processorKinds()) {
        // An outlet may serve one shown option per processor. Hidden options and pages of other
        // kinds are not checked for outlets.
        QSet<QString> outlets;
        for (const OptionDescriptor &option : processor.options) {
            const bool choice =
                option.kind == OptionKind::Choice || option.kind == OptionKind::NamedChoice;
            if (processor.page == SettingsPageKind::Fields && option.shown) {
                QVERIFY2(!option.outlet.isEmpty() && !option.label.isEmpty(),
                         qPrintable(processor.id + QLatin1Char(' ') + option.key));
                QVERIFY(!outlets.contains(option.outlet));
                outlets.insert(option.outlet);
            }
            if (choice && option.shown) {
                QVERIFY(!option.rows.isEmpty());
                // With three rows the accepted values are -1 to 2, where -1 points at no row.
                QVERIFY(option.fallbackRow >= -1 && option.fallbackRow < option.rows.size());
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestProcessorRegistry)
#include "test_processor_registry.moc"

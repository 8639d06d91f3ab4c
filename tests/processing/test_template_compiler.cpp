// Jinja templates through the real renderer.
#include "helpers/pipeline_fixture.h"

#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "processing/processor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using testing::PipelineFixture;

// Each test writes templates into a PipelineFixture, scans them into a Settings object, looks a
// file up by its project-relative path and hands it to processing::process. What counts afterwards
// is the returned severity and the bytes at the output path, and in most tests also the log entry
// kept for the template.
class TemplateCompilerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rendersWithExtendsAndInclude();
    void autoescape_data();
    void autoescape();
    void failureLeavesTheOutput();
    void aTemplateNamedLikeAnOptionRenders();
    void aTemplateOfTheSettingsFileHasNoOutput();
    void templateFolderAndDataFile();
    void folderOrDataOutsideTheProjectIsRefused_data();
    void folderOrDataOutsideTheProjectIsRefused();
};

namespace {

// Gives the jinja profile stored under ZeroId. The tests never assign a profile to a page, so a
// value changed on this one has to reach the page through that default.
std::shared_ptr<model::JinjaProfile> jinjaProfile(model::Settings &settings)
{
    return model::Profile::as<model::JinjaProfile>(
        settings.profile(QStringLiteral("jinja"), QLatin1String(model::ZeroId)));
}

} // namespace

void TemplateCompilerTest::rendersWithExtendsAndInclude()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("layout.jinja"), "<html>{% block body %}{% endblock %}</html>");
    fixture.write(QStringLiteral("parts/nav.jinja"), "<nav>{{ title }}</nav>");
    // Template names are project-relative, whatever the folder of the page.
    fixture.write(QStringLiteral("pages/index.html.jinja"),
                  "{% extends 'layout.jinja' %}{% block body %}{% set title = 'Home' %}"
                  "{% include 'parts/nav.jinja' %}{% endblock %}");
    // The scan comes after the writes because fileAtPath is asked only for files that the fixture
    // already holds.
    auto settings = fixture.scannedSettings();
    auto page = settings->fileAtPath(QStringLiteral("pages/index.html.jinja"));
    // QVERIFY leaves the test when it fails, so the dereferences of page below are reached only
    // with a file that was found.
    QVERIFY(page && !page->isIgnored());

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeveritySuccess);
    // The output path is the template's path without its last suffix, so pages/index.html.jinja
    // gives pages/index.html. The title set inside the block is visible to the included nav, hence
    // Home inside the nav element.
    QCOMPARE(fixture.read(QStringLiteral("pages/index.html")),
             QByteArray("<html><nav>Home</nav></html>"));
    const auto logs = fixture.logs(QStringLiteral("pages/index.html.jinja"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("jinja"));
    QCOMPARE(logs[0].message, QStringLiteral("Template compiled successfully."));
}

void TemplateCompilerTest::autoescape_data()
{
    QTest::addColumn<bool>("autoescape");
    QTest::addColumn<QByteArray>("rendered");
    // The markup sits in a string inside an expression, which is what autoescaping acts on. Text
    // written directly in a template would come out unchanged in both rows.
    QTest::newRow("off") << false << QByteArray("<b>");
    QTest::newRow("on") << true << QByteArray("&lt;b&gt;");
}

void TemplateCompilerTest::autoescape()
{
    QFETCH(bool, autoescape);
    QFETCH(QByteArray, rendered);

    PipelineFixture fixture;
    fixture.write(QStringLiteral("index.jinja"), "{{ '<b>' }}");
    auto settings = fixture.scannedSettings();
    // The profile is changed between the scan and the run, with no refresh, so the flag has to be
    // read when the template is rendered.
    model::Profile::as<model::JinjaProfile>(
        settings->profile(QStringLiteral("jinja"), QLatin1String(model::ZeroId)))
        ->setAutoescape(autoescape);
    auto page = settings->fileAtPath(QStringLiteral("index.jinja"));

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeveritySuccess);
    QCOMPARE(fixture.read(QStringLiteral("index")), rendered);
}

void TemplateCompilerTest::failureLeavesTheOutput()
{
    PipelineFixture fixture;
    // An if without a condition cannot be parsed, so the renderer fails before it has any page to
    // give.
    fixture.write(QStringLiteral("page.html.jinja"), "{% if %}");
    // An output from an earlier run is put in place first. Without it the test could not tell an
    // output left alone from one that was emptied or replaced.
    fixture.write(QStringLiteral("page.html"), "previous");
    auto settings = fixture.scannedSettings();
    auto page = settings->fileAtPath(QStringLiteral("page.html.jinja"));

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral("page.html")), QByteArray("previous"));
    const auto logs = fixture.logs(QStringLiteral("page.html.jinja"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    // The message names the template and ends with the line of the error, here the only line of
    // the source. The text between comes from the renderer and is left open.
    QVERIFY2(logs[0].message.contains(QStringLiteral("page.html.jinja: ")) &&
                 logs[0].message.endsWith(QStringLiteral("(line 1)")),
             qPrintable(logs[0].message));
}

void TemplateCompilerTest::aTemplateNamedLikeAnOptionRenders()
{
    PipelineFixture fixture;
    // The path starts with two dashes, so a renderer given it as a bare argument could take it for
    // an option and print its help. The rendered word page shows that it was read as a template.
    fixture.write(QStringLiteral("--help.html.jinja"), "{{ 'page' }}");
    auto settings = fixture.scannedSettings();
    auto page = settings->fileAtPath(QStringLiteral("--help.html.jinja"));
    QVERIFY(page);

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeveritySuccess);
    QCOMPARE(fixture.read(QStringLiteral("--help.html")), QByteArray("page"));
}

void TemplateCompilerTest::aTemplateOfTheSettingsFileHasNoOutput()
{
    // With the default flow, .weftwork.jinja would render over the settings file.
    PipelineFixture fixture;
    {
        // This Settings object exists only to put a settings file on disk. The block ends its life
        // before scannedSettings makes the one under test.
        model::Settings defaults(fixture.handle());
        QVERIFY(defaults.write());
    }
    // The bytes are read before any run, as the reference for both refusals below. The template
    // renders to {}, so an overwrite would show as a difference.
    const QByteArray stored = fixture.read(QStringLiteral(".weftwork"));
    fixture.write(QStringLiteral(".weftwork.jinja"), "{}");
    auto settings = fixture.scannedSettings();
    auto page = settings->fileAtPath(QStringLiteral(".weftwork.jinja"));
    QVERIFY(page);
    // Dropping the suffix from .weftwork.jinja would give .weftwork itself, so no path is offered
    // at all, and the first run reports a missing output path instead of a forbidden one.
    QCOMPARE(page->outputPath(), std::nullopt);

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral(".weftwork")), stored);
    const auto logs = fixture.logs(QStringLiteral(".weftwork.jinja"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    QCOMPARE(logs[0].message,
             QStringLiteral(".weftwork.jinja has no output path; nothing was written."));

    // Nor when the settings file names it as the template's output.
    page->setOutputPath(QStringLiteral("./.weftwork"));
    // The leading ./ spells the same file differently, so comparing the text with .weftwork would
    // miss it. This refusal has its own message, which quotes the path as it was set.
    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral(".weftwork")), stored);
    // Entry 0 already holds the message of this second run, not that of the first.
    QCOMPARE(fixture.logs(QStringLiteral(".weftwork.jinja"))[0].message,
             QStringLiteral("./.weftwork is the project's settings file; nothing was written."));
}

// A site laid out as templates/{layouts,pages} with its values in data.json.
void TemplateCompilerTest::templateFolderAndDataFile()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("templates/layouts/base.jinja"),
                  "<html><title>{{ site.title }}</title>{% block body %}{% endblock %}</html>");
    fixture.write(QStringLiteral("templates/pages/index.jinja"),
                  "{% extends \"layouts/base.jinja\" %}{% block body %}"
                  "{% for post in posts %}<a>{{ post }}</a>{% endfor %}{% endblock %}");
    fixture.write(QStringLiteral("data.json"),
                  R"({"site": {"title": "Notes"}, "posts": ["one", "two"]})");
    auto settings = fixture.scannedSettings();
    const auto profile = jinjaProfile(*settings);
    // With this folder set, template names are resolved below it: the page's layouts/base.jinja
    // means templates/layouts/base.jinja. The imports checked further down are still given
    // relative to the project.
    profile->setValue(QStringLiteral("templateFolder"), QStringLiteral("templates"));
    profile->setValue(QStringLiteral("dataFile"), QStringLiteral("data.json"));
    // The imports are read again with the folder.
    settings->refreshFiles();

    auto page = settings->fileAtPath(QStringLiteral("templates/pages/index.jinja"));
    auto layout = settings->fileAtPath(QStringLiteral("templates/layouts/base.jinja"));
    QVERIFY(page && layout);
    QCOMPARE(page->imports(), QStringList{QStringLiteral("templates/layouts/base.jinja")});
    QVERIFY(layout->isIgnored());
    QVERIFY(!page->isIgnored());

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeveritySuccess);
    // Title and posts come from data.json as top-level names. The output still lands beside the
    // page, inside the templates folder, because the folder setting changes lookup and not output
    // paths.
    QCOMPARE(fixture.read(QStringLiteral("templates/pages/index")),
             QByteArray("<html><title>Notes</title><a>one</a><a>two</a></html>"));

    // Saving the layout rebuilds the page that extends it.
    fixture.write(QStringLiteral("templates/layouts/base.jinja"),
                  "<body>{{ site.title }}: {% block body %}{% endblock %}</body>");
    // The files are not refreshed after the layout is rewritten. The link is found through the
    // page's import, which did not change, and the page is what gets processed, since the layout
    // itself is ignored.
    const QList<model::FilePtr> targets = layout->targetFiles();
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.first()->path(), page->path());
    QCOMPARE(processing::process(*targets.first(), fixture.environment()),
             processing::SeveritySuccess);
    QCOMPARE(fixture.read(QStringLiteral("templates/pages/index")),
             QByteArray("<body>Notes: <a>one</a><a>two</a></body>"));
}

void TemplateCompilerTest::folderOrDataOutsideTheProjectIsRefused_data()
{
    // The rows cross the two settings with two ways out of the project: a path that climbs with ..
    // and one that looks inner but passes through a link. The message quotes the value as
    // configured, not the folder it leads to.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "linked" leads to a folder outside the project
    QTest::addColumn<QString>("message");

    QTest::newRow("folder climbing out") << "templateFolder"
                                         << "../templates"
                                         << "The template folder ../templates lies outside "
                                            "the project.";
    QTest::newRow("folder through a link")
        << "templateFolder"
        << "linked"
        << "The template folder linked lies outside the project.";
    QTest::newRow("data climbing out") << "dataFile"
                                       << "../data.json"
                                       << "The data file ../data.json lies outside the project.";
    QTest::newRow("data through a link")
        << "dataFile"
        << "linked/data.json"
        << "The data file linked/data.json lies outside the project.";
}

void TemplateCompilerTest::folderOrDataOutsideTheProjectIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    PipelineFixture fixture;
    QFile data(outside.filePath(QStringLiteral("data.json")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // If the data file were read through the link, the page would render as kept. An output that
    // still says previous rules that out.
    data.write(R"({"secret": "kept"})");
    data.close();
    QVERIFY(QFile::link(outside.path(), fixture.path(QStringLiteral("linked"))));
    fixture.write(QStringLiteral("index.html.jinja"), "{{ secret }}");
    fixture.write(QStringLiteral("index.html"), "previous");
    auto settings = fixture.scannedSettings();
    // No refresh follows, so the refusal has to come from the processing run itself and not from
    // an earlier check during a scan.
    jinjaProfile(*settings)->setValue(key, value);
    auto page = settings->fileAtPath(QStringLiteral("index.html.jinja"));

    QCOMPARE(processing::process(*page, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral("index.html")), QByteArray("previous"));
    const auto logs = fixture.logs(QStringLiteral("index.html.jinja"));
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].message.contains(message), qPrintable(logs[0].message));
}

QTEST_GUILESS_MAIN(TemplateCompilerTest)
#include "test_template_compiler.moc"

/*
 * Carries out the script steps of a file's chain: joining its imports, linting, minifying, and
 * linting while the minifier already runs. Each step does its work in a body handed to
 * processWithBlock, which sets a severity captured by reference; the step returns that severity
 * once the frame is done. Lint and minify each choose between two tools by profile and pass the
 * frame the other tool's name, so that switching tools leaves no stale records. The join leaves
 * its source map in m_chainMap for later steps, and the minify call is built outside its frame so
 * that its tool can start before the lint has a verdict.
 */
#include "processing/processor.h"
#include "processing/processors/script_options.h"
#include "processing/processors/tool_messages.h"

#include "processing/joined_source_map.h"
#include "processing/output_writer.h"
#include "processing/run_map.h"

#include "model/file_record.h"
#include "model/processor_registry.h"
#include "model/profile.h"
#include "model/result.h"
#include "model/script_languages.h"
#include "model/settings.h"
#include "model/tool_arguments.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <future>

namespace mirevale::processing {

namespace p = model::processor;
using tools::ToolPaths;
using tools::ToolRequest;
using tools::ToolResult;

namespace {

// An option list of the resource folder. Running without it would silently drop the
// profile's options.
model::Result<QJsonArray> optionList(const QString &path)
{
    QFile file(path);
    // The failure carries the path and the system's reason, and callers put it in a log record,
    // adding that the tool did not run.
    if (!file.open(QIODevice::ReadOnly))
        return model::Failure{
            QStringLiteral("Cannot read the option list %1: %2.").arg(path, file.errorString())};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file fails here as a parse error, and valid JSON of another shape, such as {"a":1},
    // fails the array test. An empty array passes.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return model::Failure{QStringLiteral("The option list %1 is not a JSON array.").arg(path)};
    return document.array();
}

// The script with its map's comment, as the tools end theirs: a data: URL (choice 1) or the map
// file beside the output (2).
QByteArray withMapComment(const QByteArray &script, int choice, const QByteArray &map,
                          const QString &outputAbsolutePath)
{
    // Callers pass a choice other than 0, and whatever is not 1 is treated as a map file. The URL
    // is then the bare file name, which resolves beside the script: output /p/app.js gives
    // app.js.map.
    const QByteArray url =
        choice == 1 ? QByteArray("data:application/json;charset=utf-8;base64," + map.toBase64())
                    : QByteArray(QFileInfo(outputAbsolutePath).fileName().toUtf8() + ".map");
    QByteArray body = script;
    while (!body.isEmpty() && QChar::isSpace(uchar(body.back())))
        body.chop(1);
    // The comment gets a line of its own, and a final newline is kept only if the script had one.
    // With choice 2 and output app.js, "a();\n\n" becomes "a();\n//#
    // sourceMappingURL=app.js.map\n".
    return body + "\n//# sourceMappingURL=" + url + (script.endsWith('\n') ? "\n" : "");
}

} // namespace

// Reads all pieces into memory before writing anything, so an unreadable piece leaves the earlier
// output as it was. The map is built from the same bytes that are joined, then the output is
// written, then the map file if one is wanted. Each failure adds one error record and ends the
// body.
Severity Processor::concatenate()
{
    // Stays SeverityNone when the frame does not call the body, which is how callers see that
    // nothing ran.
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Imports), [&](store::ManagedObjectContext &context,
                                                    store::Project *project) {
        const QString id = QLatin1String(p::Imports);
        const model::ProjectHandle &handle = m_file.settings()->project();
        const QStringList pieces = m_file.recursiveImports();
        QByteArray content;
        QList<JoinedPiece> joined;
        // Pieces are joined in the order recursiveImports gives them, with one newline between
        // neighbours and none after the last: "a" and "b" become "a\nb". Without it, a piece
        // ending in a line comment would swallow the first line of the next.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QFile piece(handle.absolutePath(pieces.at(i)));
            // A joined file without one of its pieces would be reported as merged
            // but broken.
            if (!piece.open(QIODevice::ReadOnly)) {
                result = SeverityError;
                addLog(context, project, id, result,
                       QStringLiteral("Cannot read %1: %2. Nothing was written.")
                           .arg(pieces.at(i), piece.errorString()));
                return;
            }
            // Each piece is read once, and the joined text is taken from the stored copy, so the
            // map and the output describe the same content.
            joined.append({piece.fileName(), piece.readAll()});
            content += joined.last().text;
            if (i + 1 < pieces.size())
                content += '\n';
        }
        // The minifier that rewrites the joined file leads its map through
        // this one, back to the pieces. Without one the join's map is the last, as the lint
        // step's profile asks.
        const model::ProfilePtr minifier = m_file.profileForProcessor(QLatin1String(p::Uglify));
        const model::ProfilePtr lint = m_file.profileForProcessor(QLatin1String(p::Jshint));
        // The minifier's profile decides whenever there is one, even if it asks for no map while
        // the lint profile does.
        const model::ProfilePtr mapped = minifier ? minifier : lint;
        // 0 means no map, 1 a map inside the script, 2 a map file beside it.
        const int choice = mapped ? model::sourceMapChoice(*mapped) : 0;
        QByteArray ownMap;
        // With a minifier to follow, the map is only kept in memory: ownMap stays empty, so the
        // joined script gets no map comment and no map file.
        if (minifier && choice != 0) {
            m_chainMap = joinedSourceMap(joined, m_file.outputAbsolutePath());
        } else if (choice != 0) {
            // Here lint cannot be null: choice is not 0, so some profile was found, and it was not
            // the minifier's.
            ownMap = joinedSourceMap(joined, m_file.outputAbsolutePath(),
                                     lint->boolValue(QStringLiteral("sourceMapContents")));
            m_chainMap = ownMap;
            content = withMapComment(content, choice, ownMap, m_file.outputAbsolutePath());
        }
        const QString output = m_file.outputPath().value_or(QString());
        if (const model::Result<void> written = writeOutput(content); !written) {
            result = SeverityError;
            addLog(context, project, id, result, written.error());
            return;
        }
        // Written after the output, so a failed output leaves no new map behind. Choice 1 needs no
        // file, its map being already in the content.
        if (choice == 2 && !ownMap.isEmpty()) {
            // The joined file is on disk by now, but the step still counts as failed because its
            // comment names a map that could not be written.
            if (const std::optional<QString> problem = OutputWriter::writeMap(m_file, ownMap)) {
                result = SeverityError;
                addLog(context, project, id, result, *problem);
                return;
            }
        }
        result = SeveritySuccess;
        addLog(context, project, id, result,
               QStringLiteral("Successfully merged imports in %1 :\n%2")
                   .arg(output, pieces.join(QLatin1Char('\n'))));
    });
    return result;
}

// Gathers what the linter must know to parse the file: the profile's language version, what wrote
// the file, the compiler's target when that was TypeScript, and whether the text uses module
// syntax.
model::ScriptLanguage Processor::scriptLanguage(const model::JshintProfile &profile) const
{
    model::ScriptLanguage language;
    language.esversion = profile.esversion();
    language.origin = m_origin;
    if (m_origin == model::ScriptOrigin::TypeScript) {
        if (const model::ProfilePtr compiler =
                m_file.profileForProcessor(QLatin1String(p::Typescript)))
            language.target = compiler->stringValue(QStringLiteral("target"));
    }
    // The text kept from the previous step is preferred to a read from disk. If there is none and
    // the file cannot be opened, module keeps its default and no error is raised here.
    if (m_text) {
        language.module = model::usesModuleSyntax(QString::fromUtf8(*m_text));
    } else if (QFile script(m_file.absolutePath()); script.open(QIODevice::ReadOnly)) {
        language.module = model::usesModuleSyntax(QString::fromUtf8(script.readAll()));
    }
    return language;
}

// The records go under the chosen tool's name, while the profile is looked up under JSHint's for
// both tools. Both branches only prepare a request; running it, reading the report and logging are
// shared, which requires either tool to print a report parseJshintReport understands.
Severity Processor::jshint()
{
    const auto profile = m_file.profileForProcessor<model::JshintProfile>();
    // The lint step runs JSHint, or ESLint where its profile says so; either replaces the
    // other's records of the file.
    const QString id = profile ? model::chosenTool(*profile) : QLatin1String(p::Jshint);
    const bool eslint = id == QLatin1String(p::Eslint);
    const QString name = eslint ? QStringLiteral("ESLint") : QStringLiteral("JSHint");
    Severity result = SeverityNone;
    processWithBlock(
        id,
        [&](store::ManagedObjectContext &context, store::Project *project) {
            if (!profile)
                return;
            const model::ScriptLanguage language = scriptLanguage(*profile);
            ToolRequest request;
            request.program = ToolPaths::node();
            // Declared outside the branch because JSHint reads the file by its path during runTool
            // below, so the object has to live until then.
            std::optional<tools::TemporaryRunFile> configurationFile;
            if (eslint) {
                model::ToolInput input;
                input.tool = ToolPaths::eslint();
                input.source = m_file.absolutePath();
                input.path = m_file.path();
                input.projectFolder = m_file.settings()->project().path();
                input.script = language;
                request.arguments = model::eslintCall(*profile, input).arguments;
                // The project's own configuration is its code: served by a worker of that
                // project alone.
                request.loadsProjectCode = request.arguments.contains(QLatin1String("--config"));
            } else {
                // Without the option list or the reporter the run would report nothing, or a
                // clean file that was never checked.
                const model::Result<QJsonArray> options = optionList(ToolPaths::jshintOptions());
                QString problem = options.error();
                const QFileInfo reporter(ToolPaths::jshintReporter());
                // The reporter is checked only once the option list has loaded, so a single
                // problem is reported. The list serves as a check here; the configuration itself
                // is built from the profile's options.
                if (options && (!reporter.isFile() || !reporter.isReadable()))
                    problem = QStringLiteral("Cannot read the JSHint reporter %1.")
                                  .arg(reporter.filePath());
                if (!problem.isEmpty()) {
                    result = SeverityError;
                    addLog(context, project, id, result,
                           problem + QStringLiteral(" JSHint did not run."));
                    return;
                }
                QJsonObject configuration = jshintConfiguration(
                    profile->options(), int(m_file.settings()->javascriptIndentation()),
                    profile->globalsDictionary());
                model::addLanguage(configuration, language);
                // One file per run: overlapping runs of a project never read each other's
                // options.
                configurationFile.emplace(
                    QStringLiteral("jshint-%1-").arg(m_file.settings()->project().uuid()),
                    QStringLiteral(".json"));
                if (!configurationFile->write(
                        QJsonDocument(configuration).toJson(QJsonDocument::Compact))) {
                    result = SeverityError;
                    addLog(context, project, id, result,
                           QStringLiteral("Cannot write the JSHint configuration: %1")
                               .arg(configurationFile->errorString()));
                    return;
                }
                request.arguments = {
                    ToolPaths::jshint(), m_file.absolutePath(),
                    QStringLiteral("--config=%1").arg(configurationFile->path()),
                    QStringLiteral("--reporter=%1").arg(ToolPaths::jshintReporter())};
            }
            const ToolResult run = runTool(id, request);
            // No record is added and result stays SeverityNone, since the frame rolls the
            // cancelled run back and keeps the previous records.
            if (run.cancelled)
                return;
            // ESLint exits 0 with its report; JSHint's status says only whether it found issues.
            const bool reported = run.started && (!eslint || run.succeeded());
            // An absent list and an empty one mean different things: absent is a failed run, empty
            // is a file without issues.
            const std::optional<QList<JshintIssue>> issues =
                reported ? parseJshintReport(run.standardOutput) : std::nullopt;
            if (!issues) {
                // No report at all is a failed run, not a clean file.
                result = SeverityError;
                // The runner's own message comes first. Without one, a silent run is described by
                // its status, and a run that printed something gets a short sentence with the
                // extracted failure text on the next line.
                QString message = run.message;
                if (message.isNull() && run.combinedOutput().trimmed().isEmpty())
                    message = QStringLiteral("%1 gave no report: %2 %3 and printed nothing.")
                                  .arg(name, prepared(id, request).name, run.statusText());
                else if (message.isNull())
                    message = QStringLiteral("%1 gave no report.").arg(name);
                const QString printed = failureMessage(run.combinedOutput()).value_or(QString());
                if (!printed.isEmpty())
                    message += QLatin1Char('\n') + printed;
                addLog(context, project, id, result, message);
                return;
            }
            if (issues->isEmpty()) {
                result = SeveritySuccess;
                addLog(context, project, id, result, QStringLiteral("No issues found."));
                return;
            }
            for (const JshintIssue &issue : *issues) {
                addLog(context, project, id, issue.severity, issue.message);
                // Each issue has its own record, while the step returns one severity folded from
                // all of them, starting at SeverityNone.
                result = combine(result, issue.severity);
            }
        },
        QLatin1String(p::Jshint), eslint ? QLatin1String(p::Jshint) : QLatin1String(p::Eslint));
    return result;
}

// One minify run, in one of three states: no profile, when only id and terser are set; a problem,
// when map is null and the request is unprepared; or ready to run. It must outlive both the tool
// and the frame, because finish() is called on its map after the output is written.
struct Processor::MinifyCall {
    QString id; // UglifyJS, or terser where the profile says so, with the same options
    bool terser = false;
    std::shared_ptr<model::UglifyProfile> profile;
    QString problem; // why the tool cannot run; null when it can
    std::unique_ptr<RunMap> map;
    ToolRequest request; // prepared
};

// Touches no log record, as no frame is open yet. A missing option list is kept in problem for
// minify() to report from inside its frame.
std::unique_ptr<Processor::MinifyCall> Processor::minifyCall()
{
    auto call = std::make_unique<MinifyCall>();
    call->profile = m_file.profileForProcessor<model::UglifyProfile>();
    call->id = call->profile ? model::chosenTool(*call->profile) : QLatin1String(p::Uglify);
    call->terser = call->id == QLatin1String(p::Terser);
    if (!call->profile)
        return call;
    const model::Result<QJsonArray> catalogue = optionList(ToolPaths::uglifyOptions());
    if (!catalogue) {
        call->problem =
            catalogue.error() + (call->terser ? QStringLiteral(" terser did not run.")
                                              : QStringLiteral(" UglifyJS did not run."));
        return call;
    }
    const QString tool = call->terser ? ToolPaths::terser() : ToolPaths::uglifyjs();
    model::ToolInput input{
        tool, m_file.absolutePath(), m_file.path(), m_file.settings()->project().path(), {}};
    // The map and the map arguments below are given the same input, so that both speak of the same
    // files.
    call->map = std::make_unique<RunMap>(*this, *call->profile, input);
    ToolRequest request;
    request.program = ToolPaths::node();
    request.arguments = QStringList{tool, m_file.absolutePath()} +
                        uglifyOptionArguments(*catalogue, call->profile->options(),
                                              int(m_file.settings()->javascriptIndentation())) +
                        model::minifierMapArguments(*call->profile, input);
    // Prepared here because jshintBesideUglifyjs() hands the request straight to the tool runner,
    // which needs the pass's cancellation and timeout in it.
    call->request = prepared(call->id, request);
    return call;
}

// A null ran makes the tool run here, inside the frame; otherwise the finished result is recorded
// as if it had just been produced. Either way the output is written only now.
Severity Processor::minify(MinifyCall *call, const ToolResult *ran)
{
    Severity result = SeverityNone;
    processWithBlock(
        call->id,
        [&](store::ManagedObjectContext &context, store::Project *project) {
            if (!call->profile)
                return;
            if (!call->problem.isNull()) {
                result = SeverityError;
                addLog(context, project, call->id, result, call->problem);
                return;
            }
            const ToolResult run = ran ? *ran : runTool(call->id, call->request);
            result = record(
                context, project, call->id, call->request, run,
                QStringLiteral("File minified successfully to %1")
                    .arg(m_file.outputPath().value_or(QString())),
                [](const ToolResult &failed) {
                    return uglifyFailureMessage(failed.combinedOutput());
                },
                [call] { return call->map->finish(); });
        },
        QLatin1String(p::Uglify),
        call->terser ? QLatin1String(p::Uglify) : QLatin1String(p::Terser));
    return result;
}

// The sequential form: the tool starts inside the frame, and the call lives until minify() has
// returned.
Severity Processor::uglifyjs()
{
    const std::unique_ptr<MinifyCall> call = minifyCall();
    return minify(call.get(), nullptr);
}

std::pair<Severity, std::optional<Severity>> Processor::jshintBesideUglifyjs()
{
    // The lint changes no text and no map, so the minify's input and map are the ones it
    // would get after the lint; only its output and record wait for the lint's verdict.
    const std::unique_ptr<MinifyCall> call = minifyCall();
    // Declared after call, so it is destroyed first. A future from std::async waits in its
    // destructor, so even if the lint throws, the tool has ended before the call's map goes.
    std::future<ToolResult> early;
    // The request is copied into the task, so the other thread uses no member of this object while
    // the lint runs here. If nothing is started, the future stays invalid and minify() deals with
    // the missing profile or the problem.
    if (call->profile && call->problem.isNull() && !m_environment.cancellation.isCancelled())
        early = std::async(std::launch::async,
                           [request = call->request] { return tools::ToolRunner::run(request); });
    const Severity lint = jshint();
    // Taken after the lint's frame has ended, so its records are no later than this. If it reads
    // 250 ms, the loop below waits until the clock shows at least 251.
    const QDateTime linted = QDateTime::currentDateTimeUtc();
    // Dropped unseen, but waited for: its map file goes with the call.
    const std::optional<ToolResult> ran =
        early.valid() ? std::optional<ToolResult>(early.get()) : std::nullopt;
    // Only an error stops the chain; warnings and SeverityNone go on. A cancelled lint also gets
    // past this point, but the minify's frame then does nothing.
    if (lint == SeverityError)
        return {lint, std::nullopt};
    // Records are ordered by their time, to the millisecond: the minify's comes after the
    // lint's, as it did when the minify ran after it.
    while (QDateTime::currentDateTimeUtc() <= linted)
        QThread::usleep(100);
    return {lint, minify(call.get(), ran ? &*ran : nullptr)};
}

} // namespace mirevale::processing

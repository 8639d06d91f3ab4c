/*
 * Runs the chain of tools that a file's kind calls for and records how each step ended. A pass
 * locks the output, runs the step that makes it and then the later steps on the result, and ends
 * with one notification. Steps work inside processWithBlock(), which clears the old records, runs
 * the step in a child store context and saves it or rolls it back. Inside that frame a tool's
 * result goes through record(), which writes the output and adds the log entry. Cancellation is
 * passed along by m_runCancelled, and written text is handed on through m_written and m_text.
 */
#include "processing/processor.h"

#include "processing/log_text.h"
#include "processing/output_writer.h"
#include "processing/processors/tool_messages.h"
#include "processing/run_map.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/processor_registry.h"
#include "model/settings.h"
#include "model/tool_arguments.h"
#include "model/user_defaults.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace mirevale::processing {

namespace p = model::processor;

Processor::Processor(model::File &file, ProcessingEnvironment environment)
    : m_file(file)
    , m_environment(std::move(environment))
{}

Severity process(model::File &file, const ProcessingEnvironment &environment)
{
    return Processor(file, environment).process();
}

Severity Processor::process()
{
    m_summary.clear();
    m_raised = SeverityNone;
    const std::optional<QString> type = m_file.fileType();
    if (!type || m_environment.cancellation.isCancelled())
        return SeverityNone;

    // Two passes over files that share an output (two partials of one main file saved
    // together) would otherwise write it at the same time.
    const QString output = m_file.outputAbsolutePath();
    // A file without an output is locked by its own path, so two passes over it still take turns.
    // The lock is held until process() returns, so it covers the whole chain.
    OutputLock lock(output.isEmpty() ? m_file.absolutePath() : output);

    const model::FileKind *kind = model::fileKind(*type);
    Severity outcome = kind ? runChain(*kind) : SeverityNone;
    // addLog() may have stored a higher severity than the step returned, for a missing profile. It
    // lifts the outcome of a chain that did something, but never turns "nothing ran" into a
    // result.
    if (outcome != SeverityNone)
        outcome = std::max(outcome, m_raised);
    notify(outcome);
    return outcome;
}

namespace {

// A second record for a compiled or joined output, so that the later steps (JSHint checks the
// produced file, UglifyJS minifies it in place) run on it.
model::FilePtr derivedOutputRecord(const model::File &source)
{
    // The derived record has the output as both its path and its output path, so a later step
    // reads that file and replaces it in place. It shares the source's settings and profiles but
    // is not listed in those settings, which is how the output checks recognise it.
    if (!source.outputPath() || source.outputPath()->isEmpty())
        return nullptr;
    auto derived = std::make_shared<model::File>(*source.outputPath(), source.settings());
    derived->setProfiles(source.profiles());
    derived->setOutputPath(*source.outputPath());
    return derived;
}

// The processors with a run of their own; every other one runs by its registry entry.
struct CustomRun {
    const char *processor;
    Severity (Processor::*run)();
};
constexpr CustomRun customRuns[] = {
    {p::Imports, &Processor::concatenate},
    {p::Jshint, &Processor::jshint},
    {p::Uglify, &Processor::uglifyjs},
};

} // namespace

Severity Processor::runChain(const model::FileKind &kind)
{
    // First what makes the output (the compiler, or the joining of a script's imports), then
    // the later steps of the flow on that output; the chain stops at an error.
    QString first = kind.compiler;
    // Joining is the first step only where the kind has no compiler and the file really has
    // imports; a script without them goes straight to the later steps.
    if (first.isEmpty() && kind.joinsImports && !m_file.imports().isEmpty())
        first = QLatin1String(p::Imports);
    // The compiler may also be listed among the processors; taken out here, it does not run a
    // second time on its own output.
    QStringList later = kind.processors;
    later.removeAll(kind.compiler);

    // Without its profile a per-file compiler does not even enter the frame, so the file's old
    // records stay; the later steps with a profile then run on the source alone.
    if (kind.perFileCompiler && !m_file.profileExistsForProcessor(first)) {
        const bool anyLater = std::any_of(later.cbegin(), later.cend(), [this](const QString &id) {
            return m_file.profileExistsForProcessor(id);
        });
        if (!anyLater)
            return SeverityNone;
        // With no first step no derived record is made, so the target below stays the source file.
        first.clear();
    }

    Severity outcome = SeverityNone;
    model::File *target = &m_file;
    model::FilePtr derived;
    if (!first.isEmpty()) {
        const Severity made = run(first);
        note(first, made);
        outcome = combine(outcome, made);
        if (later.isEmpty())
            return outcome;
        // Later steps need a produced file to work on. After an error, or without an output path,
        // the chain ends with what the first step returned.
        derived = derivedOutputRecord(m_file);
        if (made == SeverityError || !derived)
            return outcome;
        target = derived.get();
    }
    // A second Processor is bound to the target, so the later steps look up profiles and file
    // their records under the output's path when there is a derived record. The map and the text
    // of the first step have to be handed over by hand.
    Processor onTarget(*target, m_environment);
    if (kind.id == QLatin1String(model::filetype::Coffee))
        onTarget.m_origin = model::ScriptOrigin::CoffeeScript;
    else if (kind.id == QLatin1String(model::filetype::Ts))
        onTarget.m_origin = model::ScriptOrigin::TypeScript;
    onTarget.m_chainMap = m_chainMap;
    if (derived)
        onTarget.m_text = m_written;
    const auto noteStep = [&](const QString &processor, Severity step) {
        // Named after the tool the step ran (ESLint for the lint step, say).
        const model::ProfilePtr profile = target->profileForProcessor(processor);
        note(profile ? model::chosenTool(*profile) : processor, step);
        outcome = combine(outcome, step);
    };
    // The index is needed because a lint step and the minifier after it can be taken together,
    // which uses up two entries.
    for (qsizetype i = 0; i < later.size(); ++i) {
        const QString &processor = later.at(i);
        // The two run side by side only when they are neighbours in the list. For a lint step at
        // the end, value(i + 1) gives an empty string, so it runs alone.
        if (m_environment.minifyBesideLint && processor == QLatin1String(p::Jshint) &&
            later.value(i + 1) == QLatin1String(p::Uglify)) {
            const auto [lint, minified] = onTarget.jshintBesideUglifyjs();
            noteStep(processor, lint);
            // No minifier result means that the chain ends here, with the lint step already noted.
            if (!minified)
                break;
            noteStep(later.at(++i), *minified);
            if (*minified == SeverityError)
                break;
            continue;
        }
        const Severity step = onTarget.run(processor);
        noteStep(processor, step);
        if (step == SeverityError)
            break;
    }
    return outcome;
}

// The table of custom runs is asked first, so an entry there wins over the registry. An identifier
// that neither can run gives SeverityNone, which note() leaves out of the summary.
Severity Processor::run(const QString &processor)
{
    for (const CustomRun &custom : customRuns) {
        if (processor == QLatin1String(custom.processor))
            return (this->*custom.run)();
    }
    const model::ProcessorKind *kind = model::processorKind(processor);
    return kind && kind->arguments ? runStandard(*kind) : SeverityNone;
}

Severity Processor::runStandard(const model::ProcessorKind &kind)
{
    // Stays SeverityNone when processWithBlock() does not call the block, as after a cancellation
    // or without a profile.
    Severity result = SeverityNone;
    processWithBlock(kind.id, [&](store::ManagedObjectContext &context, store::Project *project) {
        const model::ProfilePtr profile = m_file.profileForProcessor(kind.id);
        if (!profile)
            return;
        model::ToolInput input{tools::ToolPaths::scriptsFolder() + QLatin1Char('/') + kind.tool,
                               m_file.absolutePath(), m_file.path(),
                               m_file.settings()->project().path(), m_file.loadPaths()};
        input.renamedImports = m_file.modulesThroughLoadPaths();
        // Has to live until the run is recorded: its finish() is called through the last argument
        // of runAndRecord(), after the output was written.
        RunMap map(*this, *profile, input);
        const model::ToolCall call = kind.arguments(*profile, input);
        tools::ToolRequest request;
        // A call that names no program is a script for Node; its first argument then gives the
        // tool's name in prepared().
        request.program = call.program.isEmpty() ? tools::ToolPaths::node() : call.program;
        request.arguments = call.arguments;
        request.loadsProjectCode = call.loadsProjectCode;
        if (call.sourceOnStandardInput) {
            QFile source(m_file.absolutePath());
            // An unreadable source ends the step with an error record; otherwise the tool would
            // compile empty input and its result could replace a good output.
            if (!source.open(QIODevice::ReadOnly)) {
                result = SeverityError;
                addLog(
                    context, project, kind.id, result,
                    QStringLiteral("Cannot read %1: %2").arg(m_file.path(), source.errorString()));
                return;
            }
            request.standardInput = source.readAll();
            // Its imports are then found from the source's own folder.
            request.workingDirectory = QFileInfo(m_file.absolutePath()).absolutePath();
        }
        const FailureText failureText =
            [&kind](const tools::ToolResult &run) -> std::optional<QString> {
            switch (kind.failure) {
            case model::FailureText::Sass:
                return sassFailureMessage(run.combinedOutput());
            case model::FailureText::Uglify:
                return uglifyFailureMessage(run.combinedOutput());
            case model::FailureText::Plain:
                break;
            }
            return failureMessage(run.combinedOutput());
        };
        result = runAndRecord(context, project, kind.id, request, kind.successMessage, failureText,
                              [&map] { return map.finish(); });
    });
    return result;
}

void Processor::note(const QString &processor, Severity severity)
{
    if (severity != SeverityNone)
        m_summary.append(store::Log::messageForProcessorAndSeverity(processor, severity));
}

void Processor::notify(Severity outcome)
{
    // The checks go from cheap to costly: the D-Bus notifier's isAvailable() asks the session bus,
    // so it comes after the user's own setting.
    if (outcome == SeverityNone || m_environment.cancellation.isCancelled())
        return;
    if (!model::UserDefaults().boolValue(QLatin1String(model::UserDefaults::ShowNotifications)))
        return;
    Notifier &notifier = m_environment.notifier ? *m_environment.notifier : platformNotifier();
    if (!notifier.isAvailable())
        return;
    const QString title = QStringLiteral("%1 - %2").arg(QFileInfo(m_file.path()).fileName(),
                                                        store::Log::severityString(outcome));
    notifier.deliver(title, m_summary.join(QStringLiteral(" \u279C ")));
}

// The frame of a run. Profiles may be looked up under another identifier than the records
// (profileProcessor), and the records of a second processor can be cleared as well (replaces). The
// block may be skipped, so callers start from a result that means "nothing ran".
void Processor::processWithBlock(const QString &processor, const Body &body,
                                 const QString &profileProcessor, const QString &replaces)
{
    store::ManagedObjectContext *parent = m_environment.mainContext;
    Q_ASSERT_X(parent, "Processor::processWithBlock", "A pass needs the main context");
    if (!parent || m_environment.cancellation.isCancelled())
        return;

    store::ManagedObjectContext child(parent);
    bool saved = false;
    // Reset for each run, so that a cancelled run does not cause the next one on this object to be
    // rolled back.
    m_runCancelled = false;
    child.performAndWait([&] {
        store::Project *project =
            store::Project::withUuid(child, m_file.settings()->project().uuid());
        // Old records go before the profile is checked: a file whose profile was taken away then
        // loses its outdated records although no tool runs.
        if (project) {
            for (store::Log *log : store::Log::logsFor(child, project, m_file.path(), processor))
                child.deleteObject(log);
            if (!replaces.isEmpty()) {
                for (store::Log *log : store::Log::logsFor(child, project, m_file.path(), replaces))
                    child.deleteObject(log);
            }
        }
        if (m_file.profileExistsForProcessor(profileProcessor.isEmpty() ? processor
                                                                        : profileProcessor))
            body(child, project);
        // A cancelled run leaves the store as it found it: no record says what it did not do.
        if (!project || m_runCancelled) {
            // Brings the deleted records back too. Without a project record the block has still
            // run, so a tool may have done its work, but nothing is kept in the store.
            child.rollback();
            return;
        }
        saved = child.save();
    });
    // The parent is saved only after the child's changes were. The pointer is captured by value,
    // so the block does not depend on this frame.
    if (saved)
        parent->perform([parent] { parent->save(); });
}

void Processor::addLog(store::ManagedObjectContext &context, store::Project *project,
                       const QString &processor, Severity severity, const QString &message)
{
    // A profile named but gone (a hand edit) was replaced by the first one: say so, as a
    // warning at least, so that the user can choose again.
    QString text = message;
    const QString missing = m_file.missingProfileForProcessor(processor);
    if (!missing.isEmpty()) {
        const model::ProfilePtr used = m_file.profileForProcessor(processor);
        text = QStringLiteral("The profile %1 named for this file does not exist; it was "
                              "processed with %2.\n")
                   .arg(missing, used ? used->name() : QStringLiteral("the first profile")) +
               message;
        // A success becomes a warning and an error stays an error. m_raised carries the change to
        // process(), since the callers return the severity they passed in.
        severity = std::max(severity, SeverityWarning);
        m_raised = std::max(m_raised, severity);
    }
    auto *log = context.insertNewObject<store::Log>();
    log->setProject(project);
    log->setPath(m_file.path());
    log->setProcessor(processor);
    log->setSeverity(severity);
    const QString kept = cappedMessage(text);
    if (!kept.isNull())
        log->setMessage(kept);
    // The listener gets the same shortened text as the record, and gets it before the child
    // context is saved or rolled back.
    if (m_environment.logWritten)
        m_environment.logWritten(LogEntry{processor, m_file.path(), severity, kept,
                                          m_file.settings()->project().path()});
}

// Fills in what the request left empty, while the cancellation is set in any case. Preparing a
// request twice changes nothing, which runAndRecord() relies on: it needs the final name for
// record(), and runTool() prepares again.
tools::ToolRequest Processor::prepared(const QString &processor,
                                       const tools::ToolRequest &request) const
{
    tools::ToolRequest named = request;
    named.cancellation = m_environment.cancellation;
    // Tools name files relative to their working folder: the project's, so that messages
    // read the same wherever Mirevale was started.
    if (named.workingDirectory.isEmpty() && m_file.settings())
        named.workingDirectory = m_file.settings()->project().path();
    // Plugins a file loads run only in a worker of its own project.
    if (named.projectKey.isEmpty())
        named.projectKey = m_file.settings()->project().path();
    // A timeout of the environment wins over one that the request already carries.
    if (m_environment.toolTimeout)
        named.timeout = *m_environment.toolTimeout;
    if (named.name.isEmpty()) {
        // Under Node the script is the tool: node with "/x/tool.js" as its first argument is named
        // by "tool.js" in the brackets, not by "node".
        const bool viaNode =
            request.program == tools::ToolPaths::node() && !request.arguments.isEmpty();
        const QString tool =
            QFileInfo(viaNode ? request.arguments.first() : request.program).fileName();
        const QString display = store::Log::processorString(processor);
        named.name = QStringLiteral("%1 (%2)").arg(display.isNull() ? processor : display, tool);
    }
    return named;
}

tools::ToolResult Processor::runTool(const QString &processor, const tools::ToolRequest &request)
{
    tools::ToolResult run = tools::ToolRunner::run(prepared(processor, request));
    // Tells the surrounding processWithBlock() to roll back. That frame clears the flag when it
    // starts, so the tool has to run inside the block.
    if (run.cancelled)
        m_runCancelled = true;
    return run;
}

// Returns SeverityError only if the record was made; in a cancelled pass, or without a profile for
// the processor, it is SeverityNone.
Severity Processor::reportError(const QString &processor, const QString &message)
{
    Severity result = SeverityNone;
    processWithBlock(processor, [&](store::ManagedObjectContext &context, store::Project *project) {
        addLog(context, project, processor, SeverityError, message);
        result = SeverityError;
    });
    return result;
}

model::Result<void> Processor::writeOutput(const QByteArray &contents)
{
    if (const std::optional<QString> problem = OutputWriter::write(m_file, contents))
        return model::Failure{*problem};
    // Kept for runChain(), which hands it to the steps after this one. A failed write returns
    // above and leaves both texts as they were.
    m_written = contents;
    // A step that rewrote this file in place leaves the text handed on out of date.
    m_text.reset();
    return {};
}

Severity Processor::runAndRecord(store::ManagedObjectContext &context, store::Project *project,
                                 const QString &processor, const tools::ToolRequest &request,
                                 const QString &successMessage, const FailureText &failureText,
                                 const AfterOutput &afterOutput)
{
    const tools::ToolRequest named = prepared(processor, request);
    const tools::ToolResult run = runTool(processor, named);
    return record(context, project, processor, named, run, successMessage, failureText,
                  afterOutput);
}

Severity Processor::record(store::ManagedObjectContext &context, store::Project *project,
                           const QString &processor, const tools::ToolRequest &named,
                           const tools::ToolResult &run, const QString &successMessage,
                           const FailureText &failureText, const AfterOutput &afterOutput)
{
    // No record is added for a cancelled run, and the flag makes processWithBlock() restore the
    // ones it deleted.
    if (run.cancelled) {
        m_runCancelled = true;
        return SeverityNone;
    }
    // Error is the starting point: of the branches below, only the last one, reached when
    // everything went well, changes it.
    Severity severity = SeverityError;
    QString message;
    if (!run.message.isNull()) {
        // Not started, killed or crashed: say so, then whatever it printed.
        message = run.message;
        const QString printed = failureText(run).value_or(QString());
        if (!printed.isEmpty())
            message += QLatin1Char('\n') + printed;
    } else if (!run.succeeded()) {
        // A tool that fails without a word still says which tool and how it ended.
        if (!run.combinedOutput().trimmed().isEmpty())
            message = failureText(run).value_or(QString());
        // Also covers a tool that did print something from which failureText() drew no message.
        if (message.trimmed().isEmpty())
            message = QStringLiteral("%1 failed: it %2 and printed nothing.")
                          .arg(named.name, run.statusText());
    } else if (const model::Result<void> written = writeOutput(run.standardOutput); !written) {
        // The output is written only after the tool succeeded, so a failing tool leaves the
        // previous output in place.
        message = written.error();
    } else if (const std::optional<QString> after =
                   afterOutput ? afterOutput() : std::optional<QString>()) {
        // The new output is already on disk here; the step still counts as an error, which stops
        // the chain.
        message = *after;
    } else {
        severity = SeveritySuccess;
        // What a successful tool printed to standard error is not lost: it is passed on with the
        // success message.
        message = withWarnings(successMessage, run.standardError);
    }
    addLog(context, project, processor, severity, message);
    return severity;
}

} // namespace mirevale::processing

/*
 * Reports an error for files whose names are not valid UTF-8, on the processor that would have
 * handled each first. The settings supply the names in displayable form; each gets a temporary
 * record, whose type selects candidate processors and whose profiles decide which one carries the
 * message.
 */
#include "processing/undecodable_names.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/settings.h"

namespace mirevale::processing {

namespace {

namespace p = model::processor;

// The processors a file of the type starts with, in the order its pass runs them.
QStringList firstProcessors(const QString &type)
{
    // Css shares the Sass processor.
    if (type == QLatin1String(model::filetype::Css) || type == QLatin1String(model::filetype::Sass))
        return {QLatin1String(p::Sass)};
    if (type == QLatin1String(model::filetype::Less))
        return {QLatin1String(p::Less)};
    if (type == QLatin1String(model::filetype::Stylus))
        return {QLatin1String(p::Stylus)};
    if (type == QLatin1String(model::filetype::Js))
        return {QLatin1String(p::Jshint), QLatin1String(p::Uglify)};
    if (type == QLatin1String(model::filetype::Coffee))
        return {QLatin1String(p::Coffee)};
    if (type == QLatin1String(model::filetype::Jinja))
        return {QLatin1String(p::Jinja)};
    // Other types have no processor here, so their files add no report.
    return {};
}

} // namespace

Severity reportUndecodableNames(model::Settings &settings, const ProcessingEnvironment &environment)
{
    Severity outcome = SeverityNone;
    for (const QString &shown : settings.undecodableFiles()) {
        // A stand-in record under the shown name, with the profiles of its type's flow.
        model::File file(shown, &settings);
        const std::optional<QString> type = file.fileType();
        if (!type)
            continue;
        // Stops at the first processor with a profile, so a file is reported at most once: a Js
        // file without a Jshint profile is reported under Uglify, if that has one.
        for (const QString &processor : firstProcessors(*type)) {
            if (!file.profileExistsForProcessor(processor))
                continue;
            const QString message =
                QStringLiteral("The name %1 is not valid UTF-8, so the file cannot be recorded "
                               "or processed; rename it.")
                    .arg(shown);
            outcome =
                combine(outcome, Processor(file, environment).reportError(processor, message));
            break;
        }
    }
    return outcome;
}

} // namespace mirevale::processing

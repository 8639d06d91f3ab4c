#include "processing/undecodable_names.h"

#include "model/file_record.h"
#include "model/processor_registry.h"
#include "model/settings.h"

namespace mirevale::processing {

namespace {

// The processors a file of the type starts with, in the order its pass runs them.
QStringList firstProcessors(const QString &type)
{
    const model::FileKind *kind = model::fileKind(type);
    if (!kind)
        return {};
    return kind->compiler.isEmpty() ? kind->processors : QStringList{kind->compiler};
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

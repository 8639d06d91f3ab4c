/*
 * Runs one tool for a typed profile: the caller's function builds the request from that profile,
 * runAndRecord runs it inside the frame, and the severity comes out through a captured variable.
 */
#pragma once

#include "processing/processor.h"

#include "model/file_record.h"
#include "processing/tools/tool_runner.h"
#include "store/managed_object_context.h"

namespace mirevale::processing {

template <class P>
Severity Processor::runProfiledTool(const QString &processor,
                                    const std::function<tools::ToolRequest(const P &)> &makeRequest,
                                    const QString &successMessage, const FailureText &failureText)
{
    // Keeps SeverityNone when the frame never calls the body or the profile is gone.
    Severity result = SeverityNone;
    processWithBlock(processor, [&](store::ManagedObjectContext &context, store::Project *project) {
        const auto profile = m_file.profileForProcessor<P>();
        if (!profile)
            return;
        result = runAndRecord(context, project, processor, makeRequest(*profile), successMessage,
                              failureText);
    });
    return result;
}

} // namespace mirevale::processing

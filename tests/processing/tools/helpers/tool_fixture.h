#pragma once

#include "processing/tools/tool_runner.h"

#include <QString>

namespace mirevale::tools::test {

inline QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// What a failed comparison should show: the whole run, both streams included.
inline QByteArray describe(const ToolResult &result)
{
    return "started=" + QByteArray::number(result.started) +
           " exit=" + QByteArray::number(result.exitCode) + " message=" + result.message.toUtf8() +
           "\n--- stdout\n" + result.standardOutput + "\n--- stderr\n" + result.standardError;
}

} // namespace mirevale::tools::test

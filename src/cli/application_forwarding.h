#pragma once

#include "cli/command.h"

#include <optional>

namespace mirevale::cli {

// The commands that change the project list are carried out by the desktop application when
// it runs, so that its window and its watch follow at once. Prints what the application
// replied and gives its exit status; std::nullopt when no application runs (or when this
// process is the application itself).
std::optional<int> forwardToApplication(const QString &command, const QStringList &args,
                                        CommandContext &context);

} // namespace mirevale::cli

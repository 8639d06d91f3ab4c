#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

namespace mirevale::cli {

// Exit statuses shared by every command. For ExitUsage the caller prints the command's usage
// line after whatever the command said.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

struct CommandContext {
    QTextStream &out;
    QTextStream &err;
};

struct Command {
    QString name;
    QString usage;   // e.g. "files DIR [--json]"
    QString summary; // one line for the help text
    std::function<int(const QStringList &args, CommandContext &context)> run;
    QString help = {}; // what `--help` says beyond the usage and the summary
};

// Commands register themselves from their own source file:
//   static const cli::Registration registration{{"files", "files DIR [--json]", "…", &run}};
class CommandRegistry {
public:
    static void add(Command command);
    static const Command *find(const QString &name);
    static std::vector<Command> all(); // sorted by name
};

struct Registration {
    explicit Registration(Command command) { CommandRegistry::add(std::move(command)); }
};

} // namespace mirevale::cli

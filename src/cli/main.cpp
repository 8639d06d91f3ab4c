/*
 * Turns the command line into one command run and its result into the exit status. With no
 * command, or with --verbose alone, it opens the desktop application where that is built in and
 * otherwise prints the usage. Another first argument is help, the version or a name looked up in
 * the registry; the command found gets the remaining arguments and the two output streams. The
 * static s_verbose decides what the message handler lets through, so it is set before the handler
 * is installed.
 */
#include "cli/command.h"
#ifdef MIREVALE_GUI
#include "ui/app/desktop_application.h"
#endif

#include "shell/allocator.h"
#include "shell/process_limits.h"
#include "shell/update_feed.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace mirevale;

namespace {

// The summary's words in lines of at most `width` characters.
QStringList wrapped(const QString &text, qsizetype width)
{
    // A word longer than width is not cut but stands alone on its line. With width 10, "one two
    // three" becomes "one two" and "three", as 7 + 1 + 5 is 13.
    QStringList lines;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && lines.last().size() + 1 + word.size() <= width)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines.append(word);
    }
    return lines;
}

// One row a command, its summary beside the usage (below a long one), within 80 columns.
void printUsage(QTextStream &stream)
{
    // Summaries start after 33 characters, which leaves 80 - 33 = 47 for their text.
    constexpr qsizetype Column = 33;
    constexpr qsizetype Width = 80;
    stream << "Usage: mirevale COMMAND [ARGUMENTS] [--help] [--verbose]\n"
              "   or: mirevale --version\n"
#ifdef MIREVALE_GUI
              "   or: mirevale\n\n"
              "With no command, mirevale opens its window (the desktop application); every\n"
              "command runs in the terminal without one.\n"
#else
              "\nThis build has no desktop application: every use names a command.\n"
#endif
              "\nCommands:\n";
    for (const cli::Command &command : cli::CommandRegistry::all()) {
        QString row = QStringLiteral("  ") + command.usage;
        // With its two-space indent, a usage of 31 characters or more fills the column, so it gets
        // a line of its own; the cleared row then pads to 33 blanks before the summary.
        if (row.size() >= Column) {
            stream << row << '\n';
            row.clear();
        }
        for (const QString &line : wrapped(command.summary, Width - Column)) {
            stream << row.leftJustified(Column) << line << '\n';
            row.clear();
        }
    }
    stream << "\n`mirevale COMMAND --help` describes a command.\n";
    stream.flush();
}

void printCommandHelp(const cli::Command &command, QTextStream &stream)
{
    // The summary is worded for the table, so its first letter is raised and a full stop added to
    // make it a sentence here.
    stream << "Usage: mirevale " << command.usage << "\n\n"
           << command.summary.left(1).toUpper() << command.summary.mid(1) << ".\n";
    if (!command.help.isEmpty())
        stream << '\n' << command.help << '\n';
    stream << "\nOptions of every command:\n"
              "  --help     this text\n"
              "  --verbose  the diagnostics of the system log on standard error\n";
    stream.flush();
}

// The system log's diagnostics ("Modified path : ...") are for --verbose only.
bool s_verbose = false;
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Warnings and worse pass whatever s_verbose says.
    if (!s_verbose && (type == QtInfoMsg || type == QtDebugMsg))
        return;
    std::fputs(qUtf8Printable(qFormatLogMessage(type, context, message)), stderr);
    std::fputc('\n', stderr);
}

// Whether the arguments before a "--" hold one of the options.
bool hasOption(const QStringList &args, std::initializer_list<const char *> names)
{
    for (const QString &arg : args) {
        // What follows "--" is no option, even when it reads like one: `-- --help` asks for no
        // help.
        if (arg == QLatin1String("--"))
            return false;
        for (const char *name : names) {
            if (arg == QLatin1String(name))
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    shell::limitAllocatorArenas();
    shell::raiseOpenFileLimit();

    // Set before the ways part, since Qt builds the paths of settings and data from these names
    // and the windows and the commands must agree on them.
    QCoreApplication::setOrganizationName(QStringLiteral("ondrik"));
    QCoreApplication::setApplicationName(QStringLiteral("mirevale"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::CommandContext context{out, err};

    // `mirevale --verbose` opens the windows too, with the diagnostics on standard error.
    const bool desktop =
        argc < 2 || (argc == 2 && QLatin1String(argv[1]) == QLatin1String("--verbose"));
    if (desktop) {
#ifdef MIREVALE_GUI
        s_verbose = argc == 2;
        qInstallMessageHandler(&messageHandler);
        // The running application carries out the list commands forwarded to it.
        return ui::runDesktopApplication(
            argc, argv,
            [](const QString &name, const QStringList &args, QTextStream &out, QTextStream &err) {
                const cli::Command *command = cli::CommandRegistry::find(name);
                if (!command)
                    return int(cli::ExitUsage);
                // These streams are the lambda's own parameters, not the ones on stdout and stderr
                // above, so a forwarded command answers where its caller wants.
                cli::CommandContext forwarded{out, err};
                return command->run(args, forwarded);
            });
#else
        // A headless build has no windows to open.
        printUsage(err);
        return cli::ExitUsage;
#endif
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    if (name == QLatin1String("help") || name == QLatin1String("--help") ||
        name == QLatin1String("-h")) {
        printUsage(out);
        return cli::ExitOk;
    }
    if (name == QLatin1String("--version")) {
        out << "mirevale " << shell::ApplicationVersion::shortVersion() << '\n';
        return cli::ExitOk;
    }
    const cli::Command *command = cli::CommandRegistry::find(name);
    if (!command) {
        if (name.startsWith(QLatin1Char('-')))
            err << "mirevale: unknown option " << name << '\n';
        else
            err << "mirevale: unknown command \"" << name << "\"\n";
        printUsage(err);
        return cli::ExitUsage;
    }

    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(2);
    // Help is looked for before the command runs, so `remove site --help` removes nothing.
    if (hasOption(args, {"--help", "-h"})) {
        printCommandHelp(*command, out);
        return cli::ExitOk;
    }
    // Taken out of the arguments once seen, as a command that checks its options would refuse it
    // as unknown.
    s_verbose = hasOption(args, {"--verbose"});
    if (s_verbose)
        args.removeAt(args.indexOf(QLatin1String("--verbose")));
    qInstallMessageHandler(&messageHandler);
    const int status = command->run(args, context);
    if (status == cli::ExitUsage)
        err << "Usage: mirevale " << command->usage << '\n';
    out.flush();
    err.flush();
    return status;
}

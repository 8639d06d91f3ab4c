#include "cli/command.h"
#ifdef MIREVALE_GUI
#include "ui/app/desktop_application.h"
#endif

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace mirevale;

namespace {

void printUsage(QTextStream &stream)
{
    stream << "Usage: mirevale COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const cli::Command &command : cli::CommandRegistry::all())
        stream << "  " << command.usage.leftJustified(36) << ' ' << command.summary << '\n';
    stream.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("ondrik"));
    QCoreApplication::setApplicationName(QStringLiteral("mirevale"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::CommandContext context{out, err};

    if (argc < 2) {
#ifdef MIREVALE_GUI
        // The running application carries out the list commands forwarded to it.
        return ui::runDesktopApplication(
            argc, argv,
            [](const QString &name, const QStringList &args, QTextStream &out, QTextStream &err) {
                const cli::Command *command = cli::CommandRegistry::find(name);
                if (!command)
                    return int(cli::ExitUsage);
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
    const cli::Command *command = cli::CommandRegistry::find(name);
    if (!command) {
        err << "mirevale: unknown command \"" << name << "\"\n";
        printUsage(err);
        return cli::ExitUsage;
    }

    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(2);
    const int status = command->run(args, context);
    if (status == cli::ExitUsage)
        err << "Usage: mirevale " << command->usage << '\n';
    out.flush();
    err.flush();
    return status;
}

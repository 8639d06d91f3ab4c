#include "cli/application_forwarding.h"

#include "shell/instance_channel.h"

#include <QFileInfo>

namespace mirevale::cli {

namespace {

// The application runs in another folder: a folder named relative to ours is sent whole.
QStringList absoluteFolders(const QString &command, QStringList args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (command == QLatin1String("add") && args.at(i) == QLatin1String("--group")) {
            ++i;
            continue;
        }
        const QFileInfo info(args.at(i));
        if (info.exists())
            args[i] = info.absoluteFilePath();
        break; // only the first argument names a folder
    }
    return args;
}

} // namespace

std::optional<int> forwardToApplication(const QString &command, const QStringList &args,
                                        CommandContext &context)
{
    if (shell::InstanceServer::isServingInThisProcess())
        return std::nullopt;
    const std::optional<shell::InstanceReply> reply =
        shell::InstanceClient::send({command, absoluteFolders(command, args)});
    if (!reply)
        return std::nullopt;
    context.out << reply->out;
    context.err << reply->err;
    context.out.flush();
    context.err.flush();
    return reply->status;
}

} // namespace mirevale::cli

#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "shell/headless_session.h"

#include <QFileInfo>

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("add"), args, context))
        return *status;
    QString folder;
    QString groupName;
    bool hasGroup = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--group")) {
            if (i + 1 >= args.size() || hasGroup)
                return ExitUsage;
            hasGroup = true;
            groupName = args.at(++i);
        } else if (folder.isEmpty()) {
            folder = args.at(i);
        } else {
            return ExitUsage;
        }
    }
    if (folder.isEmpty())
        return ExitUsage;
    if (!QFileInfo(folder).isDir()) {
        context.err << "mirevale: no such folder: " << folder << '\n';
        return ExitFailed;
    }

    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    shell::ProjectList &list = session.list();
    store::Group *group = nullptr;
    if (hasGroup) {
        for (store::Group *candidate : list.groups()) {
            if (candidate->name() == groupName) {
                group = candidate;
                break;
            }
        }
        if (!group && !(group = list.addGroup(groupName))) {
            context.err << "mirevale: could not save the group \"" << groupName << "\"\n";
            return ExitFailed;
        }
    }
    const int index = group ? int(list.projectsOfGroup(group).size()) : 0;
    store::Project *project = list.addProjectAtUrl(folder, group, index);
    if (!project) {
        context.err << "mirevale: could not save the project " << folder << '\n';
        return ExitFailed;
    }
    session.app().waitForBackgroundWork();
    store::Group *added = list.groupOfProject(project);
    context.out << "Added \"" << project->name() << "\" to group \""
                << (added ? added->name() : QString()) << "\"\n";
    return ExitOk;
}

const Registration registration{
    {QStringLiteral("add"), QStringLiteral("add DIR [--group NAME]"),
     QStringLiteral("register a project folder and write its settings file"), &run}};

} // namespace

} // namespace mirevale::cli

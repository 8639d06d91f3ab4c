#pragma once

#include "cli/printer.h"
#include "shell/user_interface.h"

#include <map>
#include <memory>

namespace mirevale::cli {

// The terminal stands in for every project window: it is always "open", on no particular
// pane, and prints what a window would show.
class ConsoleWindow : public shell::ProjectWindowHook {
public:
    ConsoleWindow(Printer &printer, model::Project *project)
        : m_printer(printer)
        , m_project(project)
    {}

    void didRefreshSettings() override;
    void showLogs() override;
    void showWindow() override {}

private:
    Printer &m_printer;
    model::Project *m_project;
};

class ConsoleWindows : public shell::ConsoleInterface {
public:
    ConsoleWindows(Printer &printer, QTextStream &err)
        : shell::ConsoleInterface(err)
        , m_printer(printer)
    {}
    shell::ProjectWindowHook *windowControllerForProject(model::Project *project, bool) override;
    void activateApplication() override {}
    // A line saying where the logs are, after warnings or errors.
    void showLogsOfProject(model::Project *project, shell::ShowLogs how) override;

private:
    Printer &m_printer;
    std::map<model::Project *, std::unique_ptr<ConsoleWindow>> m_windows;
};

} // namespace mirevale::cli

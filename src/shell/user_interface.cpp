/*
 * Formats store errors as one line for the log or the command line's stream; both presenters
 * answer false.
 */
#include "shell/user_interface.h"

#include <QDebug>

namespace mirevale::shell {

namespace {
QString describe(const store::StoreError &error)
{
    // Text "Disk full", domain "store" and code 5 give "Disk full (store 5)".
    return QStringLiteral("%1 (%2 %3)").arg(error.text(), error.domain).arg(error.code);
}
} // namespace

bool UserInterface::presentError(const store::StoreError &error)
{
    qWarning().noquote() << describe(error);
    return false;
}

bool ConsoleInterface::presentError(const store::StoreError &error)
{
    m_err << "mirevale: " << describe(error) << '\n';
    m_err.flush();
    return false;
}

} // namespace mirevale::shell

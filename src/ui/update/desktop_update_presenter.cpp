/*
 * Turns each outcome of an update check into something on screen. A failed check, an up-to-date
 * program and a missing feed each give a message box with a single button, so its answer is not
 * looked at. An offer gets a window of its own, remembered in m_window so that a later offer can
 * replace it.
 */
#include "ui/update/desktop_update_presenter.h"

#include "ui/common/message_box.h"
#include "ui/update/update_window_controller.h"

namespace mirevale::ui {

using shell::ApplicationVersion;
using shell::UpdateManager;

void DesktopUpdatePresenter::showCheckError()
{
    MessageBox::ask(nullptr, QMessageBox::Warning,
                    QString::fromUtf8(UpdateManager::UpdateErrorMessage),
                    QString::fromUtf8(UpdateManager::CheckErrorInformation),
                    {QString::fromUtf8(UpdateManager::CancelUpdateButton)});
}

void DesktopUpdatePresenter::showUpToDate()
{
    MessageBox::ask(nullptr, QMessageBox::Information,
                    QString::fromUtf8(UpdateManager::UpToDateMessage),
                    QString::fromUtf8(UpdateManager::UpToDateInformation)
                        .arg(ApplicationVersion::name(), ApplicationVersion::shortVersion()),
                    {QStringLiteral("OK")});
}

void DesktopUpdatePresenter::showUpdate(const shell::UpdateFeed &feed)
{
    // The window deletes itself on closing and the QPointer then becomes null, so an offer the
    // user has already closed is skipped here.
    if (m_window)
        m_window->close(); // replaced by the newer offer
    m_window = new UpdateWindowController(feed);
    m_window->show();
    m_window->raise();
}

void DesktopUpdatePresenter::showNoFeed()
{
    MessageBox::ask(nullptr, QMessageBox::Information, QStringLiteral("No update feed"),
                    QString::fromUtf8(UpdateManager::NoFeedText), {QStringLiteral("OK")});
}

} // namespace mirevale::ui

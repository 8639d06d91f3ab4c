#include "ui/common/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace mirevale::ui {

namespace {
bool s_testing = false;
QStringList s_answers;
QString s_lastMessage;
} // namespace

QString FileDialog::chooseFolder(QWidget *parent, const QString &message)
{
    s_lastMessage = message;
    if (s_testing)
        return s_answers.isEmpty() ? QString() : s_answers.takeFirst();
    QFileDialog dialog(parent, message);
    dialog.setObjectName(QStringLiteral("openPanel"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::LookIn, message);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setTesting(bool testing)
{
    s_testing = testing;
    s_answers.clear();
    s_lastMessage.clear();
}

void FileDialog::answerNext(const QString &path)
{
    s_answers.append(path);
}

QString FileDialog::lastMessage()
{
    return s_lastMessage;
}

} // namespace mirevale::ui

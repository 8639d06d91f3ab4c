/*
 * Runs Qt's file dialogs for a folder, a save location or several files, or takes the answer from
 * a static queue in testing mode. Saving and opening put the chosen paths through the panel's
 * validator in both modes: CheckedFileDialog does so in accept(), takeAnswer() while it empties
 * the queue. chooseFolder() takes only a message and neither validates nor confines. The queue,
 * the last message and the last panel are shared by all callers.
 */
#include "ui/common/file_dialog.h"

#include "ui/common/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QStringList>

namespace mirevale::ui {

namespace {
bool s_testing = false;
QList<QStringList> s_answers;
QString s_lastMessage;
FileDialog::Panel s_lastPanel;

// Both paths are cleaned first, so ".." parts and trailing slashes do not matter. The slash added
// to the base keeps siblings out: with root /a/b, /a/b/c is inside but /a/bc is not. Root "/" has
// its own test because adding a slash gives "//", which a path such as /a does not start with.
bool within(const QString &root, const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(root);
    return clean == base || clean.startsWith(base + QLatin1Char('/')) || base == QLatin1String("/");
}

void showRefusal(QWidget *parent, const FileDialog::Refusal &refusal)
{
    MessageBox::ask(parent, QMessageBox::Warning, refusal.description, refusal.suggestion,
                    {QStringLiteral("OK")});
}

// The first refused path decides for the whole selection, and the paths after it are not
// validated.
std::optional<FileDialog::Refusal> refusalOf(const FileDialog::Panel &panel,
                                             const QStringList &paths)
{
    if (!panel.validate)
        return std::nullopt;
    for (const QString &path : paths) {
        if (std::optional<FileDialog::Refusal> refusal = panel.validate(path))
            return refusal;
    }
    return std::nullopt;
}

// A panel that checks what the user confirms and stays open on a refusal.
class CheckedFileDialog : public QFileDialog {
public:
    CheckedFileDialog(QWidget *parent, const FileDialog::Panel &panel)
        : QFileDialog(parent, panel.message)
        , m_panel(panel)
    {
        // With Qt's own dialog, returning early from accept() leaves it on screen, which the
        // refusal there relies on.
        setOption(QFileDialog::DontUseNativeDialog);
        if (!panel.confinedTo.isEmpty()) {
            connect(this, &QFileDialog::directoryEntered, this, [this](const QString &folder) {
                // The root counts as inside itself, so going back to it does not trigger another
                // redirect.
                const QString confined = FileDialog::confinedFolder(m_panel.confinedTo, folder);
                if (confined != folder)
                    setDirectory(confined);
            });
        }
    }

    void accept() override
    {
        // This check comes before those of the base accept(), such as the question about
        // overwriting an existing file.
        if (std::optional<FileDialog::Refusal> refusal = refusalOf(m_panel, selectedFiles())) {
            showRefusal(this, *refusal);
            return;
        }
        QFileDialog::accept();
    }

private:
    FileDialog::Panel m_panel;
};

// The test answers, each checked as the panel would: refused ones are reported and skipped.
QStringList takeAnswer(QWidget *parent, const FileDialog::Panel &panel)
{
    // Each round uses up one answer: of a refused and a good one, the first is reported and the
    // second returned. A queue that runs out ends like a cancelled panel, with an empty list.
    while (!s_answers.isEmpty()) {
        const QStringList answer = s_answers.takeFirst();
        if (std::optional<FileDialog::Refusal> refusal = refusalOf(panel, answer)) {
            showRefusal(parent, *refusal);
            continue;
        }
        return answer;
    }
    return {};
}

} // namespace

QString FileDialog::chooseFolder(QWidget *parent, const QString &message)
{
    // Only the message is recorded here; lastPanel() still gives the panel of an earlier
    // saveFile() or openFiles().
    s_lastMessage = message;
    if (s_testing)
        return s_answers.isEmpty() ? QString() : s_answers.takeFirst().value(0);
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

QString FileDialog::saveFile(QWidget *parent, const Panel &panel)
{
    s_lastMessage = panel.message;
    s_lastPanel = panel;
    // A save uses the first path of the queued answer, although the validator is given the others
    // too.
    if (s_testing)
        return takeAnswer(parent, panel).value(0);
    CheckedFileDialog dialog(parent, panel);
    dialog.setObjectName(QStringLiteral("savePanel"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(panel.folder);
    if (!panel.name.isEmpty())
        dialog.selectFile(panel.name);
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QStringList FileDialog::openFiles(QWidget *parent, const Panel &panel)
{
    s_lastMessage = panel.message;
    s_lastPanel = panel;
    if (s_testing)
        return takeAnswer(parent, panel);
    CheckedFileDialog dialog(parent, panel);
    dialog.setObjectName(QStringLiteral("openPanel"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDirectory(panel.folder);
    // Suffixes are given without the dot: "txt" and "log" become the single filter "*.txt *.log".
    if (!panel.suffixes.isEmpty()) {
        QStringList patterns;
        for (const QString &suffix : panel.suffixes)
            patterns.append(QStringLiteral("*.") + suffix);
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString FileDialog::confinedFolder(const QString &root, const QString &folder)
{
    // A folder outside goes back to the root itself: with root /a/b, /a gives /a/b, while /a/b/c
    // stays as it is.
    return within(root, folder) ? folder : root;
}

void FileDialog::setTesting(bool testing)
{
    // Switching either way drops what earlier calls left, so answers have to be queued after this
    // call.
    s_testing = testing;
    s_answers.clear();
    s_lastMessage.clear();
    s_lastPanel = Panel();
}

void FileDialog::answerNext(const QString &path)
{
    s_answers.append(QStringList{path});
}

void FileDialog::answerNextFiles(const QStringList &paths)
{
    s_answers.append(paths);
}

QString FileDialog::lastMessage()
{
    return s_lastMessage;
}

FileDialog::Panel FileDialog::lastPanel()
{
    return s_lastPanel;
}

} // namespace mirevale::ui

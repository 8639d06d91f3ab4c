/*
 * Builds a QMessageBox whose buttons carry their list position in the "answer" property, runs it
 * and reads that property back from the clicked button. In testing mode ask() builds no box and
 * takes a queued index instead. The queue and the recorded questions are static, and setTesting()
 * empties both, so answers are queued after it.
 */
#include "ui/common/message_box.h"

#include <QAbstractButton>
#include <QPushButton>

namespace mirevale::ui {

namespace {
bool s_testing = false;
QList<int> s_answers;
QList<MessageBox::Question> s_questions;
} // namespace

QMessageBox *MessageBox::build(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                               const QString &informativeText, const QStringList &buttons)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert"));
    box->setIcon(icon);
    box->setText(text);
    box->setInformativeText(informativeText);
    box->setWindowTitle(QStringLiteral("Mirevale"));
    box->setAccessibleName(text);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The first button is the default one, the last the one Escape chooses.
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole
                   : (i == buttons.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        // A single button is both first and last: it gets the accept role and becomes the default
        // and the escape button.
        QPushButton *button = box->addButton(buttons.at(i), role);
        button->setAccessibleName(buttons.at(i));
        button->setProperty("answer", int(i));
        if (i == 0)
            box->setDefaultButton(button);
        if (i == buttons.size() - 1)
            box->setEscapeButton(button);
    }
    if (parent)
        box->setWindowModality(Qt::WindowModal);
    return box;
}

int MessageBox::ask(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                    const QString &informativeText, const QStringList &buttons)
{
    // The list needs at least one button, since an empty one would make this -1, below the lower
    // bound used for test answers.
    const int last = int(buttons.size()) - 1;
    if (s_testing) {
        s_questions.append({icon, text, informativeText, buttons});
        const int answer = s_answers.isEmpty() ? last : s_answers.takeFirst();
        // A queued index is clamped to the buttons: with two of them, 5 becomes 1 and -1 becomes
        // 0.
        return qBound(0, answer, last);
    }
    QMessageBox *box = build(parent, icon, text, informativeText, buttons);
    box->exec();
    const QAbstractButton *clicked = box->clickedButton();
    // Read before the box is deleted, because the button is deleted with it.
    const int answer = clicked ? clicked->property("answer").toInt() : last;
    delete box;
    return answer;
}

void MessageBox::setTesting(bool testing)
{
    s_testing = testing;
    s_answers.clear();
    s_questions.clear();
}

void MessageBox::answerNext(int button)
{
    s_answers.append(button);
}

QList<MessageBox::Question> MessageBox::takeQuestions()
{
    return std::exchange(s_questions, {});
}

} // namespace mirevale::ui

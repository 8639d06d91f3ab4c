#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace mirevale::ui {

// Alerts and questions. With a parent window the alert is a sheet (window-modal); without
// one it is application-modal. Tests take over the answers: no dialog is shown, each
// question is recorded and answered from the queue (the last button when it is empty).
class MessageBox {
public:
    struct Question {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QString informativeText;
        QStringList buttons;
    };

    // The index of the button chosen (0 for the first); the last button when the alert is
    // closed without one.
    static int ask(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                   const QString &informativeText, const QStringList &buttons);
    // The alert ask() shows, not yet shown (also for pictures of it).
    static QMessageBox *build(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                              const QString &informativeText, const QStringList &buttons);

    // Test hooks.
    static void setTesting(bool testing);
    static void answerNext(int button);
    static QList<Question> takeQuestions();
};

} // namespace mirevale::ui

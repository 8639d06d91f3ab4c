#pragma once

#include <QString>

class QWidget;

namespace mirevale::ui {

// Open panels. With a parent window the panel is a sheet (window-modal). Tests take over the
// answers: no panel is shown and the next queued path is returned ("" when none is queued).
class FileDialog {
public:
    // A folder chosen by the user (new folders can be made); "" when cancelled.
    static QString chooseFolder(QWidget *parent, const QString &message);

    // Test hooks.
    static void setTesting(bool testing);
    static void answerNext(const QString &path);
    // The message of the last panel asked for.
    static QString lastMessage();
};

} // namespace mirevale::ui

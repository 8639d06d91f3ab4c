#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace mirevale::ui {

// Open and save panels. With a parent window the panel is a sheet (window-modal). Tests take
// over the answers: no panel is shown and the next queued path is returned ("" when none is
// queued).
class FileDialog {
public:
    // Why a panel refuses a location: shown as a warning, and the panel stays open.
    struct Refusal {
        QString description;
        QString suggestion;
    };
    using Validator = std::function<std::optional<Refusal>(const QString &path)>;

    struct Panel {
        QString message;
        QString folder;       // where it starts
        QString name;         // the name field of a save panel
        QString confinedTo;   // browsing above or beside this folder comes back to it
        QStringList suffixes; // an open panel offers only files with these extensions
        Validator validate;   // each confirmed location; none: all are accepted
    };

    // A folder chosen by the user (new folders can be made); "" when cancelled.
    static QString chooseFolder(QWidget *parent, const QString &message);
    // A location to save to; "" when cancelled.
    static QString saveFile(QWidget *parent, const Panel &panel);
    // Existing files, several at once; empty when cancelled.
    static QStringList openFiles(QWidget *parent, const Panel &panel);

    // The folder a panel confined to `root` shows when the user goes to `folder`.
    static QString confinedFolder(const QString &root, const QString &folder);

    // Test hooks. A refused answer is reported through MessageBox, then the next one is taken.
    static void setTesting(bool testing);
    static void answerNext(const QString &path);
    // One answer of an open panel: the files chosen together.
    static void answerNextFiles(const QStringList &paths);
    // The message of the last panel asked for.
    static QString lastMessage();
    // The last save or open panel asked for.
    static Panel lastPanel();
};

} // namespace mirevale::ui

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::ui {

// Test hooks of the profile naming and import sheets, in the manner of MessageBox: while
// testing no sheet is shown; each records what it showed and is answered from its queue
// (Cancel when the queue is empty), through the sheet's own fields and buttons.
class SettingsSheets {
public:
    struct ImportAnswer {
        QString project; // the title of the project entry to choose
        bool prefix = false;
    };
    struct Shown {
        QString sheet;     // the sheet's objectName
        QString text;      // the name field (naming) or the heading (import)
        QStringList items; // the project entries (import)
    };

    static bool isTesting();
    static void setTesting(bool testing);
    // std::nullopt answers Cancel.
    static void answerNameNext(const std::optional<QString> &name);
    static void answerImportNext(const std::optional<ImportAnswer> &answer);
    static QList<Shown> takeShown();

    // For the sheets.
    static std::optional<QString> takeNameAnswer();
    static std::optional<ImportAnswer> takeImportAnswer();
    static void recordShown(const Shown &shown);
};

} // namespace mirevale::ui

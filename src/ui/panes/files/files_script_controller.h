#pragma once

#include "ui/panes/files/file_inspector.h"

#include <QStringList>

#include <memory>

namespace Ui {
class FilesScriptController;
}

namespace mirevale::ui {

class SegmentedControl;

// The inspector of a script: its CoffeeScript (for .coffee files), JSHint and UglifyJS
// profiles, its list of imports (added from an open panel or by drops between rows, reordered
// by dragging, removed with the segmented control), its importers, and processing now.
class FilesScriptController : public FileInspector {
    Q_OBJECT
public:
    static constexpr char ImportRefused[] = "Can't import this file !";
    static constexpr char ImportRefusedSuggestion[] =
        "Imported files must be located within your project's root folder.";

    FilesScriptController(model::FilePtr file, model::Project *project, QWidget *parent = nullptr);
    ~FilesScriptController() override;

    // An output file or one under an ignored path: its imports stay as they are.
    bool isLocked() const;

    void coffeeProfileChanged(int index);
    void jshintProfileChanged(int index);
    void uglifyProfileChanged(int index);
    // Segment 0 adds imports from an open panel; any other removes the selected ones.
    void manageImports(int segment);
    void updateView() override;
    void rebind(const model::FilePtr &file) override;

    // Drops on the imports list, as the list's model asks for them.
    bool validateDrop(const QStringList &paths, int row, bool ontoRow) const;
    bool acceptDrop(const QStringList &paths, int row);

    SegmentedControl *segImports() const { return m_segImports; }

private:
    void addImports();
    void removeImports();
    void setImports(const QStringList &imports);
    void reloadImports();

    std::unique_ptr<Ui::FilesScriptController> m_ui;
    SegmentedControl *m_segImports;
    QString m_compiler; // the processor of the compiler's popup; empty for JavaScript
};

} // namespace mirevale::ui

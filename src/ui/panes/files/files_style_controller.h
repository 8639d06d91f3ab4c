#pragma once

#include "ui/panes/files/file_inspector.h"

#include <memory>

namespace Ui {
class FilesStyleController;
}

namespace mirevale::model {
struct FileKind;
}

namespace mirevale::ui {

// The inspector of a stylesheet or template: the profile of the file's processor (Sass for
// plain CSS, and PostCSS after it), its imports and importers, and processing now.
class FilesStyleController : public FileInspector {
    Q_OBJECT
public:
    FilesStyleController(model::FilePtr file, model::Project *project, QWidget *parent = nullptr);
    ~FilesStyleController() override;

    // The processor of a file type: "less", "sass" (also for "css"), "stylus", "jinja".
    static QString processorForType(const QString &fileType);
    // The label's name for a file type ("Process with Sass" for "css").
    static QString processorName(const QString &fileType);
    QString processor() const;

    void profileChanged(int index);
    void updateView() override;

private:
    void addLaterSteps(const model::FileKind *kind, bool locked);

    std::unique_ptr<Ui::FilesStyleController> m_ui;
};

} // namespace mirevale::ui

#pragma once

#include "shell/project_list.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QMenuBar;

namespace mirevale::shell {
class AppDelegate;
}

namespace Ui {
class MainWindow;
}

namespace mirevale::ui {

class ListEdits;
class ProjectListModel;
class ProjectOutlineView;
class WindowManager;

// The main window: the outline of groups and projects, its toolbar and the application's
// menus, and every command of the list. The list itself does the editing and saving.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char ChooseFolderMessage[] = "Choose a project folder :";
    static constexpr char DeleteMessage[] = "Delete %1 \"%2\" ?";
    static constexpr char DeleteInformation[] =
        "You are about to delete something.\nDon't worry if you change your mind later though: "
        "the settings file at the project's root won't be deleted and all your project's files "
        "will remain on disk.\nDo you want to continue?";

    MainWindow(shell::AppDelegate &app, WindowManager &windows, QWidget *parent = nullptr);
    ~MainWindow() override;

    ProjectOutlineView *outlineView() const;
    ProjectListModel *listModel() const { return m_model; }
    // The list's edits made here, and their undo stack.
    ListEdits &listEdits() const { return *m_edits; }
    QLabel *txtEmpty() const { return m_txtEmpty; }
    QDialog *progressPanel() const { return m_progressPanel; }
    QAction *action(const char *name) const;

    // The list's commands.
    void refreshList();
    void addGroup();
    void addProject();
    void removeGroupOrProject();
    void openProject(const QModelIndex &index);
    void showProjects();
    // The guide, with the desktop's program for Markdown or else in a window of ours.
    void showHelp();
    QWidget *helpWindow() const { return m_helpWindow; }
    shell::ProjectList::Selection selection() const;

    // What the list asks of the window.
    void selectItem(store::ManagedObject *item);
    void beginEditingName(store::Group *group);
    void beginProgress();
    void endProgress();
    bool commitEditing();

    // Enables the menu and toolbar items for the window in front and the sheets shown.
    void validateActions();
    // The application's menus, for the menu bar of another window.
    void populateMenuBar(QMenuBar *bar) const;

    // Decides whether closing the window is allowed (the application may quit instead).
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restoreExpansion();
    // Whether Undo and Redo act on the list: no text field has the focus, and this window
    // is in front (or none of the application's is).
    bool undoesListEdits() const;
    void undo();
    void redo();
    void placeEmptyText();
    bool showsSheet() const;

    shell::AppDelegate &m_app;
    WindowManager &m_windows;
    std::unique_ptr<Ui::MainWindow> m_ui;
    ListEdits *m_edits;
    ProjectListModel *m_model;
    QLabel *m_txtEmpty;
    QDialog *m_progressPanel;
    int m_progress = 0;
    bool m_restoringExpansion = false;
    std::function<bool()> m_closeHandler;
    QPointer<QWidget> m_helpWindow;
};

} // namespace mirevale::ui

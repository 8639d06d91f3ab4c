#pragma once

#include "ui/panes/logs/log_list_model.h"
#include "ui/panes/logs/message_layout.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace mirevale::store {
class Project;
}
namespace Ui {
class LogsController;
}

namespace mirevale::ui {

class LogCellView;
class LogTableView;

// The Logs pane: the project's log records, newest first, each row as tall as its wrapped
// message plus 36 points. update() reads the records' keys alone; a row's record is read as
// it comes into view (see LogListModel), and its height is measured then and kept until the
// width changes. It does not follow the store: update() reads the records again.
class LogsController : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowPadding = 36;
    static constexpr int MessageFontSize = 11;

    explicit LogsController(store::Project *project, QWidget *parent = nullptr);
    ~LogsController() override;

    store::Project *project() const { return m_project; }
    void forgetProject() { m_project = nullptr; }

    // Reads the keys of the project's records, newest first, and reloads the table.
    void update();
    // Deletes the rows' records and saves; when the save fails the rows stay.
    bool clearLogs();

    int logCount() const { return m_model.rowCount(); }
    // The row's record, read when it is not held; valid until the next row of another page.
    const LogRow *row(int row) const { return m_model.row(row); }
    const LogListModel &listModel() const { return m_model; }
    LogTableView *tableView() const;

    int heightOfRow(int row);
    int rowWidth() const;
    // The width messages wrap within: the table's width minus 10 points.
    qreal messageWidth() const;
    const MessageLayout &messageLayout() const { return m_layout; }
    // The width changed: the heights are measured again, those in view at once.
    void tableViewColumnDidResize();

private:
    int measure(int row) const;
    // The height unmeasured rows count as: the mean of the first page's.
    int estimatedRowHeight() const;

    store::Project *m_project;
    std::unique_ptr<Ui::LogsController> m_ui;
    LogListModel m_model;
    LogCellView *m_cell;
    MessageLayout m_layout;
};

} // namespace mirevale::ui

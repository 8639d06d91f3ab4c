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
// message plus 36 points. Heights are measured when first asked for and kept until the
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

    // Reads every record of the project, newest first, and reloads the table.
    void update();
    // Deletes the rows' records and saves; when the save fails the rows stay.
    bool clearLogs();

    const QList<LogRow> &logs() const { return m_model.rows(); }
    const LogRow *row(int row) const;
    LogTableView *tableView() const;

    int heightOfRow(int row);
    int rowWidth() const;
    // The width messages wrap within: the table's width minus 10 points.
    qreal messageWidth() const;
    const MessageLayout &messageLayout() const { return m_layout; }
    // The width changed: every height is measured again, at once.
    void tableViewColumnDidResize();

private:
    store::Project *m_project;
    std::unique_ptr<Ui::LogsController> m_ui;
    LogListModel m_model;
    LogCellView *m_cell;
    MessageLayout m_layout;
    QList<int> m_heights; // -1: not measured yet
};

} // namespace mirevale::ui

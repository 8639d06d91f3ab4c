/*
 * Reads a project's log records into rows and keeps a list of heights parallel to them, filled in
 * as the view asks. The cell delegate calls back here for the row, its height and the width to
 * wrap to. Rows hold store ids instead of record pointers, so clearLogs() looks each record up
 * again before deleting it.
 */
#include "ui/panes/logs/logs_controller.h"

#include "ui_logs_controller.h"

#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"
#include "ui/panes/logs/log_cell_view.h"
#include "ui/panes/logs/log_table_view.h"

#include <QFontDatabase>

namespace mirevale::ui {

namespace {
QFont messageFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(LogsController::MessageFontSize);
    // QFontInfo describes the face really found, which can differ from the one requested.
    if (QFontInfo(font).fixedPitch())
        return font;
    // The desktop's "monospace" may resolve to a face that is not fixed pitch (fontconfig
    // aliases vary): take an installed fixed-pitch family instead, well-known ones first.
    const QStringList families = QFontDatabase::families();
    QStringList candidates{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                           QStringLiteral("Noto Mono"), QStringLiteral("Noto Sans Mono")};
    for (const QString &family : families) {
        if (QFontDatabase::isFixedPitch(family))
            candidates.append(family);
    }
    for (const QString &family : std::as_const(candidates)) {
        if (!families.contains(family))
            continue;
        QFont fixed(family, LogsController::MessageFontSize);
        fixed.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(fixed).fixedPitch())
            return fixed;
    }
    // No candidate turned out to be fixed pitch: the system font is used with hints, and
    // MessageLayout then measures each character.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}
} // namespace

LogsController::LogsController(store::Project *project, QWidget *parent)
    : QWidget(parent)
    , m_project(project)
    , m_ui(std::make_unique<Ui::LogsController>())
    , m_layout(messageFont())
{
    m_ui->setupUi(this);
    m_cell = new LogCellView(*this, this);
    m_ui->tableView->setItemDelegate(m_cell);
    m_ui->tableView->setModel(&m_model);
    m_ui->tableView->setColumnDidResize([this] { tableViewColumnDidResize(); });
}

LogsController::~LogsController()
{
    // The view is a child widget and outlives this class's members, which are destroyed first. It
    // is detached here so that it can't reach the model or a handler that captured this object.
    m_ui->tableView->setColumnDidResize({});
    m_ui->tableView->setModel(nullptr);
    m_ui->tableView->setItemDelegate(nullptr);
}

LogTableView *LogsController::tableView() const
{
    return m_ui->tableView;
}

void LogsController::update()
{
    QList<LogRow> rows;
    store::ManagedObjectContext *context = m_project ? m_project->managedObjectContext() : nullptr;
    if (context) {
        const QList<store::Log *> records = store::Log::logsForProject(*context, m_project);
        rows.reserve(records.size());
        for (const store::Log *record : records)
            rows.append(LogRow::fromRecord(*record));
    }
    // The heights are sized before the reset, as the view may ask for row heights in response to
    // it, and before the move empties the rows.
    m_heights = QList<int>(rows.size(), -1);
    m_model.setRows(std::move(rows));
}

bool LogsController::clearLogs()
{
    store::ManagedObjectContext *context = m_project ? m_project->managedObjectContext() : nullptr;
    if (!context)
        return false;
    for (const LogRow &row : m_model.rows()) {
        // A record that is already gone from the store is skipped.
        if (store::ManagedObject *record = context->objectWithID(row.id))
            context->deleteObject(record);
    }
    if (!context->save())
        return false;
    m_heights.clear();
    m_model.setRows({});
    return true;
}

const LogRow *LogsController::row(int row) const
{
    if (row < 0 || row >= m_model.rows().size())
        return nullptr;
    // The pointer leads into the model's list and holds only until the rows are next replaced.
    return &m_model.rows().at(row);
}

int LogsController::rowWidth() const
{
    return m_ui->tableView->viewport()->width();
}

qreal LogsController::messageWidth() const
{
    // The 10 is LogCellView's margin of 5 on both sides.
    return rowWidth() - 10;
}

int LogsController::heightOfRow(int row)
{
    // The check is against the heights, so these must stay as long as the model's rows. A message
    // of three lines at a line height of 15 gives 45 + 36 = 81, and an empty message gives 36.
    if (row < 0 || row >= m_heights.size())
        return RowPadding;
    int &height = m_heights[row];
    if (height < 0)
        height = m_layout.height(m_model.rows().at(row).message, messageWidth()) + RowPadding;
    return height;
}

void LogsController::tableViewColumnDidResize()
{
    // The heights are reset before the layout runs, because it asks for them through sizeHint().
    m_heights.fill(-1);
    m_ui->tableView->doItemsLayout();
}

} // namespace mirevale::ui

/*
 * Fills the log table and supplies its row heights. The keys of the project's records go into the
 * list model; the table asks back through a callback for the height of a row, which comes from
 * wrapping its message at the current width. Whatever changes the keys or the width must then hand
 * the table a fresh estimate through invalidateRowHeights, once the model is up to date.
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
    // QFontInfo describes the face actually resolved, whereas the QFont holds what was asked for.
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
        // A family that is not installed would be replaced by another face, so it is passed over.
        if (!families.contains(family))
            continue;
        QFont fixed(family, LogsController::MessageFontSize);
        fixed.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(fixed).fixedPitch())
            return fixed;
    }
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
    m_ui->tableView->setRowMeasure([this](int row) { return measure(row); });
    m_ui->tableView->setColumnDidResize([this] { tableViewColumnDidResize(); });
}

LogsController::~LogsController()
{
    // The table is a child widget, deleted by QWidget's destructor after m_model and m_layout are
    // gone. The callbacks go first, as taking the model away resets the view.
    m_ui->tableView->setColumnDidResize({});
    m_ui->tableView->setRowMeasure({});
    m_ui->tableView->setModel(nullptr);
    m_ui->tableView->setItemDelegate(nullptr);
}

LogTableView *LogsController::tableView() const
{
    return m_ui->tableView;
}

void LogsController::update()
{
    store::ManagedObjectContext *context = m_project ? m_project->managedObjectContext() : nullptr;
    QList<qint64> keys;
    if (context)
        keys = store::Log::keysForProject(*context, m_project);
    m_model.setKeys(context, std::move(keys));
    m_ui->tableView->invalidateRowHeights(estimatedRowHeight());
}

bool LogsController::clearLogs()
{
    store::ManagedObjectContext *context = m_project ? m_project->managedObjectContext() : nullptr;
    if (!context)
        return false;
    // Deletes what the model lists, not what the store holds now: records added since the last
    // update() stay.
    context->deleteObjectsWithKeys(QLatin1String(store::Log::EntityName), m_model.keys());
    if (!context->save())
        return false;
    m_model.setKeys(context, {});
    m_ui->tableView->invalidateRowHeights(estimatedRowHeight());
    return true;
}

int LogsController::rowWidth() const
{
    return m_ui->tableView->viewport()->width();
}

qreal LogsController::messageWidth() const
{
    return rowWidth() - 10;
}

int LogsController::measure(int row) const
{
    const LogRow *log = m_model.row(row);
    // Three lines of 14 give 3 * 14 + 36 = 78; a row without a record is the padding alone.
    return (log ? m_layout.height(log->message, messageWidth()) : 0) + RowPadding;
}

int LogsController::estimatedRowHeight() const
{
    const int sample = std::min(logCount(), int(LogListModel::PageSize));
    if (sample == 0)
        return RowPadding + m_layout.lineHeight();
    qint64 sum = 0;
    // Calls measure directly, so these rows do not count as measured in the table. Heights of 50,
    // 64 and 78 give 192 / 3 = 64. The padding keeps the result positive; the table would replace
    // an estimate of 0 by its own.
    for (int row = 0; row < sample; ++row)
        sum += measure(row);
    return int(sum / sample);
}

int LogsController::heightOfRow(int row)
{
    if (row < 0 || row >= logCount())
        return RowPadding;
    return m_ui->tableView->rowHeight(row);
}

void LogsController::tableViewColumnDidResize()
{
    m_ui->tableView->invalidateRowHeights(estimatedRowHeight());
}

} // namespace mirevale::ui

/*
 * Lists the settings pages and shows the chosen one. A change of row goes through
 * selectionChanged, which steps over headers, to tableViewDidSelectRow, which drops the old page
 * and has makePage build the next. New settings from the window also rebuild the page, after the
 * writer has received them. Dropping a page commits its pending edits, so it has to come before
 * the writer's settings are exchanged.
 */
#include "ui/panes/settings/settings_controller.h"

#include "ui_settings_controller.h"

#include "model/processor_registry.h"
#include "shell/settings_writer.h"
#include "store/managed_object_context.h"
#include "store/predicate.h"
#include "store/project_record.h"
#include "ui/panes/settings/settings_fields_controller.h"
#include "ui/panes/settings/settings_flow_controller.h"
#include "ui/panes/settings/settings_general_controller.h"
#include "ui/panes/settings/settings_option_list_controller.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QTimer>

namespace mirevale::ui {

SettingsController::SettingsController(shell::SettingsEditor &editor,
                                       store::ManagedObjectContext *context,
                                       const QString &projectUuid, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsController>())
    , m_writer(new shell::SettingsWriter(editor, this))
{
    m_ui->setupUi(this);
    m_pageContext.writer = m_writer;
    // Held here and not by a page, so the map outlasts the pages, which are rebuilt on each
    // selection.
    m_pageContext.chosenProfiles = std::make_shared<QHash<QString, QString>>();
    // Fetches when called, so projects added later are found too. The context pointer is captured
    // as it is and must stay valid for as long as a page may call this.
    m_pageContext.otherProjects = [context, projectUuid] {
        return otherProjects(context, projectUuid);
    };
    connect(m_writer, &shell::SettingsWriter::settingsReplaced, this,
            &SettingsController::settingsReplaced);
    connect(m_writer, &shell::SettingsWriter::writeFailed, this, [this](const QString &problem) {
        showProblem(QStringLiteral("The settings were not saved: %1").arg(problem));
    });

    QListWidget *list = m_ui->tableView;
    for (int row = 0; row < items().size(); ++row) {
        auto *item = new QListWidgetItem(items().at(row), list);
        item->setSizeHint(QSize(0, RowHeight));
        // The bare title, because the visible text of page rows is indented with spaces.
        item->setData(Qt::AccessibleTextRole, items().at(row));
        if (isHeaderRow(row)) {
            QFont font = item->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.9);
            item->setFont(font);
            item->setForeground(palette().color(QPalette::PlaceholderText));
        } else {
            item->setText(QStringLiteral("    ") + items().at(row));
        }
    }
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Connected after the rows are in, so that filling the list cannot open a page.
    connect(list, &QListWidget::currentRowChanged, this, &SettingsController::selectionChanged);
}

SettingsController::~SettingsController() = default;

const QStringList &SettingsController::items()
{
    static const QStringList titles = [] {
        // The position of each title is its row number, so these four must match the Row values
        // FilesHeader to ProcessorsHeader.
        QStringList all{QStringLiteral("Files"), QStringLiteral("General"),
                        QStringLiteral("Defaults"), QStringLiteral("Processors")};
        for (const model::ProcessorKind *kind : pageProcessors())
            all.append(kind->pageTitle);
        return all;
    }();
    return titles;
}

const QList<const model::ProcessorKind *> &SettingsController::pageProcessors()
{
    static const QList<const model::ProcessorKind *> kinds = [] {
        QList<const model::ProcessorKind *> all;
        for (const model::ProcessorKind &kind : model::processorKinds()) {
            // Pointers to the registry's entries are kept for good, so the entries must not move
            // or go away.
            if (kind.page != model::SettingsPageKind::None)
                all.append(&kind);
        }
        return all;
    }();
    return kinds;
}

int SettingsController::rowOfProcessor(const QString &processor)
{
    const QList<const model::ProcessorKind *> &kinds = pageProcessors();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        if (kinds.at(i)->id == processor)
            return FirstProcessorRow + int(i);
    }
    return -1;
}

QListWidget *SettingsController::tableView() const
{
    return m_ui->tableView;
}

const model::SettingsPtr &SettingsController::settings() const
{
    return m_writer->settings();
}

void SettingsController::updateWithSettings(const model::SettingsPtr &settings)
{
    // What is being typed belongs to the settings shown so far; it is written, and given to
    // the new settings with every other edit still on its way to the file.
    dropPage();
    m_writer->setSettings(settings);
    showProblem(settings && settings->isBroken()
                    ? QStringLiteral("The settings file cannot be read, so nothing is saved "
                                     "until it is fixed: %1")
                          .arg(settings->readProblem())
                    : QString());
    // The first time, setting the row opens the page through selectionChanged. Later the row is
    // already current and no signal would come, so the page is rebuilt directly.
    const int row = m_ui->tableView->currentRow();
    if (row < 0)
        m_ui->tableView->setCurrentRow(GeneralRow);
    else
        tableViewDidSelectRow(row);
}

void SettingsController::selectionChanged()
{
    if (m_selecting)
        return;
    int row = m_ui->tableView->currentRow();
    if (isHeaderRow(row)) {
        // A header is not a page: the row below it is chosen instead, or the one above when
        // the keyboard moves up onto it.
        const bool upward =
            row < m_shownRow && row > 0 && QGuiApplication::mouseButtons() == Qt::NoButton;
        // From row 4, the up key reaches header 3 and goes on to 2; a click on 3 from row 6 goes
        // to 4, because a mouse button is down. Row 0 has nothing above it and leads to 1.
        row = upward ? row - 1 : row + 1;
        // Silences the nested signal; the page for the new row is made once, at the end.
        m_selecting = true;
        m_ui->tableView->setCurrentRow(row);
        m_selecting = false;
        // A press selects the header after telling us of it: select the row again once the
        // press is done, so that the header is not left highlighted.
        QTimer::singleShot(0, this, [this, row] {
            if (m_ui->tableView->currentRow() == row && m_ui->tableView->item(row)->isSelected())
                return;
            m_selecting = true;
            m_ui->tableView->setCurrentRow(row);
            m_selecting = false;
        });
    }
    m_shownRow = row;
    tableViewDidSelectRow(row);
}

void SettingsController::dropPage()
{
    if (!m_controller)
        return;
    // Written to the settings the page was made with, before any others are shown.
    m_controller->commitEditing();
    SettingsPage *page = std::exchange(m_controller, nullptr);
    m_ui->boxLayout->removeWidget(page);
    page->hide();
    // Deletion waits for the event loop, so a handler of the page that is still running can
    // finish; until then the page is hidden and out of the layout.
    page->deleteLater();
}

void SettingsController::tableViewDidSelectRow(int row)
{
    dropPage();
    // Covers no selection (-1) and the first header (0); the other header goes on to makePage,
    // which gives nullptr.
    if (row <= 0 || !m_writer->settings())
        return;
    m_controller = makePage(row);
    if (!m_controller)
        return;
    m_ui->boxLayout->addWidget(m_controller);
    m_controller->show();
}

SettingsPage *SettingsController::makePage(int row)
{
    if (row == GeneralRow)
        return new SettingsGeneralController(m_pageContext, m_ui->box);
    if (row == DefaultsRow)
        return new SettingsFlowController(m_pageContext, m_ui->box);
    // value() gives nullptr for an index outside the list, so header 3, at index -1, and rows past
    // the end produce no page.
    const model::ProcessorKind *kind = pageProcessors().value(row - FirstProcessorRow);
    if (row < FirstProcessorRow || !kind)
        return nullptr;
    if (kind->page == model::SettingsPageKind::OptionList)
        return new SettingsOptionListController(m_pageContext, kind->id, m_ui->box);
    return new SettingsFieldsController(m_pageContext, kind->id, m_ui->box);
}

void SettingsController::showProblem(const QString &problem)
{
    // One label serves read and write problems alike, so a failed write stays shown until another
    // problem or updateWithSettings replaces it.
    m_ui->txtProblem->setText(problem);
    m_ui->txtProblem->setVisible(!problem.isEmpty());
}

QList<model::ProjectHandle> SettingsController::otherProjects(store::ManagedObjectContext *context,
                                                              const QString &projectUuid)
{
    QList<model::ProjectHandle> projects;
    if (!context)
        return projects;
    const store::Project *own = store::Project::withUuid(*context, projectUuid);
    std::optional<store::Predicate> predicate;
    // A uuid that matches no project leaves the predicate unset, and the fetch is then not
    // narrowed.
    if (own)
        predicate = store::Predicate::notEqual(QStringLiteral("SELF"), own);
    const QList<store::Project *> records = context->fetch<store::Project>(
        predicate, {store::SortDescriptor{QStringLiteral("name"), true}});
    for (const store::Project *record : records)
        projects.append(record->handle());
    return projects;
}

} // namespace mirevale::ui

/*
 * Runs the log pane over a real managed object context and checks which records it lists, how tall
 * their rows are and what clearing removes. Each test starts from a new application delegate with
 * two saved projects. The pane tests insert log records, save the context, build a pane on one
 * project and call update(), which brings the pane in line with the store. Row heights are
 * compared with the pane's own message layout, so the expected numbers follow the font and width
 * in use. The wrapping test needs no pane and drives the layout directly.
 */
#include "support/app_data.h"

#include "shell/app_delegate.h"
#include "store/log.h"
#include "store/project_record.h"
#include "ui/panes/logs/log_table_view.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/panes/logs/message_layout.h"

#include <QFontDatabase>
#include <QTest>

using namespace mirevale;
using ui::LogsController;
using ui::MessageLayout;

class TestLogsController : public QObject {
    Q_OBJECT

    std::unique_ptr<shell::AppDelegate> m_app;
    // Both pointers are set again by init() for each test, because the objects they point to were
    // inserted into the context of that test's delegate.
    store::Project *m_site = nullptr;
    store::Project *m_other = nullptr;

    // Dereferences the delegate without a check, so it may be called only between init() and
    // cleanup().
    store::ManagedObjectContext &context() { return *m_app->managedObjectContext(); }

    store::Project *project(const QString &name)
    {
        auto *project = context().insertNewObject<store::Project>();
        project->setName(name);
        // The name makes the bookmark distinct: "site" gives the bytes /nowhere/site. No folder is
        // created for it.
        project->setBookmark(QByteArrayLiteral("/nowhere/") + name.toUtf8());
        return project;
    }

    // Inserts a record without saving it; the caller saves the context once its records are in
    // place. A larger secondsAgo means an older record, which belongs further down the list.
    store::Log *log(store::Project *project, const QString &path, int severity,
                    const QString &message, int secondsAgo)
    {
        auto *record = context().insertNewObject<store::Log>();
        record->setProject(project);
        record->setProcessor(QStringLiteral("jshint"));
        record->setPath(path);
        record->setSeverity(severity);
        record->setMessage(message);
        record->setDate(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
        return record;
    }

    // Reads the paths through the pane's own rows from top to bottom, so a comparison with the
    // result checks both the selection of records and their order.
    static QStringList paths(const LogsController &pane)
    {
        QStringList result;
        for (int row = 0; row < pane.logCount(); ++row)
            result.append(pane.row(row)->path);
        return result;
    }

private Q_SLOTS:
    void init()
    {
        // The state is reset before the delegate is built, since the delegate opens its context on
        // whatever state it finds.
        mirevale::testing::resetApplicationState();
        m_app = std::make_unique<shell::AppDelegate>();
        QVERIFY(m_app->managedObjectContext());
        m_site = project(QStringLiteral("site"));
        m_other = project(QStringLiteral("other"));
        // The projects are saved here, so a later save in a test concerns that test's log records.
        QVERIFY(context().save());
    }
    // A pane is a local variable of its test and is already destroyed when the delegate goes.
    void cleanup() { m_app.reset(); }

    void rowsAreTheProjectsRecordsNewestFirst()
    {
        log(m_site, QStringLiteral("js/old.js"), 0, QStringLiteral("ok"), 60);
        // This is the newest record of the three but belongs to the other project. If the pane
        // failed to filter by project, it would appear at the top.
        log(m_other, QStringLiteral("js/elsewhere.js"), 2, QStringLiteral("bad"), 0);
        log(m_site, QStringLiteral("js/new.js"), 1, QStringLiteral("hmm"), 5);
        QVERIFY(context().save());
        LogsController pane(m_site);
        pane.update();
        QCOMPARE(paths(pane), (QStringList{"js/new.js", "js/old.js"}));
        const ui::LogRow &first = *pane.row(0);
        // The record stores "jshint"; the row has to carry the display form. The two colours below
        // belong to severity 1, which the accessible text calls "Warning".
        QCOMPARE(first.processorString, QStringLiteral("JSHint"));
        QCOMPARE(first.backgroundColor, QColor(252, 248, 227));
        QCOMPARE(first.textColor, QColor(192, 152, 83));
        QVERIFY(!first.dateText().isEmpty());
        QCOMPARE(pane.tableView()->model()->rowCount(), 2);
        QVERIFY(pane.tableView()
                    ->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral("Warning JSHint js/new.js")));
    }

    void rowsAreAsTallAsTheirMessagePlus36()
    {
        // A JSHint message: the reason with its position, then the offending line.
        log(m_site, QStringLiteral("js/app.js"), 2,
            QStringLiteral("Missing semicolon. (line 3, char 12)\n    var x = 1\n"), 0);
        // A null message has no lines, so its row shrinks to the padding alone. Being ten seconds
        // older, it lands in row 1.
        log(m_site, QStringLiteral("js/empty.js"), 0, QString(), 10);
        QVERIFY(context().save());
        LogsController pane(m_site);
        pane.resize(700, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.update();
        // The line height is asked of the layout because it depends on the font the platform
        // supplies. The first message gives two lines: its closing line break does not open a
        // third.
        const int line = pane.messageLayout().lineHeight();
        QCOMPARE(pane.heightOfRow(0), 2 * line + LogsController::RowPadding);
        QCOMPARE(pane.heightOfRow(1), LogsController::RowPadding);
        // heightOfRow() is the pane's answer and visualRect() is what the view really lays out, so
        // both are checked.
        QCOMPARE(pane.tableView()->visualRect(pane.tableView()->model()->index(0, 0)).height(),
                 2 * line + LogsController::RowPadding);
        QCOMPARE(pane.messageLayout().font().pointSize(), 11);
        // QFontInfo describes the font that was actually matched, whereas QFont describes the one
        // requested.
        QVERIFY(QFontInfo(pane.messageLayout().font()).fixedPitch());
    }

    void narrowingReMeasuresAtOnce()
    {
        // Each of the 60 letters becomes "word ", giving 300 characters with a space after every
        // fourth letter, so there are plenty of places to wrap at 300 pixels.
        log(m_site, QStringLiteral("js/app.js"), 2,
            QString(60, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("word ")), 0);
        QVERIFY(context().save());
        LogsController pane(m_site);
        pane.resize(900, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.update();
        const QModelIndex row = pane.tableView()->model()->index(0, 0);
        const int wide = pane.tableView()->visualRect(row).height();
        pane.resize(300, 400);
        // No event loop turn: the heights follow within the resize itself.
        const int narrow = pane.tableView()->visualRect(row).height();
        QVERIFY2(narrow > wide, qPrintable(QStringLiteral("%1 %2").arg(narrow).arg(wide)));
        // The expected height is computed again from the width the pane has now, so a row still
        // using its 900 pixel measurement would not match.
        QCOMPARE(narrow, pane.messageLayout().height(pane.row(0)->message, pane.messageWidth()) +
                             LogsController::RowPadding);
        QCOMPARE(pane.tableView()->visualRect(row).width(), pane.tableView()->viewport()->width());
    }

    void aLargeLogIsReadAndMeasuredOnlyWhereShown()
    {
        constexpr int Records = 100000;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < Records; ++i) {
            auto *record = context().insertNewObject<store::Log>();
            record->setProject(m_site);
            record->setProcessor(QStringLiteral("less"));
            record->setPath(QStringLiteral("less/f%1.less").arg(i));
            record->setSeverity(i % 3);
            // The text is repeated one to four times, which gives two to five lines, so
            // neighbouring rows differ in height and a single height assumed for all rows would
            // show.
            record->setMessage(QStringLiteral("line one\nline two ").repeated(1 + i % 4));
            // Each record is one second older than the one before, so newest first puts record i
            // in row i: f0 at the top, f99999 at the end.
            record->setDate(now.addSecs(-i));
            // Saves in five batches, at i = 19999, 39999 and so on to 99999. Records must stay a
            // multiple of 20000, or the last records would remain unsaved.
            if (i % 20000 == 19999)
                QVERIFY(context().save());
        }
        LogsController pane(m_site);
        pane.resize(700, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.update();
        ui::LogTableView *view = pane.tableView();
        // repaint() paints at once, so the counters read below already include what painting
        // needed.
        view->viewport()->repaint();
        const ui::LogListModel &model = pane.listModel();
        QCOMPARE(pane.logCount(), Records);
        QCOMPARE(pane.row(0)->path, QStringLiteral("less/f0.less"));
        // With 100000 records stored, showing the top may cost two page reads at most, and no more
        // than one page's worth of rows may have been measured.
        QVERIFY2(model.pageReads() <= 2, qPrintable(QString::number(model.pageReads())));
        QVERIFY(view->measuredRowCount() <= ui::LogListModel::PageSize);

        // The end, by the keyboard: the oldest record fills the bottom, at its own height.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        view->viewport()->repaint();
        const QModelIndex last = view->model()->index(Records - 1, 0);
        QCOMPARE(view->currentIndex(), last);
        // QRect::bottom() is the last pixel inside the rectangle, hence the height minus one.
        QCOMPARE(view->visualRect(last).bottom(), view->viewport()->height() - 1);
        QCOMPARE(view->visualRect(last).height(),
                 pane.messageLayout().height(pane.row(Records - 1)->message, pane.messageWidth()) +
                     LogsController::RowPadding);
        // Goes the opposite way, from a point back to the row, which must agree with the rectangle
        // just checked.
        QCOMPARE(view->indexAt(view->visualRect(last).center()), last);
        QCOMPARE(pane.row(Records - 1)->path, QStringLiteral("less/f%1.less").arg(Records - 1));

        // Narrower: the rows in view measured again, the bottom row still at the bottom.
        pane.resize(400, 500);
        view->viewport()->repaint();
        QCOMPARE(view->visualRect(last).bottom(), view->viewport()->height() - 1);
        QTest::keyClick(view, Qt::Key_Home);
        view->viewport()->repaint();
        QCOMPARE(view->visualRect(view->model()->index(0, 0)).top(), 0);

        // By now the view has been opened, sent to the end, narrowed and sent back to the top. The
        // limits stay tiny beside the record count, so reading or measuring the whole list at any
        // of these steps would fail here.
        QVERIFY2(model.pageReads() <= 6, qPrintable(QString::number(model.pageReads())));
        QVERIFY(model.loadedPageCount() <= ui::LogListModel::MaxPages);
        QVERIFY2(view->measuredRowCount() <= 2 * ui::LogListModel::PageSize,
                 qPrintable(QString::number(view->measuredRowCount())));

        QVERIFY(pane.clearLogs());
        QCOMPARE(pane.logCount(), 0);
        QVERIFY(store::Log::keysForProject(context(), m_site).isEmpty());
    }

    void clearEmptiesTheListAndTheStore()
    {
        log(m_site, QStringLiteral("a.js"), 2, QStringLiteral("bad"), 0);
        log(m_other, QStringLiteral("b.js"), 2, QStringLiteral("bad"), 0);
        QVERIFY(context().save());
        LogsController pane(m_site);
        pane.update();
        QVERIFY(pane.clearLogs());
        QCOMPARE(pane.logCount(), 0);
        QCOMPARE(pane.tableView()->model()->rowCount(), 0);
        QVERIFY(store::Log::logsForProject(context(), m_site).isEmpty());
        // The other project's record must survive, so the clear has to be limited to the pane's
        // own project.
        QCOMPARE(store::Log::logsForProject(context(), m_other).size(), 1);
        // Records written later show at the next update.
        log(m_site, QStringLiteral("c.js"), 0, QStringLiteral("ok"), 0);
        QVERIFY(context().save());
        // Saving alone does not change the pane; the new record appears after update().
        QCOMPARE(pane.logCount(), 0);
        pane.update();
        QCOMPARE(paths(pane), QStringList{"c.js"});
    }

    void aFailedClearKeepsTheRows()
    {
        log(m_site, QStringLiteral("a.js"), 2, QStringLiteral("bad"), 0);
        QVERIFY(context().save());
        LogsController pane(m_site);
        pane.update();
        // Without its table the clear cannot succeed. It has to return false and leave the row
        // loaded earlier in the list, so the pane does not look empty after a failure.
        QVERIFY(mirevale::testing::dropTable(QStringLiteral("logs")));
        QVERIFY(!pane.clearLogs());
        QCOMPARE(paths(pane), QStringList{"a.js"});
    }

    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "one two" << 10 << QStringList{"one two"};
        // "one two" takes 7 of the 8 columns and the next word does not fit. The space at the
        // break belongs to neither line.
        QTest::newRow("at a space") << "one two three" << 8 << QStringList{"one two", "three"};
        // Ten letters without a space are cut at the column limit: 4, 4 and the remaining 2.
        QTest::newRow("a long word anywhere")
            << "abcdefghij" << 4 << QStringList{"abcd", "efgh", "ij"};
        QTest::newRow("line breaks kept") << "one\n\ntwo" << 10 << QStringList{"one", "", "two"};
        // Empty text has no lines at all, rather than one empty line, so its height is 0.
        QTest::newRow("empty") << "" << 10 << QStringList{};
        QTest::newRow("spaces at the break dropped")
            << "aaa   bbb" << 4 << QStringList{"aaa", "bbb"};
    }

    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QStringList, lines);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(11);
        const MessageLayout layout(font);
        // In a fixed pitch font each character of these texts is as wide as an M, so 8 columns of
        // M hold exactly 8 characters.
        const qreal width =
            QFontMetricsF(font).horizontalAdvance(QString(columns, QLatin1Char('M')));
        QStringList got;
        // A line is a start and a length within the original text, so mid() recovers the
        // characters it covers.
        for (const MessageLayout::Line &line : layout.lines(text, width))
            got.append(text.mid(line.start, line.length));
        QCOMPARE(got, lines);
        // height() must agree with the number of lines from lines(), since row heights are derived
        // from it.
        QCOMPARE(layout.height(text, width), int(lines.size()) * layout.lineHeight());
    }
};

QTEST_MAIN(TestLogsController)
#include "test_logs_controller.moc"

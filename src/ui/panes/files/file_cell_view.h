#pragma once

#include <QColor>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>

class QPalette;

namespace mirevale::ui {

// The editable output path of a row. Its text is black while it is edited (on a dark palette
// the palette's text colour, which black would not show on).
class OutputPathTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit OutputPathTextField(QWidget *parent = nullptr);
    static QColor editingColor(const QPalette &palette);
};

// Draws one row of the file list: the type image, the path (light grey when ignored), and,
// when the file has an output and is not ignored, the arrow and the output path beside it.
class FileCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 22;
    static constexpr int ImageSize = 16;
    static constexpr int Spacing = 10; // between the path and the output part

    using QStyledItemDelegate::QStyledItemDelegate;

    // The output path's colour on a selected row and on the others.
    static QColor outputPathColor(const QPalette &palette, bool selected);
    static QColor ignoredColor(const QPalette &palette);
    static bool isDark(const QPalette &palette);

    // Where the output path sits in a row (empty when the row shows none).
    QRect outputRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The part of it that the output path's text covers: the place a click edits.
    QRect outputTextRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    int pathWidth(const QStyleOptionViewItem &option, const QString &path) const;
};

// The file list. A click selects; a click on the selected row's output text, or a double click
// on any row's output text, edits it; a double click elsewhere opens. A row pressed while
// another is selected is selected on release, so that dragging it away (into a script's
// imports) leaves the selection, and with it the inspector, as it was.
class FileTableView : public QListView {
    Q_OBJECT
public:
    explicit FileTableView(QWidget *parent = nullptr);
    FileCellView *cellView() const { return m_cell; }
    // Starts editing the row's output path, when it shows one.
    bool editOutputPath(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool onOutputText(const QModelIndex &index, const QPoint &position) const;

    FileCellView *m_cell;
    QPersistentModelIndex m_pending; // pressed, selected on release unless dragged
    QPoint m_pressedAt;
    bool m_pressedSelected = false; // the pressed row was selected before the press
    bool m_afterDoubleClick = false;
};

} // namespace mirevale::ui

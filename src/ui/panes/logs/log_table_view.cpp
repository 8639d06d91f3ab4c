#include "ui/panes/logs/log_table_view.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace mirevale::ui {

LogTableView::LogTableView(QWidget *parent)
    : QListView(parent)
{
    setUniformItemSizes(false);
    setLayoutMode(SinglePass);
    setResizeMode(Fixed);
    setVerticalScrollMode(ScrollPerPixel);
    // A scroll bar that came and went would change the width and the heights with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(20);
}

void LogTableView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    const int width = viewport()->width();
    if (width == m_width)
        return;
    m_width = width;
    if (m_didResize)
        m_didResize();
}

} // namespace mirevale::ui

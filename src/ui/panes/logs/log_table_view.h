#pragma once

#include <QListView>

#include <functional>

namespace mirevale::ui {

// The list of log rows. A change of width re-measures every row at once (no delayed
// layout, no animation).
class LogTableView : public QListView {
    Q_OBJECT
public:
    explicit LogTableView(QWidget *parent = nullptr);

    void setColumnDidResize(std::function<void()> handler) { m_didResize = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void()> m_didResize;
    int m_width = -1;
};

} // namespace mirevale::ui

#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace mirevale::ui {

// A row of exclusive buttons, one selected at a time (a pane switch).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    int selectedSegment() const;
    // Selects without emitting segmentClicked.
    void setSelectedSegment(int segment);
    int segmentCount() const;

Q_SIGNALS:
    // The user chose a segment.
    void segmentClicked(int segment);

private:
    QButtonGroup *m_group;
};

} // namespace mirevale::ui

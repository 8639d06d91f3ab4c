#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace mirevale::ui {

// A row of buttons: exclusive, one selected at a time (a pane switch), or momentary ones
// that act when pressed (add, remove). A segment chosen by any means (a click, the keyboard,
// a screen reader's Toggle or Press) counts as the user's choice.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Select, Momentary };
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr,
                              Mode mode = Mode::Select);

    int selectedSegment() const;
    // Selects without emitting segmentClicked.
    void setSelectedSegment(int segment);

Q_SIGNALS:
    // The user chose a segment.
    void segmentClicked(int segment);

private:
    QButtonGroup *m_group;
    bool m_setting = false; // a selection of the program's, not the user's
};

} // namespace mirevale::ui

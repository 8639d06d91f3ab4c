/*
 * Makes one checkable button per label and uses the label's position as the button's id in an
 * exclusive group, so ids and segment numbers agree. A click travels from the group's idClicked to
 * segmentClicked, while checking a button in code does not emit idClicked.
 */
#include "ui/common/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace mirevale::ui {

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment") + labels.at(i));
        button->setText(labels.at(i));
        button->setAccessibleName(labels.at(i));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(72);
        layout->addWidget(button);
        m_group->addButton(button, int(i));
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
}

int SegmentedControl::selectedSegment() const
{
    // This is -1 until a segment is chosen, as the constructor checks none.
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    // A number without a button, such as 3 with three segments, leaves the selection unchanged.
    if (QAbstractButton *button = m_group->button(segment))
        button->setChecked(true);
}

int SegmentedControl::segmentCount() const
{
    return int(m_group->buttons().size());
}

} // namespace mirevale::ui

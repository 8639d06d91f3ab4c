/*
 * Lays out one tool button per label and gives each its position in the list as its id in a button
 * group. Select mode reports choices through toggling, Momentary mode through clicks, and both end
 * in segmentClicked.
 */
#include "ui/common/segmented_control.h"

#include "ui/common/desktop_palette.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace mirevale::ui {

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent, Mode mode)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool select = mode == Mode::Select;
    if (select)
        setStyleSheet(DesktopPalette::checkedButtonStyle());
    m_group->setExclusive(select);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment") + labels.at(i));
        button->setText(labels.at(i));
        button->setAccessibleName(labels.at(i));
        button->setCheckable(select);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(72);
        layout->addWidget(button);
        m_group->addButton(button, int(i));
    }
    if (select) {
        // Moving the choice toggles two buttons, the old one off and the new one on; testing
        // checked leaves one signal.
        connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
            if (checked && !m_setting)
                Q_EMIT segmentClicked(id);
        });
    } else {
        connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
    }
}

int SegmentedControl::selectedSegment() const
{
    // Gives -1 while no button is checked, as with momentary segments, which are not checkable.
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    if (QAbstractButton *button = m_group->button(segment)) {
        // setChecked emits idToggled before it returns, so the flag must surround the call.
        m_setting = true;
        button->setChecked(true);
        m_setting = false;
    }
}

} // namespace mirevale::ui

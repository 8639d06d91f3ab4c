/*
 * Edits the flow of one file type through profile popups and an output pattern field. Popup
 * choices become edits made by flowEntryEdit() and go to the writer at once, while typed pattern
 * text first changes only the settings in memory and is committed when editing ends. If the type
 * has a chain compiler, its popup also controls whether the later steps can be chosen. The help
 * popover is made on demand and placed within the screen of its button.
 */
#include "ui/panes/settings/settings_flow_default_controller.h"

#include "ui_settings_flow_default_controller.h"

#include "model/identifiers.h"
#include "shell/settings_writer.h"
#include "ui/panes/settings/settings_output_help_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace mirevale::ui {

namespace {

// The flow of `fileType` with `key` set to `value`, or removed for an empty one.
model::SettingsEdit flowEntryEdit(const QString &fileType, const QString &key, const QString &value)
{
    // The values are captured by copy, so the edit does not depend on the page and can be applied
    // to whichever settings it is given. It returns false when the flow already has the wanted
    // state: the key absent for an empty value, or the same value stored.
    return [fileType, key, value](model::Settings &settings) {
        model::Flows flows = settings.flows();
        model::Flow flow = flows.value(fileType);
        if (value.isEmpty() ? !flow.contains(key) : flow.value(key) == value)
            return false;
        if (value.isEmpty())
            flow.remove(key);
        else
            flow.insert(key, value);
        flows.insert(fileType, flow);
        settings.setFlows(flows);
        return true;
    };
}

} // namespace

SettingsFlowDefaultController::SettingsFlowDefaultController(shell::SettingsWriter &writer,
                                                             const FlowType &type, QWidget *parent)
    : SettingsFlowBaseController(writer, type, parent)
    , m_ui(std::make_unique<Ui::SettingsFlowDefaultController>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("SettingsFlow%1DefaultController").arg(type.className));
    awakeFromNib(m_ui->processorsLayout, 0);
    // QComboBox::activated is emitted for user choices only, so filling a popup or calling
    // setCurrentIndex() does not write anything by itself.
    for (QComboBox *button : processorButtons()) {
        connect(button, &QComboBox::activated, this, [this, button] { processorChanged(button); });
    }
    m_writtenOutput = output();
    m_ui->txtOutput->setText(m_writtenOutput);
    connect(m_ui->txtOutput, &QLineEdit::textEdited, this,
            &SettingsFlowDefaultController::setOutput);
    connect(m_ui->txtOutput, &QLineEdit::editingFinished, this,
            &SettingsFlowDefaultController::controlTextDidEndEditing);
    connect(m_ui->btnOutputHelp, &QToolButton::clicked, this,
            &SettingsFlowDefaultController::showOutputHelp);
    // Sets the starting enabled state of the later popups, which otherwise changes only when the
    // user picks a compiler entry.
    if (!chainCompiler().isEmpty())
        compilerChanged();
}

SettingsFlowDefaultController::~SettingsFlowDefaultController()
{
    // The field is a child widget and is destroyed after this destructor, by QWidget. Cutting its
    // signals keeps a late editingFinished from reaching members that are already gone.
    m_ui->txtOutput->disconnect(this);
    delete m_popover;
}

void SettingsFlowDefaultController::setupButton(QComboBox *button)
{
    SettingsFlowBaseController::setupButton(button);
    addBaseEntries(button);
    const QString processor = processorForButton(button);
    const QStringList ids = settings().profileIdsForProcessor(processor);
    const qsizetype position = ids.indexOf(flow().value(processor));
    // Skips "Do not process" and the separator: the second id has position 1 and entry 3. A
    // missing or unknown id has position -1 and selects entry 0.
    button->setCurrentIndex(position >= 0 && !ids.isEmpty() ? int(position) + 2 : 0);
}

void SettingsFlowDefaultController::processorChanged(QComboBox *button)
{
    if (!chainCompiler().isEmpty() && processorForButton(button) == chainCompiler())
        compilerChanged();
    else
        buttonChanged(button);
}

void SettingsFlowDefaultController::buttonChanged(QComboBox *button)
{
    const QString processor = processorForButton(button);
    const QStringList ids = settings().profileIdsForProcessor(processor);
    const int index = button->currentIndex();
    QString id;
    if (index > 1)
        id = ids.value(index - 2);
    // The position lies beyond the current ids, for example entry 5 with two ids, where value(3)
    // is empty. Without this return, the empty id would be taken as a request to remove the
    // processor.
    if (index > 1 && id.isEmpty())
        return;
    writer().change(flowEntryEdit(fileType(), processor, id));
}

void SettingsFlowDefaultController::compilerChanged()
{
    QComboBox *compiler = processorButtons().value(chainCompiler());
    if (!compiler)
        return;
    buttonChanged(compiler);
    const bool compiled = compiler->currentIndex() > 1;
    for (QComboBox *button : laterButtons()) {
        // Without the compiler there is no script to lint or minify.
        if (!compiled) {
            // Changing the index in code does not emit activated, so the removal has to be written
            // explicitly. Choosing a compiler again enables these popups but leaves them at "Do
            // not process".
            button->setCurrentIndex(0);
            buttonChanged(button);
        }
        button->setEnabled(compiled);
    }
}

QString SettingsFlowDefaultController::output() const
{
    return flow().value(QStringLiteral("output"));
}

void SettingsFlowDefaultController::setOutput(const QString &output)
{
    // Applies the edit straight to the settings in memory, past the writer, and leaves
    // m_writtenOutput alone so that the end of editing still sees a difference.
    flowEntryEdit(fileType(), QStringLiteral("output"), output)(settings());
}

void SettingsFlowDefaultController::controlTextDidEndEditing()
{
    const QString text = m_ui->txtOutput->text();
    // Compares with the last committed text, not output(), which setOutput() has already updated
    // while typing. It also stops a second commit when editingFinished comes once for Return and
    // again for the loss of focus.
    if (text == m_writtenOutput)
        return;
    m_writtenOutput = text;
    writer().commit(flowEntryEdit(fileType(), QStringLiteral("output"), text));
}

void SettingsFlowDefaultController::showOutputHelp()
{
    delete m_popover;
    // A transient popover: it closes when the user clicks elsewhere.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("outputHelpPopover"));
    m_popover->setAccessibleName(QStringLiteral("Output pattern help"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    // Closing deletes the frame, and the QPointer then becomes null, so outputHelpPopover()
    // reports nullptr.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new SettingsOutputHelpController(m_popover));
    m_popover->adjustSize();
    // Below the button, kept on its screen: near the right or bottom edge it shifts left or
    // opens above.
    QPoint at = m_ui->btnOutputHelp->mapToGlobal(QPoint(0, m_ui->btnOutputHelp->height()));
    const QScreen *screen = m_ui->btnOutputHelp->screen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        const QSize size = m_popover->size();
        // With a right edge of 1919, a left position of 1800 and a width of 300, the popover moves
        // to 1619.
        if (at.x() + size.width() > room.right())
            at.setX(room.right() - size.width());
        if (at.y() + size.height() > room.bottom())
            at.setY(m_ui->btnOutputHelp->mapToGlobal(QPoint(0, 0)).y() - size.height());
        // The left and top limits are applied last, so a popover larger than the screen keeps its
        // top left corner visible.
        at.setX(std::max(at.x(), room.left()));
        at.setY(std::max(at.y(), room.top()));
    }
    m_popover->move(at);
    m_popover->show();
    // Its size is final once shown.
    if (screen) {
        const QRect room = screen->availableGeometry();
        QRect shown = m_popover->frameGeometry();
        if (shown.right() > room.right())
            shown.moveRight(room.right());
        if (shown.bottom() > room.bottom())
            shown.moveBottom(room.bottom());
        shown.moveLeft(std::max(shown.left(), room.left()));
        shown.moveTop(std::max(shown.top(), room.top()));
        m_popover->move(shown.topLeft());
    }
}

} // namespace mirevale::ui

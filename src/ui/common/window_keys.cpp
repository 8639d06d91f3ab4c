#include "ui/common/window_keys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace mirevale::ui {

namespace {

// Escape closes the window only when nothing inside took it (an editor closing, a popup):
// the key then comes up to the window itself.
class EscapeCloses : public QObject {
public:
    explicit EscapeCloses(QWidget *window)
        : QObject(window)
        , m_window(window)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                m_window->close();
                return true;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void addCloseKeys(QWidget *window)
{
    window->installEventFilter(new EscapeCloses(window));
    auto *shortcut = new QShortcut(QKeySequence::Close, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

} // namespace mirevale::ui

#include "gui/ReturnKey.h"

#include <QKeyEvent>
#include <QPushButton>

namespace vmc {

namespace {

class ReturnPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Ctrl+Return and the like keep whatever meaning they have.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        // A filter sees the key before the widget's own check for being disabled.
        if (!button || !button->isEnabled()) return false;
        button->click();  // what a dialog's default button does on Return
        return true;
    }
};

}  // namespace

void pressButtonsOnReturn(QWidget* window) {
    auto* filter = new ReturnPresses(window);
    for (QPushButton* button : window->findChildren<QPushButton*>()) button->installEventFilter(filter);
}

}  // namespace vmc

/*
 * Filters the events of the whole application and swallows input addressed to one window. The
 * constructor installs the filter and the destructor removes it, so the hold lasts exactly as long
 * as the object. Returning true from the filter ends an event's delivery; false lets it go on.
 */
#include "gui/InputHold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace vmc {

namespace {

bool isInput(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Sent ahead of a key press to let a widget claim a shortcut, so it is held back along
        // with the key.
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
            return true;
        default:
            return false;
    }
}

// On Windows, Alt+F4 is a key that the system turns into a close request once the window leaves it
// unhandled; everywhere else the window manager takes it before the program sees it.
bool isCloseKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier);
}

}  // namespace

InputHold::InputHold(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() {
    // The application object may already be gone at shutdown.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    // The QPointer turns null when the window is destroyed, and from then on nothing is held.
    if (window_ == nullptr || !isInput(event) || isCloseKey(event)) return false;
    // A dialog is its own window() even with this one as parent, so its input passes.
    if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == window_;
    // Input reaches the native window object before Qt hands it to a widget, so it is stopped
    // there too.
    if (watched->isWindowType()) return watched == window_->windowHandle();
    return false;
}

}  // namespace vmc

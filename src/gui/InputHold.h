#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vmc {

// While it lives, the window takes no input: clicks, keys, the wheel, drops and menus meant for it are
// dropped, never queued for later. Close requests, repaints, timers and the boxes opened over the window
// go on. The event loop's own flag for this would hold back a window manager's close request too, which
// the toolkit counts as input on X11 and Windows alike.
class InputHold final : public QObject {
public:
    explicit InputHold(QWidget* window);
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace vmc

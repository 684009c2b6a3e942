#pragma once

class QWidget;

namespace vmc {

// Return and keypad Enter press the focused push button under `window`, as Space does. Qt gives them to
// a button only when it is a dialog's default button, and this window is no dialog. Other keys and
// disabled buttons are left as they are.
void pressButtonsOnReturn(QWidget* window);

}  // namespace vmc

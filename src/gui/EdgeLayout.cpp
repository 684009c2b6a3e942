/*
 * Records each control's geometry and edge gaps once, then places the controls from that record
 * and their parents' current sizes. Starting from the stored rectangle each time keeps repeated
 * resizes from adding up.
 */
#include "gui/EdgeLayout.h"

#include <QWidget>

namespace vmc {

EdgeLayout::EdgeLayout(QWidget* window, const std::vector<LayoutRule>& rules) {
    for (const LayoutRule& rule : rules) {
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(rule.control));
        Q_ASSERT(widget && widget->parentWidget());
        const QRect stored = widget->geometry();
        const QSize parent = widget->parentWidget()->size();
        // QRect::right() is the last pixel inside, hence the 1: x 10, width 80 in a parent of 100
        // gives 100 - 89 - 1 = 10.
        held_.push_back({widget, rule, stored, parent.width() - stored.right() - 1,
                         parent.height() - stored.bottom() - 1});
    }
}

void EdgeLayout::apply() {
    // Rules are listed parents first, so every parent has its new size when its children are placed.
    for (const Held& h : held_) {
        const QSize parent = h.widget->parentWidget()->size();
        QRect r = h.stored;
        switch (h.rule.horizontal) {
            case Horizontal::Fixed:
                break;
            case Horizontal::Widen:
                r.setRight(parent.width() - h.rightGap - 1);
                break;
            case Horizontal::FollowRight:
                // Moves the rectangle with its width kept, where setRight would stretch it.
                r.moveRight(parent.width() - h.rightGap - 1);
                break;
        }
        if (h.rule.vertical == Vertical::Grow) r.setBottom(parent.height() - h.bottomGap - 1);
        h.widget->setGeometry(r);
    }
}

}  // namespace vmc

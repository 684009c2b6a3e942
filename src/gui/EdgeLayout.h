#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace vmc {

// Which edges of its parent a control keeps its stored distance to when the window is resized.
enum class Horizontal { Fixed, Widen, FollowRight };
enum class Vertical { Fixed, Grow };

struct LayoutRule {
    const char* control;
    Horizontal horizontal;
    Vertical vertical;
};

// Holds the controls of a window to their edges, from the stored geometry onwards.
class EdgeLayout {
public:
    EdgeLayout(QWidget* window, const std::vector<LayoutRule>& rules);
    void apply();

private:
    struct Held {
        QWidget* widget;
        LayoutRule rule;
        QRect stored;
        int rightGap;   // stored distance to the parent's right edge
        int bottomGap;  // stored distance to the parent's bottom edge
    };
    std::vector<Held> held_;
};

}  // namespace vmc

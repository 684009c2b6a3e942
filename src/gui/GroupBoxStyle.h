#pragma once

#include <QProxyStyle>

class QStyleOptionGroupBox;

namespace vmc {

// A group box as the window's layout places its controls: the caption set into the frame's top line,
// the frame around the inner area, which begins below the caption. Fusion, Qt's style where the desktop
// names none, draws the caption above a frame that begins a font height lower, behind the group's top
// controls; the Windows styles already draw it this way, and keep their own frame.
class GroupBoxStyle final : public QProxyStyle {
public:
    // Proxies a new instance of the application's style.
    GroupBoxStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

private:
    void drawFrame(const QStyleOptionGroupBox& box, const QRect& frame, QPainter* painter,
                   const QWidget* widget) const;
};

// Draws the window's group boxes with one GroupBoxStyle, owned by the window.
void drawCaptionsInFrames(QWidget* window);

}  // namespace vmc

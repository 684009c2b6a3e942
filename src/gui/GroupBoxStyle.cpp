#include "gui/GroupBoxStyle.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace vmc {

namespace {

// The caption's distance from the frame's left end, and the gap the line leaves on each side of it.
constexpr int kCaptionIndent = 8;
constexpr int kCaptionGap = 2;
// An etched line is two pixels wide.
constexpr int kFrameWidth = 2;

// A check box in the caption is laid out by the style itself.
const QStyleOptionGroupBox* plainGroupBox(QStyle::ComplexControl control, const QStyleOptionComplex* option) {
    if (control != QStyle::CC_GroupBox) return nullptr;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (box == nullptr || (box->subControls & QStyle::SC_GroupBoxCheckBox)) return nullptr;
    return box;
}

// These draw a group box's frame into the rectangle they are given, in the system's visual style.
bool framesWhereTold(const QStyle* style) {
    const QString name = style->name();
    return name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("windowsvista"), Qt::CaseInsensitive) == 0;
}

}  // namespace

GroupBoxStyle::GroupBoxStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl part, const QWidget* widget) const {
    const QStyleOptionGroupBox* box = plainGroupBox(control, option);
    if (box == nullptr) return QProxyStyle::subControlRect(control, option, part, widget);
    const int captionHeight = box->text.isEmpty() ? 0 : box->fontMetrics.height();
    switch (part) {
        case SC_GroupBoxFrame:
            // The top line runs through the middle of the caption.
            return box->rect.adjusted(0, captionHeight / 2, 0, 0);
        case SC_GroupBoxContents:
            return box->rect.adjusted(kFrameWidth, std::max(captionHeight, kFrameWidth), -kFrameWidth,
                                      -kFrameWidth);
        case SC_GroupBoxLabel: {
            const int width =
                box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width() + 2 * kCaptionGap;
            const QRect label(box->rect.left() + kCaptionIndent, box->rect.top(), width, captionHeight);
            return visualRect(box->direction, box->rect, label);
        }
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    const QStyleOptionGroupBox* box = plainGroupBox(control, option);
    if (box == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxFrame) {
        painter->save();
        // The caption interrupts the line.
        QRegion around(box->rect);
        if (!box->text.isEmpty()) around -= label;
        painter->setClipRegion(around);
        drawFrame(*box, subControlRect(control, option, SC_GroupBoxFrame, widget), painter, widget);
        painter->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!styleHint(SH_UnderlineShortcut, option, widget)) flags |= Qt::TextHideMnemonic;
        drawItemText(painter, label, flags, box->palette, (box->state & State_Enabled) != 0, box->text,
                     QPalette::WindowText);
    }
}

void GroupBoxStyle::drawFrame(const QStyleOptionGroupBox& box, const QRect& frame, QPainter* painter,
                              const QWidget* widget) const {
    if (framesWhereTold(baseStyle())) {
        QStyleOptionFrame options;
        options.QStyleOption::operator=(box);
        options.features = box.features;
        options.lineWidth = box.lineWidth;
        options.midLineWidth = box.midLineWidth;
        options.rect = frame;
        baseStyle()->drawPrimitive(PE_FrameGroupBox, &options, painter, widget);
        return;
    }
    // Fusion's own frame begins a caption's height below any rectangle it is given.
    qDrawShadeRect(painter, frame, box.palette, true, 1, 0);
}

void drawCaptionsInFrames(QWidget* window) {
    auto* style = new GroupBoxStyle;
    style->setParent(window);
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) box->setStyle(style);
}

}  // namespace vmc

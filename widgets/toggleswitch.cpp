/*
 * Paints a checkable button as a sliding switch, leaving clicks, keys and the checked state to
 * QAbstractButton. The track is pinned to the right edge and the caption gets what is left, so
 * captionRect() builds on trackRect(). paintEvent() reads both rectangles afresh, so a resize
 * needs no extra bookkeeping.
 */
#include "widgets/toggleswitch.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int Margin = 4;
constexpr int Gap = 8;
constexpr int TrackWidth = 36;
constexpr int TrackHeight = 18;
constexpr int KnobInset = 2;
} // namespace

ToggleSwitch::ToggleSwitch(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    setText(caption);
    setCheckable(true);
    setChecked(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + Gap;
    // A 20 px font gives 20 + 10 = 30; up to 18 px the track decides and the result is 28.
    const int height = qMax(fm.height(), TrackHeight) + 2 * (Margin + 1);
    return QSize(Margin + textWidth + TrackWidth + Margin, qMax(height, 28));
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return QSize(TrackWidth + 2 * Margin, TrackHeight + 2 * Margin);
}

QRect ToggleSwitch::trackRect() const
{
    return QRect(width() - Margin - TrackWidth, (height() - TrackHeight) / 2, TrackWidth,
                 TrackHeight);
}

QRect ToggleSwitch::captionRect() const
{
    const QRect track = trackRect();
    // At 100 px wide the track starts at 60, leaving 60 - 8 - 4 = 48. At the minimum width of 44
    // the sum is -8, hence the clamp to 0.
    return QRect(Margin, 0, qMax(0, track.left() - Gap - Margin), height());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();

    // Caption
    const QRect caption = captionRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, caption.width());
    p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled,
                             QPalette::WindowText));
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, shown);

    if (hasFocus()) {
        QRect focus = fontMetrics().boundingRect(caption, Qt::AlignLeft | Qt::AlignVCenter, shown);
        focus.adjust(-2, -1, 2, 1);
        // With no caption text to frame, the ring goes round the track.
        if (shown.isEmpty())
            focus = trackRect().adjusted(-2, -2, 2, 2);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(focus.adjusted(0, 0, -1, -1));
        p.restore();
    }

    // Track
    const QRectF track = QRectF(trackRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The half-pixel inset makes the 36 x 18 track 35 x 17, so its 1 px outline falls on whole
    // pixels; a radius of 8.5 rounds the ends fully.
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? palette().color(QPalette::Active, QPalette::Highlight)
                                    : QColor(0x9a, 0x9a, 0x9a);
    if (!enabled) {
        trackColor = isChecked() ? trackColor.lighter(160) : QColor(0xd4, 0xd4, 0xd4);
        trackColor.setAlpha(170);
    } else if (isDown()) {
        trackColor = trackColor.darker(115);
    }
    p.setPen(QPen(trackColor.darker(enabled ? 120 : 105), 1));
    p.setBrush(trackColor);
    p.drawRoundedRect(track, radius, radius);

    // Knob
    const qreal diameter = track.height() - 2 * KnobInset;
    // The diameter is 17 - 4 = 13, so the knob travels 35 - 4 - 13 = 18 px between off and on.
    const qreal x = isChecked() ? track.right() - KnobInset - diameter : track.left() + KnobInset;
    const QRectF knob(x, track.top() + KnobInset, diameter, diameter);
    p.setPen(QPen(enabled ? QColor(0x70, 0x70, 0x70) : QColor(0xb8, 0xb8, 0xb8), 0.8));
    p.setBrush(enabled ? QColor(Qt::white) : QColor(0xf2, 0xf2, 0xf2));
    p.drawEllipse(knob);
}

/*
 * Makes a label act as a link. A left press and release inside it open the stored address, then
 * emit clicked(). The hover and press flags carry state between the mouse handlers, and
 * applyColour() picks the text colour from the hover flag.
 */
#include "widgets/linklabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    applyColour();
}

void LinkLabel::setUrl(const QUrl &url)
{
    m_url = url;
    setToolTip(url.toString());
}

QUrl LinkLabel::url() const
{
    return m_url;
}

void LinkLabel::applyColour()
{
    QPalette pal = palette();
    // Only WindowText is overwritten below, so Highlight still holds the normal link colour when
    // the hover ends.
    const QColor colour = m_hovered ? QColor(Qt::red)
                                    : pal.color(QPalette::Active, QPalette::Highlight);
    // The disabled group is left alone, so a disabled label keeps its usual text colour.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, colour);
    setPalette(pal);
}

void LinkLabel::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    applyColour();
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    applyColour();
    QLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (!wasPressed || !rect().contains(event->position().toPoint()))
        return;
    // Whether a browser actually came up is not ours to report.
    if (m_url.isValid())
        QDesktopServices::openUrl(m_url);
    // Emitted even when the address is invalid and nothing was opened.
    emit clicked();
}

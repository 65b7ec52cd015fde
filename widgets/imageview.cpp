/*
 * Shows an image fitted and centred in the widget, or a caption when there is none, and reports
 * left clicks. The original image is kept beside a scaled pixmap, which paintEvent rebuilds only
 * when the needed pixel size changes.
 */
#include "widgets/imageview.h"

#include <QMouseEvent>
#include <QPainter>

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    // paintEvent checks the pixmap only by size, so without this reset a new image of equal size
    // would show the old picture.
    m_scaled = QPixmap();
    update();
}

void ImageView::clear()
{
    setImage(QImage());
}

QImage ImageView::image() const
{
    return m_image;
}

bool ImageView::hasImage() const
{
    return !m_image.isNull();
}

void ImageView::setCaption(const QString &text)
{
    m_caption = text;
    if (!hasImage())
        update();
}

QString ImageView::caption() const
{
    return m_caption;
}

void ImageView::setHint(const QString &hint)
{
    m_hint = hint;
}

QString ImageView::hint() const
{
    return m_hint;
}

QSize ImageView::sizeHint() const
{
    return QSize(118, 114);
}

QRect ImageView::pictureRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return QRect();
    // An image of 400 × 200 in a widget of 118 × 114 becomes 118 × 59, placed at 0, 27.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    // A very long, thin image can shrink to a side of 0.
    if (fitted.isEmpty())
        return QRect();
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                 fitted);
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        if (!m_caption.isEmpty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect(), Qt::AlignCenter, m_caption);
        }
        return;
    }
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels to stay sharp: at ratio 2, a target of 118 × 59 needs
    // 236 × 118. Setting the ratio on it afterwards makes it draw at the target's size again.
    const QSize pixels = target.size() * ratio;
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(
            m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), m_scaled);
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A click needs both press and release here; letting go outside the widget cancels it. The
    // flag is cleared before the signal, so slots find the press already finished.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
}

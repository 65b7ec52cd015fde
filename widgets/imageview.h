#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// Shows a picture as large as fits, proportions kept, centred; with no
// picture it shows its caption instead.
class ImageView : public QWidget {
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void clear();
    QImage image() const;
    bool hasImage() const;

    void setCaption(const QString &text);
    QString caption() const;

    // Kept for whoever owns the view; never shown.
    void setHint(const QString &hint);
    QString hint() const;

    // Where the picture is drawn at the current size (empty with no picture).
    QRect pictureRect() const;

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QPixmap m_scaled; // m_image at pictureRect()'s size, made once per size
    QString m_caption;
    QString m_hint;
    bool m_pressed = false;
};

#pragma once

#include <QLabel>
#include <QUrl>

// A web address shown as clickable text; red while the mouse is over it.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

    void setUrl(const QUrl &url);
    QUrl url() const;
    bool isHovered() const { return m_hovered; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyColour();

    QUrl m_url;
    bool m_hovered = false;
    bool m_pressed = false;
};

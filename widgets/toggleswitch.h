#pragma once

#include <QAbstractButton>

// On/off switch with its caption on the left; a checkable button underneath,
// so toggled(bool) fires only on a real change.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString &caption, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect trackRect() const;
    QRect captionRect() const;
};

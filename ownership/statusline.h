#pragma once

#include "storage/ownership.h"

#include <QLabel>

// The details panel's line for an item that is not in the owner's hands,
// "SKRADZIONY 2026-11-03, sprawa RSD-123/26" in red; hidden otherwise.
// A double click opens "Własność i status".
class StatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    void showRecord(const db::ownership::Record &record);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

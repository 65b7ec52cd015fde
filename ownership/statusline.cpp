/*
 * Shows an item's status text in a red label that hides itself whenever that text is empty, and
 * passes a double click on as a signal for the owner to act on.
 */
#include "ownership/statusline.h"

#include <QMouseEvent>

StatusLine::StatusLine(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("LabelStatus"));
    setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    setToolTip(QStringLiteral("Kliknij dwukrotnie, aby otworzyć „Własność i status”."));
    setVisible(false);
}

void StatusLine::showRecord(const db::ownership::Record &record)
{
    const QString line = db::ownership::statusLine(record);
    setText(line);
    setVisible(!line.isEmpty());
}

void StatusLine::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit doubleClicked();
}

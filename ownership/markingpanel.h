#pragma once

#include "storage/marking.h"

#include <QGroupBox>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The part "Znakowanie" of the window "Własność i status": the marking code,
// how and where the item was marked, when, who keeps the register, and the
// item's distinguishing marks.
class MarkingPanel final : public QGroupBox {
    Q_OBJECT
public:
    explicit MarkingPanel(QWidget *parent = nullptr);

    void showRecord(const db::marking::Record &record);
    // What the fields hold; the date is read by problem()'s check.
    db::marking::Record record() const;
    // A text for the user when a field cannot be stored (a date that is not
    // one), with the focus put on it; empty when all is well.
    QString problem();
    // The fields as shown, to tell whether the user changed any.
    QStringList texts() const;

private:
    QLineEdit *EditKodZnakowania = nullptr;
    QComboBox *ComboMetoda = nullptr;
    QLineEdit *EditMiejsceZnakowania = nullptr;
    QLineEdit *EditDataZnakowania = nullptr;
    QLineEdit *EditRejestr = nullptr;
    QPlainTextEdit *MemoZnakiSzczegolne = nullptr;
    int m_unknownMethod = 0; // a stored method this version does not know, kept as it is
};

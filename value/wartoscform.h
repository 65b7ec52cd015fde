#pragma once

#include "value/valuereport.h"

#include <QDateTime>
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// "Wartość mienia": what the items in the owner's hands are worth, by kind,
// with the total and the items without a price, as read when it opened; it
// saves the same as a PDF for the insurer.
class TWartoscForm final : public QDialog {
    Q_OBJECT
public:
    TWartoscForm(const value::Report &report, const QDateTime &madeAt, QWidget *parent = nullptr);

    void ButtonPdfClick();

private:
    void fillTable();

    value::Report m_report;
    QDateTime m_madeAt;
    QTableWidget *m_table = nullptr;
    QLabel *m_withoutPrice = nullptr;
    QPushButton *m_pdf = nullptr;
};

namespace value {

// The command "Wartość mienia…": reads the figures and shows them in
// TWartoscForm (modal). Runs through the command guard.
void runValueSummaryCommand(QWidget *parent);

} // namespace value

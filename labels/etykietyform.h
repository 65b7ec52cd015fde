#pragma once

#include "labels/labelsheet.h"

#include <QDialog>
#include <QList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Etykiety": a label per chosen item, on a sheet or a roll, printed or
// saved as PDF.
class TEtykietyForm final : public QDialog {
    Q_OBJECT
public:
    // Reads the items (throws nalu::Error when they cannot be read).
    TEtykietyForm(const QList<qint64> &ids, QWidget *parent = nullptr);

    // Where "PDF…" saves (an empty string: cancelled); the save dialog
    // otherwise. Replaced by tests.
    void setPdfTarget(std::function<QString()> chooser);

    void ButtonPdfClick();
    void ButtonDrukujClick();

private:
    labels::Preset preset() const;
    QList<labels::Placement> placements() const;
    void updateNotice();
    // Asks, when some codes would be unreadable, whether to go on without
    // them; true when there is nothing to ask or the answer is yes.
    bool acceptUnreadable();

    QList<card::Item> m_items;
    std::function<QString()> m_pdfTarget;

    QComboBox *ComboArkusz = nullptr;
    QSpinBox *SpinPomin = nullptr;
    QLineEdit *EditTekst = nullptr;
    QLabel *LabelUwaga = nullptr;
    QPushButton *ButtonPdf = nullptr;
    QPushButton *ButtonDrukuj = nullptr;
};

namespace labels {

// The command "Etykiety…" for the items with these ids; refuses with
// card::noItemText() when there are none.
void runLabelsCommand(QWidget *parent, const QList<qint64> &ids);

} // namespace labels

#pragma once

#include "claim/claimfolder.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Zgłoszenie kradzieży lub szkody": for the chosen items, what happened (set
// for all of them at once, when asked), the value claimed per item, and
// where the claim folder goes.
class TZgloszenieForm final : public QDialog {
    Q_OBJECT
public:
    // Reads the items (throws nalu::Error when they cannot be read).
    TZgloszenieForm(const QList<qint64> &ids, QWidget *parent = nullptr);

    // Where "Zapisz" asks for the folder (an empty string: cancelled);
    // replaced by tests. The standard folder dialog otherwise.
    void setFolderChooser(std::function<QString()> chooser);

    // What was written by the last "Zapisz"; empty before.
    const claim::Outcome &outcome() const { return m_outcome; }

    void ZapiszClick();

    // Escape, Anuluj and the close box: asks before dropping what was typed.
    void reject() override;

private:
    // The typed texts, to tell whether the user changed any.
    QStringList typedTexts() const;
    QStringList m_shownTexts;

    QList<qint64> m_ids;
    std::function<QString()> m_folderChooser;
    claim::Outcome m_outcome;

    QCheckBox *CheckUstawStatus = nullptr;
    QComboBox *ComboStatus = nullptr;
    QLineEdit *EditDataZdarzenia = nullptr;
    QLineEdit *EditMiejsce = nullptr;
    QLineEdit *EditNumerSprawy = nullptr;
    QTableWidget *TableWartosci = nullptr;
    QCheckBox *CheckZip = nullptr;
    QPushButton *ButtonZapisz = nullptr;
};

namespace claim {

// The command "Zgłoszenie kradzieży lub szkody…" for the items with these ids;
// refuses with card::noItemText() when there are none.
void runClaimCommand(QWidget *parent, const QList<qint64> &ids);

} // namespace claim

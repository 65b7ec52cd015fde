#pragma once

#include "core/workcontrol.h"

#include <QList>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace card {

// "Brak zaznaczonego rekordu."
QString noItemText();
// "Otworzyć kartę?"
QString openQuestionText();

// What the save dialog of a printed document says.
struct PdfSaveDialog {
    QString title;         // the dialog's caption
    QString objectName;    // the dialog's object name
    QString proposedName;  // the file name offered, in nalu::documentsFolder()
    QString openQuestion;  // asked once the file is written
    QString progressLabel; // the progress dialog's text while the file is written
    QString progressName;  // the progress dialog's object name
};

// Asks where to save a PDF (PDF filter, ".pdf" added to a bare name), runs
// save(target, control) off the window's thread with a progress dialog and
// Anuluj, and then offers to open the file in the desktop's viewer. Nothing
// happens when the dialog is cancelled; nothing more is said when the save is
// cancelled (save() must then leave nothing behind); an error thrown by save()
// goes to the caller (and no question is asked).
void savePdfThroughDialog(QWidget *parent, const PdfSaveDialog &texts,
                          const std::function<void(const QString &, const nalu::WorkControl &)> &save);

// The command "Karta przedmiotu (PDF)…" for the items with these ids, in this
// order: reads them, asks where to save, writes the file, offers to open it.
// Refuses with noItemText() when ids is empty. Every step runs through the
// command guard.
void runItemCardCommand(QWidget *parent, const QList<qint64> &ids);

} // namespace card

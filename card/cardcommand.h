#pragma once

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

// Where the save dialog starts: the user's Documents folder, or home when
// there is none.
QString documentsFolder();

// The command "Karta przedmiotu (PDF)…" for the items with these ids, in this
// order: reads them, asks where to save, writes the file, offers to open it.
// Refuses with noItemText() when ids is empty. Every step runs through the
// command guard.
void runItemCardCommand(QWidget *parent, const QList<qint64> &ids);

} // namespace card

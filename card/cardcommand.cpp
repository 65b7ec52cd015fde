/*
 * Saves items as a PDF card, through a save dialog that other documents can use with their own
 * texts and save function. The items are read into memory first, then the user picks a target, and
 * only then is the file written under a progress dialog. The command runs inside one guard, so its
 * steps need no error handling of their own.
 */
#include "card/cardcommand.h"
#include "ui/guard.h"
#include "ui/openfile.h"
#include "ui/progress.h"
#include "card/carditem.h"
#include "card/cardpdf.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace card {

QString noItemText()
{
    return QStringLiteral("Brak zaznaczonego rekordu.");
}

QString openQuestionText()
{
    return QStringLiteral("Otworzyć kartę?");
}

void savePdfThroughDialog(QWidget *parent, const PdfSaveDialog &texts,
                          const std::function<void(const QString &, const nalu::WorkControl &)> &save)
{
    QFileDialog dialog(parent, texts.title);
    dialog.setObjectName(texts.objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Dokumenty PDF (*.pdf)"), QStringLiteral("Wszystkie pliki (*)")});
    // "karta" typed without an ending is saved as "karta.pdf"; a name with an ending keeps it.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(nalu::documentsFolder());
    dialog.selectFile(texts.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().first();

    // A card of a very long text or many photos takes a while: the window
    // keeps painting and the user can stop it.
    if (!nalu::runWithProgress(parent, texts.progressLabel, texts.progressName,
                               [&](const nalu::WorkControl &control) { save(target, control); }))
        return;
    // Reached only after a completed save, so there is a file to open.
    if (nalu::askYesNo(parent, nalu::appTitle(), texts.openQuestion))
        nalu::openFileOrSay(parent, target);
}

void runItemCardCommand(QWidget *parent, const QList<qint64> &ids)
{
    nalu::guarded(parent, [&] {
        if (ids.isEmpty()) {
            nalu::showPlain(parent, noItemText());
            return;
        }
        // Everything is read before the user is asked anything: the card
        // shows the items as they were when the command started.
        const QDateTime printedAt = QDateTime::currentDateTime();
        // readItem() throws for an id that does not exist, so the command then ends before the
        // save dialog opens.
        QList<Item> items;
        for (qint64 id : ids)
            items.append(readItem(id));

        savePdfThroughDialog(parent,
                             {QStringLiteral("Zapisz kartę przedmiotu"), QStringLiteral("SaveCardDialog"),
                              proposedFileName(items), openQuestionText(), QStringLiteral("Zapisywanie karty…"),
                              QStringLiteral("CardProgress")},
                             [&](const QString &target, const nalu::WorkControl &control) {
                                 // items and printedAt are captured by reference, so
                                 // savePdfThroughDialog must not return before the save has ended.
                                 saveCards(items, target, printedAt, control);
                             });
    });
}

} // namespace card

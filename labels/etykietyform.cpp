/*
 * Lets the user choose a label sheet, the number of used positions to skip and a line of text,
 * then saves the labels as PDF or prints them. The items are read once, in the constructor, while
 * the placements are worked out afresh from the current settings for the notice, for the question
 * and for the output. Both output paths first ask about unreadable codes, then for a target or
 * printer, and only then paint. Failures travel as exceptions to the nalu::guarded call around
 * each click or around the whole command.
 */
#include "labels/etykietyform.h"
#include "card/cardcommand.h"
#include "core/error.h"
#include "ui/guard.h"
#include "ui/openfile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const char *const kTitle = "Etykiety";
const char *const kUnreadable = "Na etykiecie tej wielkości kod QR byłby nieczytelny dla: %1. Wybierz większe etykiety albo drukuj bez kodu.";
const char *const kAskWithout = "Kod QR byłby nieczytelny dla: %1.\n\nWydrukować te etykiety bez kodu QR?";
const char *const kPrintFailed = "Nie udało się wydrukować etykiet.";

} // namespace

TEtykietyForm::TEtykietyForm(const QList<qint64> &ids, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TEtykietyForm"));
    setWindowTitle(QString::fromUtf8(kTitle));
    // An item that cannot be read throws out of the constructor, so the dialog never opens with
    // part of the list.
    for (qint64 id : ids)
        m_items << card::readItem(id);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Etykiet do wydruku: %1").arg(ids.size()), this));
    auto *form = new QFormLayout;
    layout->addLayout(form);
    ComboArkusz = new QComboBox(this);
    ComboArkusz->setObjectName(QStringLiteral("ComboArkusz"));
    for (const labels::Preset &p : labels::presets())
        ComboArkusz->addItem(p.name);
    form->addRow(QStringLiteral("&Arkusz:"), ComboArkusz);
    SpinPomin = new QSpinBox(this);
    SpinPomin->setObjectName(QStringLiteral("SpinPomin"));
    form->addRow(QStringLiteral("P&omiń pierwsze pola:"), SpinPomin);
    EditTekst = new QLineEdit(this);
    EditTekst->setObjectName(QStringLiteral("EditTekst"));
    EditTekst->setPlaceholderText(QStringLiteral("np. Właściciel: Jan Kowalski, tel. 600 000 000"));
    form->addRow(QStringLiteral("&Tekst:"), EditTekst);
    LabelUwaga = new QLabel(this);
    LabelUwaga->setObjectName(QStringLiteral("LabelUwaga"));
    LabelUwaga->setWordWrap(true);
    LabelUwaga->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(LabelUwaga);

    auto *buttons = new QDialogButtonBox(this);
    // ActionRole buttons do not accept or reject the dialog, so it stays open and the same labels
    // can be both saved and printed.
    ButtonPdf = buttons->addButton(QStringLiteral("Zapisz &PDF…"), QDialogButtonBox::ActionRole);
    ButtonPdf->setObjectName(QStringLiteral("ButtonPdf"));
    ButtonDrukuj = buttons->addButton(QStringLiteral("&Drukuj…"), QDialogButtonBox::ActionRole);
    ButtonDrukuj->setObjectName(QStringLiteral("ButtonDrukuj"));
    QPushButton *close = buttons->addButton(QStringLiteral("&Zamknij"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ButtonZamknij"));
    layout->addWidget(buttons);
    // The guard sits here rather than inside the handlers, so code calling ButtonPdfClick directly
    // receives the exception itself.
    connect(ButtonPdf, &QPushButton::clicked, this, [this] { nalu::guarded(this, [this] { ButtonPdfClick(); }); });
    connect(ButtonDrukuj, &QPushButton::clicked, this,
            [this] { nalu::guarded(this, [this] { ButtonDrukujClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after all the widgets exist: adding the first preset already changes the
    // combo's index, and updateNotice would then use SpinPomin and LabelUwaga while they are still
    // null.
    connect(ComboArkusz, &QComboBox::currentIndexChanged, this, [this] { updateNotice(); });
    connect(SpinPomin, &QSpinBox::valueChanged, this, [this] { updateNotice(); });
    // Index 1 is the A4 sheet of 65 labels; this depends on the order of labels::presets().
    ComboArkusz->setCurrentIndex(1);
    updateNotice();
    setMinimumWidth(460);

    m_pdfTarget = [this] {
        QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Zapisz etykiety"),
                                                    QDir(nalu::documentsFolder()).filePath(QStringLiteral("etykiety.pdf")),
                                                    QStringLiteral("PDF (*.pdf)"));
        // "etykiety" becomes "etykiety.pdf" and "x.PDF" stays as it is. A cancelled dialog must
        // keep its empty path, which ButtonPdfClick takes as the sign to stop.
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            path += QStringLiteral(".pdf");
        return path;
    };
}

void TEtykietyForm::setPdfTarget(std::function<QString()> chooser)
{
    m_pdfTarget = std::move(chooser);
}

labels::Preset TEtykietyForm::preset() const
{
    // The combo was filled from the same list in the same order, so its index selects the preset.
    // With no selection (-1), value() gives a default Preset rather than reading out of bounds.
    return labels::presets().value(ComboArkusz->currentIndex());
}

QList<labels::Placement> TEtykietyForm::placements() const
{
    return labels::layout(preset(), m_items, SpinPomin->value());
}

void TEtykietyForm::updateNotice()
{
    const labels::Preset p = preset();
    SpinPomin->setEnabled(!p.roll);
    // At least one position stays free on the first sheet: 65 labels allow skipping 0 to 64. Going
    // from 189 labels with 100 skipped to 65 lowers the value to 64, which calls this method again
    // through valueChanged. The range must be set before placements() reads the value.
    SpinPomin->setRange(0, p.roll ? 0 : p.perPage() - 1);
    const QStringList names = labels::unreadable(placements());
    LabelUwaga->setText(names.isEmpty() ? QString() : QString::fromUtf8(kUnreadable).arg(names.join(QStringLiteral(", "))));
    LabelUwaga->setVisible(!names.isEmpty());
}

bool TEtykietyForm::acceptUnreadable()
{
    // Labels listed here are still printed after a yes; having no code rectangle, they give their
    // whole area to the text.
    const QStringList names = labels::unreadable(placements());
    return names.isEmpty()
        || nalu::askYesNo(this, QString::fromUtf8(kTitle), QString::fromUtf8(kAskWithout).arg(names.join(QStringLiteral(", "))));
}

void TEtykietyForm::ButtonPdfClick()
{
    if (!acceptUnreadable())
        return;
    const QString target = m_pdfTarget ? m_pdfTarget() : QString();
    if (target.isEmpty())
        return;
    // Override cursors stack, so this one has to be removed on the failure path too before the
    // exception goes on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        labels::savePdf(target, preset(), placements(), EditTekst->text());
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TEtykietyForm::ButtonDrukujClick()
{
    if (!acceptUnreadable())
        return;
    const labels::Preset p = preset();
    QPrinter printer(QPrinter::HighResolution);
    // Puts the painter's origin at the corner of the paper instead of the printable area, because
    // label positions are measured from the paper's edge.
    printer.setFullPage(true);
    // ExactMatch keeps Qt from replacing the size with a standard one that is merely close, which
    // would shift the labels.
    printer.setPageSize(QPageSize(QSizeF(p.pageWidthMm, p.pageHeightMm), QPageSize::Millimeter, QString(),
                                  QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("DrukujEtykiety"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw nalu::Error(QString::fromUtf8(kPrintFailed));
    labels::paint(painter, &printer, p, placements(), EditTekst->text());
    painter.end();
}

namespace labels {

void runLabelsCommand(QWidget *parent, const QList<qint64> &ids)
{
    nalu::guarded(parent, [&] {
        if (ids.isEmpty()) {
            nalu::showPlain(parent, card::noItemText());
            return;
        }
        // Built inside the guard because the constructor itself can throw while reading the items.
        TEtykietyForm dialog(ids, parent);
        dialog.exec();
    });
}

} // namespace labels

/*
 * Collects what happened to the chosen items and the value claimed for each, then has the claim
 * written. The constructor reads the items and fills the table in the order of m_ids.
 * ZapiszClick() checks all the input before it asks for a folder, then stores the event and writes
 * the claim folder, keeping the result in m_outcome. Cancelling goes through reject(), which
 * compares the present texts with those taken at the end of the constructor.
 */
#include "claim/zgloszenieform.h"
#include "card/cardcommand.h"
#include "core/error.h"
#include "core/money.h"
#include "storage/itemwrites.h"
#include "ui/guard.h"
#include "ui/openfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char *const kTitle = "Zgłoszenie kradzieży lub szkody";
const char *const kIntro = "Program zapisze w wybranym miejscu folder „zgloszenie-RRRR-MM-DD” z wykazem dla policji, wykazem strat "
                           "dla ubezpieczyciela (PDF i CSV), kartami przedmiotów i kopiami ich dokumentów.";
const char *const kFolderDialogTitle = "Gdzie zapisać zgłoszenie";
const char *const kDropTypedQuestion = "Zamknąć okno bez zapisania zgłoszenia? Wpisane dane przepadną.";
const char *const kBadValue = "Nieprawidłowa wartość roszczenia przedmiotu „%1”: %2";
const char *const kBadDate = "Nieprawidłowa data zdarzenia: %1 (RRRR-MM-DD)";
const char *const kWritten = "Zapisano zgłoszenie w folderze\n%1";
const char *const kWrittenZip = "\n\noraz jako plik\n%1";
const char *const kMissing = "\n\nNie udało się skopiować dokumentów (są wymienione w wykazie strat):\n%1";
constexpr int kValueColumn = 3;

} // namespace

// Throws when an item does not exist, before the dialog is shown; the widgets made so far are
// deleted with it as its children.
TZgloszenieForm::TZgloszenieForm(const QList<qint64> &ids, QWidget *parent) : QDialog(parent), m_ids(ids)
{
    setObjectName(QStringLiteral("TZgloszenieForm"));
    setWindowTitle(QString::fromUtf8(kTitle));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QString::fromUtf8(kIntro), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *event = new QGroupBox(QStringLiteral("Zdarzenie (dla wszystkich wybranych przedmiotów)"), this);
    event->setObjectName(QStringLiteral("GroupZdarzenie"));
    auto *form = new QFormLayout(event);
    CheckUstawStatus = new QCheckBox(QStringLiteral("&Ustaw status"), event);
    CheckUstawStatus->setObjectName(QStringLiteral("CheckUstawStatus"));
    ComboStatus = new QComboBox(event);
    ComboStatus->setObjectName(QStringLiteral("ComboStatus"));
    // The status travels as the entry's data, so the order and wording of the entries can change
    // without touching ZapiszClick().
    ComboStatus->addItem(db::ownership::statusLabel(db::ownership::Status::Stolen), int(db::ownership::Status::Stolen));
    ComboStatus->addItem(db::ownership::statusLabel(db::ownership::Status::Lost), int(db::ownership::Status::Lost));
    ComboStatus->addItem(db::ownership::statusLabel(db::ownership::Status::Destroyed), int(db::ownership::Status::Destroyed));
    // Matches the unticked box: toggled() fires only on a change, so the starting state has to be
    // set by hand.
    ComboStatus->setEnabled(false);
    connect(CheckUstawStatus, &QCheckBox::toggled, ComboStatus, &QWidget::setEnabled);
    form->addRow(CheckUstawStatus, ComboStatus);
    EditDataZdarzenia = new QLineEdit(event);
    EditDataZdarzenia->setObjectName(QStringLiteral("EditDataZdarzenia"));
    EditDataZdarzenia->setPlaceholderText(QStringLiteral("RRRR-MM-DD, puste: bez zmian"));
    form->addRow(QStringLiteral("&Data zdarzenia:"), EditDataZdarzenia);
    EditMiejsce = new QLineEdit(event);
    EditMiejsce->setObjectName(QStringLiteral("EditMiejsce"));
    EditMiejsce->setPlaceholderText(QStringLiteral("puste: bez zmian"));
    form->addRow(QStringLiteral("&Miejsce:"), EditMiejsce);
    EditNumerSprawy = new QLineEdit(event);
    EditNumerSprawy->setObjectName(QStringLiteral("EditNumerSprawy"));
    EditNumerSprawy->setPlaceholderText(QStringLiteral("puste: bez zmian"));
    form->addRow(QStringLiteral("&Numer sprawy:"), EditNumerSprawy);
    layout->addWidget(event);

    layout->addWidget(new QLabel(QStringLiteral("Wartość roszczenia (proponowana: cena zakupu):"), this));
    TableWartosci = new QTableWidget(int(ids.size()), 4, this);
    TableWartosci->setObjectName(QStringLiteral("TableWartosci"));
    TableWartosci->setHorizontalHeaderLabels(
        {QStringLiteral("Nr"), QStringLiteral("Przedmiot"), QStringLiteral("Cena zakupu"), QStringLiteral("Wartość (zł)")});
    TableWartosci->verticalHeader()->hide();
    TableWartosci->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // ZapiszClick() pairs row 2 with m_ids[2], so the table must not be sorted or lose rows.
    for (int row = 0; row < ids.size(); ++row) {
        const std::optional<ItemFields> fields = db::items::read(ids[row]);
        if (!fields)
            throw nalu::Error(QStringLiteral("Przedmiot nr %1 nie istnieje.").arg(ids[row]));
        const db::ownership::Record record = db::ownership::read(ids[row]);
        // A missing price gives an empty text, which ZapiszClick() turns into no claimed value,
        // not into zero.
        const QString price = record.priceGrosze ? nalu::formatGrosze(*record.priceGrosze) : QString();
        // simplified() turns line breaks in the name into single spaces. The second copy of the
        // price is the proposed value.
        const QStringList cells{QString::number(ids[row]), fields->nazwa.simplified(), price, price};
        for (int column = 0; column < cells.size(); ++column) {
            auto *cell = new QTableWidgetItem(cells[column]);
            if (column != kValueColumn)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            TableWartosci->setItem(row, column, cell);
        }
    }
    TableWartosci->resizeColumnToContents(0);
    layout->addWidget(TableWartosci, 1);

    CheckZip = new QCheckBox(QStringLiteral("Także jako jeden plik &ZIP"), this);
    CheckZip->setObjectName(QStringLiteral("CheckZip"));
    layout->addWidget(CheckZip);

    auto *buttons = new QDialogButtonBox(this);
    ButtonZapisz = buttons->addButton(QStringLiteral("&Zapisz…"), QDialogButtonBox::AcceptRole);
    ButtonZapisz->setObjectName(QStringLiteral("ButtonZapisz"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("&Anuluj"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonAnuluj"));
    // The call goes through nalu::guarded() because ZapiszClick() can throw, and Qt does not
    // support exceptions passing out of a slot.
    connect(ButtonZapisz, &QPushButton::clicked, this, [this] { nalu::guarded(this, [this] { ZapiszClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 520);

    m_folderChooser = [this] {
        return QFileDialog::getExistingDirectory(this, QString::fromUtf8(kFolderDialogTitle),
                                                 nalu::documentsFolder());
    };
    // Has to come last: the copy is taken when the prices are already in the table, so a proposed
    // value does not count as typed.
    m_shownTexts = typedTexts();
}

// The order is fixed, so two lists can be compared as a whole. CheckZip is left out: ticking it
// alone brings no question on closing.
QStringList TZgloszenieForm::typedTexts() const
{
    QStringList texts{QString::number(CheckUstawStatus->isChecked()), ComboStatus->currentText(),
                      EditDataZdarzenia->text(), EditMiejsce->text(), EditNumerSprawy->text()};
    for (int row = 0; row < TableWartosci->rowCount(); ++row) {
        const QTableWidgetItem *value = TableWartosci->item(row, kValueColumn);
        texts << (value ? value->text() : QString());
    }
    return texts;
}

void TZgloszenieForm::reject()
{
    // Compares contents, not edits: a text changed and then put back closes the window without a
    // question.
    if (typedTexts() != m_shownTexts
        && !nalu::askYesNo(this, nalu::appTitle(), QString::fromUtf8(kDropTypedQuestion)))
        return;
    QDialog::reject();
}

void TZgloszenieForm::setFolderChooser(std::function<QString()> chooser)
{
    // An empty function makes ZapiszClick() end as if the choice had been cancelled.
    m_folderChooser = std::move(chooser);
}

// Each early return leaves the dialog open with its texts and nothing stored, so the user can
// correct them and try again.
void TZgloszenieForm::ZapiszClick()
{
    QList<claim::ClaimItem> items;
    for (int row = 0; row < m_ids.size(); ++row) {
        const QString text = TableWartosci->item(row, kValueColumn)->text().trimmed();
        claim::ClaimItem item{m_ids[row], std::nullopt};
        qint64 grosze = 0;
        if (!text.isEmpty()) {
            if (!nalu::parseGrosze(text, &grosze) || grosze > db::ownership::kMaxPriceGrosze) {
                // The two-argument arg() fills both places in one pass, so a "%2" inside an item's
                // name stays as it is.
                nalu::showInputWarning(this, QString::fromUtf8(kBadValue).arg(TableWartosci->item(row, 1)->text(), text));
                TableWartosci->setCurrentCell(row, kValueColumn);
                return;
            }
            item.claimedGrosze = grosze;
        }
        items << item;
    }
    claim::Event event;
    if (CheckUstawStatus->isChecked())
        event.status = db::ownership::Status(ComboStatus->currentData().toInt());
    const QString dateText = EditDataZdarzenia->text().trimmed();
    if (!dateText.isEmpty()) {
        // An impossible day such as 2026-02-30 gives an invalid date and is refused. An empty
        // field leaves event.date null, which means no change.
        event.date = QDate::fromString(dateText, Qt::ISODate);
        if (!event.date.isValid()) {
            nalu::showInputWarning(this, QString::fromUtf8(kBadDate).arg(dateText));
            EditDataZdarzenia->setFocus();
            return;
        }
    }
    // Spaces alone count as empty, so they leave the stored place and case number unchanged.
    event.place = EditMiejsce->text().trimmed();
    event.caseNumber = EditNumerSprawy->text().trimmed();

    const QString parent = m_folderChooser ? m_folderChooser() : QString();
    if (parent.isEmpty())
        return;
    // Override cursors stack, so this one needs exactly one restore: in the handler when a step
    // throws, or after the block when both succeed, before a message is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        claim::applyEvent(m_ids, event);
        m_outcome = claim::writeClaim(items, parent, CheckZip->isChecked(), QDateTime::currentDateTime());
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    QString text = QString::fromUtf8(kWritten).arg(QDir::toNativeSeparators(m_outcome.folder));
    if (!m_outcome.zip.isEmpty())
        text += QString::fromUtf8(kWrittenZip).arg(QDir::toNativeSeparators(m_outcome.zip));
    // The claim was written even when documents are missing, so the dialog is accepted in both
    // cases; only the kind of message differs.
    if (!m_outcome.missing.isEmpty()) {
        text += QString::fromUtf8(kMissing).arg(m_outcome.missing.join(QLatin1Char('\n')));
        nalu::showError(this, text);
    } else {
        nalu::showPlain(this, text);
    }
    accept();
}

namespace claim {

// The constructor reads the items and can throw, so the dialog is built inside the guarded call
// too.
void runClaimCommand(QWidget *parent, const QList<qint64> &ids)
{
    nalu::guarded(parent, [&] {
        if (ids.isEmpty()) {
            nalu::showPlain(parent, card::noItemText());
            return;
        }
        TZgloszenieForm dialog(ids, parent);
        dialog.exec();
    });
}

} // namespace claim

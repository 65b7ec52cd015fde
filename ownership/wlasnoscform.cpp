/*
 * Runs the modal dialog for one item's ownership record, marking record and documents. The
 * constructor loads the stored values and then takes a snapshot of the field texts, which reject
 * compares to decide whether to ask about saving. saveClick checks the fields one after another,
 * writes both records in one transaction and closes the dialog. The document buttons work apart
 * from this: they change the folder and the database at once, and Anuluj does not undo them. An
 * unknown status code or an unreadable stored date is carried through the fields and handed back
 * for writing.
 */
#include "ownership/wlasnoscform.h"
#include "core/error.h"
#include "core/money.h"
#include "ownership/documentstore.h"
#include "ownership/markingpanel.h"
#include "storage/database.h"
#include "ui/datefield.h"
#include "ui/fieldguard.h"
#include "ui/guard.h"
#include "ui/openfile.h"
#include "ui/progress.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kPriceNotANumber = QStringLiteral("Podaj cenę jako kwotę w złotych nie mniejszą od zera, np. 1 299,99 (albo zostaw pole puste).");
const QString kPriceTooLarge = QStringLiteral("Cena nie może przekraczać 100 000 000 000,00 zł.");
const QString kEventBeforePurchase = QStringLiteral("Data zdarzenia nie może być wcześniejsza niż data zakupu.");
const QString kNoDocument = QStringLiteral("Zaznacz dokument na liście.");
const QString kSaveQuestion = QStringLiteral("Zapisać zmiany?");
// The first placeholder takes the text as typed, the second the caption of its field.
const QString kUnreadableDate = QStringLiteral("Nie można odczytać daty „%1” w polu „%2”. Wpisz datę jako RRRR-MM-DD "
                                               "albo DD.MM.RRRR, wybierz ją z kalendarza albo zostaw pole puste.");
const QString kFutureDate = QStringLiteral("%1 nie może być późniejsza niż dzisiejsza (%2).");
const QString kUnknownStatus = QStringLiteral("nieznany (kod %1)");
const QString kUnknownStatusTip = QStringLiteral("Zapisany status o kodzie %1 nie jest znany tej wersji programu. "
                                                 "Zostanie zachowany bez zmian, dopóki nie wybierzesz innego.");
const QString kDocumentsLabel = QStringLiteral("Dokumenty (paragony, faktury, karty gwarancyjne). Przyciski poniżej działają od razu, "
                                               "niezależnie od „Zapisz” i „Anuluj”:");

QString eventDateNeededText(db::ownership::Status status)
{
    return QStringLiteral("Podaj datę zdarzenia dla statusu „%1”.").arg(db::ownership::statusLabel(status));
}

} // namespace

TWlasnoscForm::TWlasnoscForm(qint64 itemId, const QString &itemName, QWidget *parent)
    : QDialog(parent), m_itemId(itemId)
{
    setObjectName(QStringLiteral("TWlasnoscForm"));
    setWindowTitle(QStringLiteral("Własność i status"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    // Only the caption is cut to 200 characters, so that a very long name cannot blow up the
    // window; the stored name is not affected.
    auto *title = new QLabel(itemName.left(200), this);
    title->setObjectName(QStringLiteral("LabelPrzedmiot"));
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto *form = new QFormLayout;
    layout->addLayout(form);
    DataZakupu = dateField("DataZakupu");
    // The row gets the field's parent rather than the field, since dateField passes the field
    // through withButtons first.
    form->addRow(QStringLiteral("Data zakupu:"), DataZakupu->parentWidget());
    Cena = new QLineEdit(this);
    Cena->setObjectName(QStringLiteral("Cena"));
    Cena->setPlaceholderText(QStringLiteral("np. 1 299,99"));
    nalu::makeOneLine(Cena);
    form->addRow(QStringLiteral("Cena (zł):"), Cena);
    Sklep = new QLineEdit(this);
    Sklep->setObjectName(QStringLiteral("Sklep"));
    nalu::makeOneLine(Sklep);
    form->addRow(QStringLiteral("Sklep / sprzedawca:"), Sklep);
    GwarancjaDo = dateField("GwarancjaDo");
    form->addRow(QStringLiteral("Gwarancja do:"), GwarancjaDo->parentWidget());
    Status = new QComboBox(this);
    Status->setObjectName(QStringLiteral("Status"));
    // Known codes run from 0 without gaps, so this loop leaves exactly kStatusCount rows.
    // showRecord counts on that when it drops rows beyond them.
    for (int code = 0; code < db::ownership::kStatusCount; ++code)
        Status->addItem(db::ownership::statusLabel(db::ownership::Status(code)), code);
    form->addRow(QStringLiteral("Status:"), Status);
    DataZdarzenia = dateField("DataZdarzenia");
    form->addRow(QStringLiteral("Data zdarzenia:"), DataZdarzenia->parentWidget());
    NumerSprawy = new QLineEdit(this);
    NumerSprawy->setObjectName(QStringLiteral("NumerSprawy"));
    nalu::makeOneLine(NumerSprawy);
    form->addRow(QStringLiteral("Numer sprawy / zgłoszenia:"), NumerSprawy);
    Uwagi = new QPlainTextEdit(this);
    Uwagi->setObjectName(QStringLiteral("Uwagi"));
    Uwagi->setFixedHeight(72);
    form->addRow(QStringLiteral("Uwagi:"), Uwagi);

    auto *docsLabel = new QLabel(kDocumentsLabel, this);
    docsLabel->setObjectName(QStringLiteral("LabelDokumenty"));
    docsLabel->setWordWrap(true);
    layout->addWidget(docsLabel);
    Dokumenty = new QListWidget(this);
    Dokumenty->setObjectName(QStringLiteral("Dokumenty"));
    Dokumenty->setMinimumHeight(90);
    layout->addWidget(Dokumenty);
    connect(Dokumenty, &QListWidget::itemDoubleClicked, this, [this] { openDocumentClick(); });
    auto *docButtons = new QHBoxLayout;
    layout->addLayout(docButtons);
    const struct {
        const char *name;
        const char *text;
        void (TWlasnoscForm::*handler)();
    } buttons[] = {
        {"DodajDokument", "Dodaj od razu…", &TWlasnoscForm::addDocumentClick},
        {"OtworzDokument", "Otwórz", &TWlasnoscForm::openDocumentClick},
        {"UsunDokument", "Usuń od razu", &TWlasnoscForm::removeDocumentClick},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // Buttons in a QDialog are auto-default, so Enter would press the focused one instead of
        // Zapisz. For these buttons that could mean adding or removing a document by accident.
        button->setAutoDefault(false);
        docButtons->addWidget(button);
        // The pointer is copied for the lambda, because the buttons array is gone once the
        // constructor returns.
        const auto handler = b.handler;
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    docButtons->addStretch();

    m_marking = new MarkingPanel(this);
    layout->addWidget(m_marking);

    auto *box = new QDialogButtonBox(this);
    Zapisz = box->addButton(QStringLiteral("Zapisz"), QDialogButtonBox::AcceptRole);
    Zapisz->setObjectName(QStringLiteral("Zapisz"));
    Zapisz->setDefault(true);
    QPushButton *anuluj = box->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    anuluj->setObjectName(QStringLiteral("Anuluj"));
    anuluj->setAutoDefault(false);
    layout->addWidget(box);
    // Zapisz closes the window only when the record is stored.
    connect(Zapisz, &QPushButton::clicked, this, [this] { saveClick(); });
    connect(anuluj, &QPushButton::clicked, this, &QDialog::reject);

    setMinimumWidth(520);
    showRecord(db::ownership::read(itemId));
    m_marking->showRecord(db::marking::read(itemId));
    // This must come after both records are shown, or every freshly opened window would look
    // edited. It is read from the widgets, not from the records, so a value that a field displays
    // in another form does not count as a change.
    m_shownTexts = fieldTexts();
    fillDocuments();
}

nalu::DateField *TWlasnoscForm::dateField(const char *name)
{
    auto *edit = new nalu::DateField(this);
    nalu::makeOneLine(edit);
    nalu::DateField::withButtons(edit, QString::fromLatin1(name));
    return edit;
}

QStringList TWlasnoscForm::fieldTexts() const
{
    // The status goes in by its code, not its caption. The document list is left out, because its
    // changes are already stored and there is nothing to ask about.
    return QStringList{DataZakupu->text(), Cena->text(), Sklep->text(), GwarancjaDo->text(),
                       Status->currentData().toString(), DataZdarzenia->text(), NumerSprawy->text(), Uwagi->toPlainText()}
    + m_marking->texts();
}

void TWlasnoscForm::reject()
{
    // Escape and the window's close button come through here too, as QDialog routes both to
    // reject. Returning without calling the base method keeps the window open.
    if (fieldTexts() == m_shownTexts) {
        QDialog::reject();
        return;
    }
    switch (nalu::askYesNoCancel(this, nalu::appTitle(), kSaveQuestion)) {
    case nalu::Answer::Yes:
        saveClick(); // closes once the record is stored
        return;
    case nalu::Answer::No:
        QDialog::reject();
        return;
    case nalu::Answer::Cancel:
        return;
    }
}

bool TWlasnoscForm::checkDate(nalu::DateField *field, const QString &label, bool notAfterToday)
{
    // Only an Unreadable field is refused. A stored text in state Kept passes, so an old record
    // can be saved without repairing its date first.
    if (field->state() == nalu::DateField::State::Unreadable) {
        nalu::showInputWarning(this, kUnreadableDate.arg(field->text().trimmed(), label));
        field->setFocus();
        return false;
    }
    const QDate today = QDate::currentDate();
    // Today itself passes and tomorrow is refused. An empty field has no valid date and is not
    // compared.
    if (notAfterToday && field->date().isValid() && field->date() > today) {
        nalu::showInputWarning(this, kFutureDate.arg(label, today.toString(Qt::ISODate)));
        field->setFocus();
        return false;
    }
    return true;
}

void TWlasnoscForm::showRecord(const db::ownership::Record &r)
{
    auto show = [](nalu::DateField *field, const QDate &date, const QString &kept) {
        // A stored date that could not be read has no valid QDate and brings its original text in
        // kept, which is shown instead. With no date at all, kept is empty and so is the field.
        field->showStored(date.isValid() ? date.toString(Qt::ISODate) : kept);
    };
    show(DataZakupu, r.purchaseDate, r.purchaseDateKept);
    // This tests whether a price is present, not whether it is above zero: a stored 0 is shown as
    // an amount, a missing price as an empty field.
    Cena->setText(r.priceGrosze ? nalu::formatGrosze(*r.priceGrosze) : QString());
    Sklep->setText(r.seller);
    show(GwarancjaDo, r.warrantyUntil, r.warrantyUntilKept);
    // A status number this version does not know is shown as such, and kept.
    for (int i = Status->count() - 1; i >= db::ownership::kStatusCount; --i)
        Status->removeItem(i);
    // The extra row carries the raw code as its data, so fieldsRecord reads it back like any
    // other. If the known codes were 0 to 4, a stored 12 would become the row at index 5. The loop
    // above has removed such a row from an earlier call.
    if (r.statusKept) {
        Status->addItem(style()->standardIcon(QStyle::SP_MessageBoxWarning), kUnknownStatus.arg(*r.statusKept),
                        *r.statusKept);
        Status->setItemData(Status->count() - 1, kUnknownStatusTip.arg(*r.statusKept), Qt::ToolTipRole);
        Status->setCurrentIndex(Status->count() - 1);
    } else {
        Status->setCurrentIndex(Status->findData(int(r.status)));
    }
    show(DataZdarzenia, r.eventDate, r.eventDateKept);
    NumerSprawy->setText(r.caseNumber);
    Uwagi->setPlainText(r.notes);
}

// The price comes in as an argument because reading it can fail, and saveClick is the one that
// warns the user and stops. No value means no price.
db::ownership::Record TWlasnoscForm::fieldsRecord(std::optional<qint64> price) const
{
    db::ownership::Record r;
    r.purchaseDate = DataZakupu->date();
    // The kept text goes along only while the field is still in state Kept; in any other state it
    // is empty, so an old unreadable text is not stored beside a new date.
    r.purchaseDateKept = DataZakupu->state() == nalu::DateField::State::Kept ? DataZakupu->keptText() : QString();
    r.priceGrosze = price;
    r.seller = Sklep->text();
    r.warrantyUntil = GwarancjaDo->date();
    r.warrantyUntilKept = GwarancjaDo->state() == nalu::DateField::State::Kept ? GwarancjaDo->keptText() : QString();
    const int code = Status->currentData().toInt();
    // For an unknown code the status falls back to InHands and the number itself travels in
    // statusKept: 12 gives InHands with statusKept 12. Code that looks at status alone therefore
    // treats such an item as being in the owner's hands.
    r.status = db::ownership::statusFromCode(code).value_or(db::ownership::Status::InHands);
    if (!db::ownership::statusFromCode(code))
        r.statusKept = code;
    r.eventDate = DataZdarzenia->date();
    r.eventDateKept = DataZdarzenia->state() == nalu::DateField::State::Kept ? DataZdarzenia->keptText() : QString();
    r.caseNumber = NumerSprawy->text();
    r.notes = Uwagi->toPlainText();
    return r;
}

void TWlasnoscForm::setFileChooser(std::function<QString()> chooser)
{
    // With no chooser set, addDocumentClick opens the usual file dialog. An empty path from either
    // one counts as a cancelled choice.
    m_fileChooser = std::move(chooser);
}

void TWlasnoscForm::setOpener(std::function<bool(const QUrl &)> opener)
{
    // The opener's result decides whether the user is told that the file could not be opened. With
    // none set, the desktop's own handler is used.
    m_opener = std::move(opener);
}

void TWlasnoscForm::saveClick()
{
    nalu::guarded(this, [this] {
        db::requireWritable();
        // The chain stops at the first bad date, so the user sees one warning with the focus on
        // that field. Only the warranty date may lie in the future, hence its false.
        if (!checkDate(DataZakupu, QStringLiteral("Data zakupu"), true)
            || !checkDate(GwarancjaDo, QStringLiteral("Gwarancja do"), false)
            || !checkDate(DataZdarzenia, QStringLiteral("Data zdarzenia"), true))
            return;
        std::optional<qint64> price;
        const QString priceText = Cena->text().trimmed();
        // An empty field leaves price without a value, which is stored as no price and not as
        // zero.
        if (!priceText.isEmpty()) {
            qint64 grosze = 0;
            if (!nalu::parseGrosze(priceText, &grosze)) {
                nalu::showInputWarning(this, kPriceNotANumber);
                Cena->setFocus();
                return;
            }
            // The limit itself is still accepted. Both sides are in grosze, so 1 299,99 zł counts
            // as 129999.
            if (grosze > db::ownership::kMaxPriceGrosze) {
                nalu::showInputWarning(this, kPriceTooLarge);
                Cena->setFocus();
                return;
            }
            price = grosze;
        }
        const db::ownership::Record record = fieldsRecord(price);
        // An event on the day of purchase passes. The check needs two valid dates, so an empty or
        // merely kept one on either side skips it.
        if (record.purchaseDate.isValid() && record.eventDate.isValid() && record.eventDate < record.purchaseDate) {
            nalu::showInputWarning(this, kEventBeforePurchase);
            DataZdarzenia->setFocus();
            return;
        }
        // A kept text counts as an event date, so a record whose date cannot be read can still be
        // saved. An unknown status has fallen back to InHands in fieldsRecord and asks for no
        // date.
        if (record.status != db::ownership::Status::InHands && !record.eventDate.isValid()
            && record.eventDateKept.isEmpty()) {
            nalu::showInputWarning(this, eventDateNeededText(record.status));
            DataZdarzenia->setFocus();
            return;
        }
        // problem() has already put the focus on its field. It must run before m_marking->record()
        // below, which would turn a bad date into an empty one and store that.
        const QString markingProblem = m_marking->problem();
        if (!markingProblem.isEmpty()) {
            nalu::showInputWarning(this, markingProblem);
            return;
        }
        // Both records or neither.
        db::ownership::ensureTables();
        // If either write throws, the lines after the transaction are not reached: m_saved stays
        // as it was and the window remains open with what the user typed.
        db::inUpdateTransaction([this, &record] {
            db::ownership::write(m_itemId, record);
            db::marking::write(m_itemId, m_marking->record());
        });
        m_saved = true;
        accept();
    });
}

void TWlasnoscForm::fillDocuments(qint64 selectId)
{
    // This replaces the list that selectedDocument points into, so a pointer obtained before this
    // call must not be used after it.
    m_documents = db::ownership::documents(m_itemId);
    Dokumenty->clear();
    for (const db::ownership::Document &document : std::as_const(m_documents)) {
        auto *row = new QListWidgetItem(document.fileName, Dokumenty);
        // The row remembers the record's id, by which selectedDocument finds the record again.
        row->setData(Qt::UserRole, document.id);
        row->setToolTip(QStringLiteral("Dodano %1").arg(document.addedOn));
        if (document.id == selectId)
            Dokumenty->setCurrentItem(row);
    }
    // When selectId matches no record, as with the 0 passed after a failed copy, the first row is
    // taken. An empty list is left without a selection.
    if (!Dokumenty->currentItem() && Dokumenty->count() > 0)
        Dokumenty->setCurrentRow(0);
}

// The result points into m_documents and lasts only until the next fillDocuments; it is null when
// no row is selected.
const db::ownership::Document *TWlasnoscForm::selectedDocument() const
{
    const QListWidgetItem *row = Dokumenty->currentItem();
    if (!row)
        return nullptr;
    const qint64 id = row->data(Qt::UserRole).toLongLong();
    for (const db::ownership::Document &document : m_documents) {
        if (document.id == id)
            return &document;
    }
    return nullptr;
}

void TWlasnoscForm::addDocumentClick()
{
    nalu::guarded(this, [this] {
        // Asked before the file dialog opens, so that the user does not pick a file which
        // planDocument would then have to refuse.
        db::requireWritable();
        const QString path = m_fileChooser
            ? m_fileChooser()
            : QFileDialog::getOpenFileName(this, QStringLiteral("Dodaj dokument"), nalu::documentsFolder(),
                                           QStringLiteral("Dokumenty (*.pdf *.PDF *.jpg *.jpeg *.JPG *.JPEG *.png "
                                                          "*.PNG *.heic *.HEIC *.heif *.HEIF);;Wszystkie pliki (*)"));
        if (path.isEmpty())
            return;
        // The checks, the name and the record here; the copy of a document
        // of several hundred megabytes runs while the window keeps painting,
        // with a progress dialog whose Anuluj leaves nothing behind.
        const ownership::DocumentPlan plan = ownership::planDocument(m_itemId, path);
        try {
            // False means the copy was cancelled: no file was placed, so no record may be written
            // and the list needs no refresh.
            if (!nalu::runWithProgress(this, QStringLiteral("Kopiowanie dokumentu…"),
                                       QStringLiteral("DocumentProgress"), [&plan](const nalu::WorkControl &control) {
                                           ownership::copyDocument(plan, control);
                                       }))
                return;
        } catch (const ownership::CopyFailed &failure) {
            // Nothing was stored: a notice, not an error.
            fillDocuments(0);
            nalu::showPlain(this, failure.message());
            return;
        }
        ownership::recordDocument(plan);
        // recordDocument gives back no id, so the new record is looked up by its name.
        // planDocument chose a name that no record of this item was using, which makes the match
        // the new one.
        qint64 added = 0;
        for (const db::ownership::Document &document : db::ownership::documents(m_itemId)) {
            if (document.fileName == plan.fileName)
                added = document.id;
        }
        fillDocuments(added);
    });
}

void TWlasnoscForm::openDocumentClick()
{
    nalu::guarded(this, [this] {
        const db::ownership::Document *document = selectedDocument();
        if (!document) {
            nalu::showPlain(this, kNoDocument);
            return;
        }
        const QString path = ownership::documentPath(m_itemId, document->fileName);
        // A pipe under the name is never handed on: only a regular file.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            // documentPath is empty for a name that is not bare; the message then shows the name
            // from the record, as there is no path to show.
            nalu::showPlain(this, QStringLiteral("Brak pliku: ") + (path.isEmpty() ? document->fileName : path));
            return;
        }
        // fromLocalFile treats the whole path as a file name. Read as URL text, a name such as
        // "faktura #2.pdf" would be cut at the "#".
        const QUrl url = QUrl::fromLocalFile(path);
        const bool opened = m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
        if (!opened)
            nalu::showPlain(this, QStringLiteral("Nie można otworzyć pliku ") + path + QLatin1Char('.'));
    });
}

void TWlasnoscForm::removeDocumentClick()
{
    nalu::guarded(this, [this] {
        const db::ownership::Document *document = selectedDocument();
        if (!document) {
            nalu::showPlain(this, kNoDocument);
            return;
        }
        db::requireWritable();
        // A copy, because document points into m_documents and fillDocuments replaces that list
        // further down.
        const db::ownership::Document chosen = *document;
        if (!nalu::askYesNo(this, nalu::appTitle(), QStringLiteral("Usunąć dokument ") + chosen.fileName + QLatin1Char('?')))
            return;
        QStringList notices;
        try {
            notices = ownership::removeDocumentFile(m_itemId, chosen);
        } catch (...) {
            // The error may have come after the record was already removed, so the list is read
            // anew before the error goes on. The reread has its own guarded call, which leaves the
            // first error as the one rethrown.
            nalu::guarded(this, [this] { fillDocuments(); });
            throw;
        }
        fillDocuments();
        // Shown after the list is filled again, so the window behind the box already lacks the
        // removed document. A notice means that the record is gone but its file stayed on disk.
        for (const QString &notice : std::as_const(notices))
            nalu::showPlain(this, notice);
    });
}

/*
 * Takes the details of one new item and stores them. Each showing empties the ItemForm and keeps a
 * copy of what it then reads. Saving runs the form's checks, inserts what it reads, closes the
 * dialog and only then calls the callback. Leaving without saving goes through reject(), which
 * compares the form with that copy and asks before typed text is lost, unless the discard button
 * led there.
 */
#include "items/dodajprzedmiot.h"
#include "items/itemform.h"
#include "items/itemstore.h"
#include "ui/guard.h"
#include "core/paths.h"
#include "photos/photofolder.h"
#include "kinds/kindbox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// ItemForm takes the edits by position, so their order is fixed: index 4 is the serial number, 5
// and 6 the IMEIs, 7 to 9 the MAC addresses. placeInBox adds kBoxTop to each top, so the memo at
// 48 lands at 64.
const ItemFormLayout kDialogLayout = {
    QRect(64, 48, 353, 40),
    QRect(64, 101, 353, 64),
    QRect(64, 244, 250, 28),
    8,
    {{
        {"Marka", QRect(64, 176, 129, 28), 8},
        {"Model", QRect(274, 176, 143, 28), 229},
        {"Rozmiar", QRect(64, 210, 129, 28), 8},
        {"Kolor", QRect(274, 210, 143, 28), 229},
        {"SN", QRect(64, 278, 250, 28), 8},
        {"Imei 1", QRect(64, 312, 250, 28), 8},
        {"Imei 2", QRect(64, 346, 250, 28), 8},
        // Two MAC fields a row, each wide enough for a whole address and its mark.
        {"MAC", QRect(64, 380, 172, 28), 8},
        {nullptr, QRect(245, 380, 172, 28), 0},
        {nullptr, QRect(64, 414, 172, 28), 0},
    }},
};

} // namespace

TDodajPrzedmiotForm::TDodajPrzedmiotForm(std::function<void()> afterInsert, QWidget *parent)
    : QDialog(parent), m_afterInsert(std::move(afterInsert))
{
    setObjectName(QStringLiteral("TDodajPrzedmiotForm"));
    setWindowTitle(QStringLiteral("Dodaj przedmiot"));
    setFixedSize(566, 597);

    auto *box = new QGroupBox(QStringLiteral("Informacje szczegółowe"), this);
    box->setObjectName(QStringLiteral("GroupBox3"));
    box->setGeometry(72, 24, 429, 544);

    m_form = std::make_unique<ItemForm>(box, kDialogLayout);
    ComboBox1 = m_form->kinds();

    Button3 = new QPushButton(QStringLiteral("Zakończ bez zapisu"), box);
    Button3->setObjectName(QStringLiteral("Button3"));
    placeInBox(Button3, QRect(64, 472, 120, 44));
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    Button2 = new QPushButton(QStringLiteral("✔ Zapisz"), box);
    Button2->setObjectName(QStringLiteral("Button2"));
    placeInBox(Button2, QRect(305, 472, 112, 44));
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    for (QPushButton *b : {Button2, Button3}) {
        // A QDialog makes its push buttons auto-default, so Enter in a line edit could otherwise
        // press one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    QList<QWidget *> order = m_form->tabOrder();
    order << Button2 << Button3;
    // Each call links one pair of neighbours, so the chain has to be built front to back.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Defined here because the unique_ptr members need ItemForm and ItemFields complete to delete
// them.
TDodajPrzedmiotForm::~TDodajPrzedmiotForm() = default;

void TDodajPrzedmiotForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDodajPrzedmiotForm::FormShow()
{
    nalu::guarded(this, [this] {
        m_form->show(ItemFields{});
        WypelnijCombo();
        // Read after the kind box is filled, so a kind selected by the filling counts as
        // untouched.
        m_fresh = std::make_unique<ItemFields>(m_form->read());
        m_form->name()->setFocus();
    });
}

void TDodajPrzedmiotForm::WypelnijCombo()
{
    ::WypelnijCombo(ComboBox1);
}

void TDodajPrzedmiotForm::Button2Click()
{
    nalu::guarded(this, [this] {
        // A new item has no id to leave out, hence std::nullopt: it is compared with every item.
        if (!m_form->checkRequired(this) || !m_form->confirmIdentifiers(this, std::nullopt))
            return;
        QString setAside;
        // An exception here skips accept(), so the dialog stays open with its text.
        const qint64 id = items::insert(m_form->read(), &setAside);
        m_insertedId = id;
        // The item is stored: close even if the list cannot be reopened, so a
        // second click cannot store it twice.
        accept();
        if (m_afterInsert)
            m_afterInsert();
        if (!setAside.isEmpty())
            nalu::showPlain(parentWidget(), photos::setAsideText(nalu::itemPhotoDir(id), setAside));
    });
}

void TDodajPrzedmiotForm::Button3Click()
{
    // The button says it ends without saving: nothing to ask.
    m_discarding = true;
    reject();
    // Cleared so that a later Escape on the same dialog still asks.
    m_discarding = false;
}

QString TDodajPrzedmiotForm::dropTypedTextQuestion()
{
    return QStringLiteral("Zapisać nowy przedmiot?");
}

void TDodajPrzedmiotForm::reject()
{
    bool typed = false;
    // Before the first showing there is no copy to compare with. Text typed and removed again
    // compares equal and brings no question.
    if (!m_discarding && m_fresh) {
        const ItemFields now = m_form->read();
        const ItemFields &was = *m_fresh;
        typed = now.nazwa != was.nazwa || now.opis != was.opis || now.marka != was.marka
            || now.model != was.model || now.rozmiar != was.rozmiar || now.kolor != was.kolor
            || now.numerIdent != was.numerIdent || now.imei1 != was.imei1 || now.imei2 != was.imei2
            || now.mac1 != was.mac1 || now.mac2 != was.mac2 || now.mac3 != was.mac3
            || now.rodzajId != was.rodzajId;
    }
    if (typed) {
        switch (nalu::askYesNoCancel(this, nalu::appTitle(), dropTypedTextQuestion())) {
        case nalu::Answer::Cancel:
            return;
        case nalu::Answer::Yes:
            // Closes only when stored; a refused check keeps the dialog open.
            Button2Click();
            return;
        case nalu::Answer::No:
            break;
        }
    }
    QDialog::reject();
}

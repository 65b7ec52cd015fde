#include "items/dodajprzedmiot.h"
#include "items/itemstore.h"
#include "app/guard.h"
#include "app/text.h"
#include "storage/kinds.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>

namespace {

constexpr int kBoxTop = 16;   // group box children sit below its caption

struct FieldPlace {
    const char *name;
    const char *label;
    int x, y, w, h;
    int labelX;
};

const FieldPlace kEdits[] = {
    {"Edit2", "Marka", 64, 176, 129, 28, 8},
    {"Edit3", "Model", 274, 176, 143, 28, 229},
    {"Edit4", "Rozmiar", 64, 216, 129, 28, 8},
    {"Edit5", "Kolor", 274, 216, 143, 28, 229},
    {"Edit6", "SN", 64, 296, 250, 28, 8},
    {"Edit7", "Imei 1", 64, 336, 250, 28, 8},
    {"Edit8", "Imei 2", 64, 376, 250, 28, 8},
    {"Edit9", "MAC", 64, 416, 112, 28, 8},
    {"Edit10", nullptr, 184, 416, 112, 28, 0},
    {"Edit11", nullptr, 305, 416, 112, 28, 0},
};

void place(QWidget *w, int x, int y, int width, int height)
{
    w->setGeometry(x, y + kBoxTop, width, height);
}

void addLabel(QWidget *parent, const QString &text, int x, int y, int height)
{
    auto *label = new QLabel(text, parent);
    label->adjustSize();
    label->move(x, y + kBoxTop + (height - label->height()) / 2);
}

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

    Memo1 = new QPlainTextEdit(box);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);
    place(Memo1, 64, 48, 353, 40);
    addLabel(box, QStringLiteral("Nazwa"), 8, 48, 28);

    Memo2 = new QPlainTextEdit(box);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setTabChangesFocus(true);
    place(Memo2, 64, 101, 353, 64);
    addLabel(box, QStringLiteral("Opis"), 8, 101, 28);

    for (size_t i = 0; i < m_edits.size(); ++i) {
        const FieldPlace &f = kEdits[i];
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(f.name));
        // The columns have no length: whatever is typed or pasted is stored whole.
        edit->setMaxLength(std::numeric_limits<int>::max());
        place(edit, f.x, f.y, f.w, f.h);
        if (f.label)
            addLabel(box, QString::fromUtf8(f.label), f.labelX, f.y, f.h);
        m_edits[i] = edit;
    }

    ComboBox1 = new QComboBox(box);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    place(ComboBox1, 64, 256, 250, 28);
    addLabel(box, QStringLiteral("Rodzaj"), 8, 256, 28);

    Button3 = new QPushButton(QStringLiteral("Zakończ bez zapisu"), box);
    Button3->setObjectName(QStringLiteral("Button3"));
    place(Button3, 64, 472, 120, 44);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    Button2 = new QPushButton(QStringLiteral("✔ Zapisz"), box);
    Button2->setObjectName(QStringLiteral("Button2"));
    place(Button2, 305, 472, 112, 44);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    for (QPushButton *b : {Button2, Button3}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    QWidget *order[] = {Memo1, Memo2, m_edits[0], m_edits[1], m_edits[2], m_edits[3], ComboBox1,
                        m_edits[4], m_edits[5], m_edits[6], m_edits[7], m_edits[8], m_edits[9],
                        Button2, Button3};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TDodajPrzedmiotForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDodajPrzedmiotForm::FormShow()
{
    nalu::guarded(this, [this] {
        Memo1->clear();
        Memo2->clear();
        for (QLineEdit *edit : m_edits)
            edit->clear();
        WypelnijCombo();
        Memo1->setFocus();
    });
}

void TDodajPrzedmiotForm::WypelnijCombo()
{
    ::WypelnijCombo(ComboBox1);
}

int TDodajPrzedmiotForm::GetRodzajId(const QString &name)
{
    return ::GetRodzajId(name);
}

ItemFields TDodajPrzedmiotForm::readFields() const
{
    ItemFields f;
    f.nazwa = Memo1->toPlainText();
    f.opis = Memo2->toPlainText();
    QString *values[] = {&f.marka, &f.model, &f.rozmiar, &f.kolor, &f.numerIdent,
                         &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    for (size_t i = 0; i < m_edits.size(); ++i)
        *values[i] = m_edits[i]->text();
    // The entry carries its kind's id, so two kinds of one name stay apart.
    f.rodzajId = kinds::selectedId(ComboBox1);
    return f;
}

void TDodajPrzedmiotForm::Button2Click()
{
    nalu::guarded(this, [this] {
        if (nalu::isBlank(Memo1->toPlainText())) {
            nalu::showInputWarning(this, QStringLiteral("Wpisz nazwę przedmiotu."));
            Memo1->setFocus();
            return;
        }
        QLineEdit *serial = m_edits[4];
        if (nalu::isBlank(serial->text())) {
            nalu::showInputWarning(this, QStringLiteral("Wpisz numer seryjny przedmiotu\r\nlub \"-\" jeśli brak."));
            serial->setFocus();
            return;
        }
        items::insert(readFields());
        // The item is stored: close even if the list cannot be reopened, so a
        // second click cannot store it twice.
        accept();
        if (m_afterInsert)
            m_afterInsert();
    });
}

void TDodajPrzedmiotForm::Button3Click()
{
    reject();
}

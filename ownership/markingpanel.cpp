/*
 * Builds the marking fields and carries a record into and out of them. showRecord fills the
 * widgets and record reads them back, while texts gives a snapshot by which the owner can tell
 * whether anything was edited. problem has to be called before record is stored, because record
 * silently turns an unreadable date into a null one. A method code missing from the list is held
 * in m_unknownMethod, so that saving an untouched panel does not lose it.
 */
#include "ownership/markingpanel.h"
#include "ui/fieldguard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

const char *const kBadDate = "Nieprawidłowa data znakowania: %1 (RRRR-MM-DD)";
constexpr int kMemoHeight = 56;

} // namespace

MarkingPanel::MarkingPanel(QWidget *parent) : QGroupBox(QStringLiteral("Znakowanie i znaki szczególne"), parent)
{
    setObjectName(QStringLiteral("GroupZnakowanie"));
    auto *grid = new QGridLayout(this);
    const auto label = [&](const char *text, QWidget *buddy, int row, int column) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setBuddy(buddy);
        grid->addWidget(l, row, column);
    };
    EditKodZnakowania = new QLineEdit(this);
    EditKodZnakowania->setObjectName(QStringLiteral("EditKodZnakowania"));
    nalu::makeOneLine(EditKodZnakowania);
    ComboMetoda = new QComboBox(this);
    ComboMetoda->setObjectName(QStringLiteral("ComboMetoda"));
    // The dash is code 0 and must stay at index 0: showRecord falls back to that position and
    // record() tests for it.
    ComboMetoda->addItem(QStringLiteral("—"), 0);
    for (int code = 1; code < db::marking::kMethodCount; ++code)
        ComboMetoda->addItem(db::marking::methodLabel(code), code);
    EditMiejsceZnakowania = new QLineEdit(this);
    EditMiejsceZnakowania->setObjectName(QStringLiteral("EditMiejsceZnakowania"));
    EditMiejsceZnakowania->setPlaceholderText(QStringLiteral("np. pod siodełkiem"));
    nalu::makeOneLine(EditMiejsceZnakowania);
    EditDataZnakowania = new QLineEdit(this);
    EditDataZnakowania->setObjectName(QStringLiteral("EditDataZnakowania"));
    EditDataZnakowania->setPlaceholderText(QStringLiteral("RRRR-MM-DD"));
    EditRejestr = new QLineEdit(this);
    EditRejestr->setObjectName(QStringLiteral("EditRejestr"));
    EditRejestr->setPlaceholderText(QStringLiteral("kto prowadzi rejestr, np. Komenda Miejska Policji"));
    nalu::makeOneLine(EditRejestr);
    MemoZnakiSzczegolne = new QPlainTextEdit(this);
    MemoZnakiSzczegolne->setObjectName(QStringLiteral("MemoZnakiSzczegolne"));
    MemoZnakiSzczegolne->setPlaceholderText(QStringLiteral("rysy, naklejki, naprawy…"));
    MemoZnakiSzczegolne->setFixedHeight(kMemoHeight);

    label("Kod znakowania:", EditKodZnakowania, 0, 0);
    grid->addWidget(EditKodZnakowania, 0, 1);
    label("Metoda:", ComboMetoda, 0, 2);
    grid->addWidget(ComboMetoda, 0, 3);
    label("Miejsce na przedmiocie:", EditMiejsceZnakowania, 1, 0);
    grid->addWidget(EditMiejsceZnakowania, 1, 1);
    label("Data:", EditDataZnakowania, 1, 2);
    grid->addWidget(EditDataZnakowania, 1, 3);
    label("Rejestr:", EditRejestr, 2, 0);
    grid->addWidget(EditRejestr, 2, 1, 1, 3);
    label("Znaki szczególne:", MemoZnakiSzczegolne, 3, 0);
    grid->addWidget(MemoZnakiSzczegolne, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
}

void MarkingPanel::showRecord(const db::marking::Record &record)
{
    EditKodZnakowania->setText(record.code);
    // findData gives -1 for a code that is not in the list. If the list held 0 to 4, a stored 9
    // would be put in m_unknownMethod and the dash shown. A known code resets the member to 0, so
    // nothing is carried over from a record shown earlier.
    const int index = ComboMetoda->findData(record.method);
    m_unknownMethod = index < 0 ? record.method : 0;
    ComboMetoda->setCurrentIndex(qMax(index, 0));
    EditMiejsceZnakowania->setText(record.place);
    EditDataZnakowania->setText(record.date.isValid() ? record.date.toString(Qt::ISODate) : QString());
    EditRejestr->setText(record.registry);
    MemoZnakiSzczegolne->setPlainText(record.marks);
}

db::marking::Record MarkingPanel::record() const
{
    db::marking::Record record;
    record.code = EditKodZnakowania->text().trimmed();
    // While an unknown code is kept, the dash stands for it: with 9 kept, an untouched list
    // returns 9, and picking another method returns that method's own code.
    record.method = ComboMetoda->currentIndex() == 0 && m_unknownMethod ? m_unknownMethod
                                                                        : ComboMetoda->currentData().toInt();
    record.place = EditMiejsceZnakowania->text();
    // Empty and unreadable text both end as a null date here; only problem() tells them apart.
    record.date = QDate::fromString(EditDataZnakowania->text().trimmed(), Qt::ISODate);
    record.registry = EditRejestr->text();
    record.marks = MemoZnakiSzczegolne->toPlainText();
    return record;
}

QString MarkingPanel::problem()
{
    const QString date = EditDataZnakowania->text().trimmed();
    // An empty date is allowed. The text is trimmed just as in record(), so both judge the same
    // string; a 30 February has the right form but is still refused.
    if (!date.isEmpty() && !QDate::fromString(date, Qt::ISODate).isValid()) {
        EditDataZnakowania->setFocus();
        return QString::fromUtf8(kBadDate).arg(date);
    }
    return QString();
}

QStringList MarkingPanel::texts() const
{
    // The texts are untrimmed, so even an added space counts as a change. The method goes in by
    // its index, which stays 0 for an unknown code left alone.
    return {EditKodZnakowania->text(), QString::number(ComboMetoda->currentIndex()), EditMiejsceZnakowania->text(),
            EditDataZnakowania->text(), EditRejestr->text(), MemoZnakiSzczegolne->toPlainText()};
}

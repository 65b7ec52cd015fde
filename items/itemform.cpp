#include "items/itemform.h"
#include "items/itemstore.h"
#include "storage/identifiersearch.h"
#include "ui/fieldguard.h"
#include "ui/guard.h"
#include "ui/identifierhint.h"
#include "core/text.h"
#include "kinds/kindbox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <limits>

namespace {

const QString kClashLine = QStringLiteral("%1 „%2” ma już przedmiot „%3” (nr %4).");
const QString kClashMore = QStringLiteral("Pozostałych powtórzeń: %1.");
const QString kStoreAnyway = QStringLiteral("Zapisać mimo to?");
// A question box stays readable: so many clashes are named, each text cut
// to so many characters.
constexpr size_t kClashesNamed = 10;
constexpr qsizetype kClashTextLength = 80;

QString clashLabel(db::identifiers::Field field)
{
    switch (field) {
    case db::identifiers::Serial: return QStringLiteral("Numer seryjny");
    case db::identifiers::Imei1:
    case db::identifiers::Imei2: return QStringLiteral("IMEI");
    default: return QStringLiteral("Adres MAC");
    }
}

QString shortened(const QString &text)
{
    const QString line = nalu::oneLine(text);
    return line.size() <= kClashTextLength ? line : line.left(kClashTextLength - 1) + QStringLiteral("…");
}

void addLabel(QWidget *parent, const char *text, int x, const QRect &field)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->adjustSize();
    // A label wider than its gap keeps clear of its field on a larger font.
    x = qMax(0, qMin(x, field.x() - 4 - label->width()));
    label->move(x, ItemForm::kBoxTop + field.y() + (28 - label->height()) / 2);
}

// Breaking a run of characters with no break opportunity at the word
// boundaries costs time growing with the square of the run's length (seconds
// for a pasted address of 100,000 characters). A text holding a run this long
// is wrapped anywhere instead, which lays it out in one pass.
constexpr qsizetype kLongestWrappedWord = 2000;

bool hasLongUnbrokenRun(const QString &text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run >= kLongestWrappedWord)
            return true;
    }
    return false;
}

// Wrapping anywhere, with the scroll bar there from the start: its appearing
// later would lay the whole text out again at the narrower width.
void wrapAnywhere(QPlainTextEdit *memo, bool anywhere)
{
    memo->setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(anywhere ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

// Sets the wrapping the text needs before the text goes in, so that it is
// laid out once.
void fitWrapping(QPlainTextEdit *memo, const QString &text)
{
    const bool anywhere = hasLongUnbrokenRun(text);
    if ((memo->wordWrapMode() == QTextOption::WrapAnywhere) != anywhere) {
        // Changing the wrapping lays out what the memo holds: the old text
        // goes first, so that a long one is not wrapped at word boundaries.
        memo->clear();
        wrapAnywhere(memo, anywhere);
    }
}

// A memo that switches its wrapping before a long pasted or dropped text is
// laid out, not after.
class Memo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (source && source->hasText() && wordWrapMode() != QTextOption::WrapAnywhere
            && hasLongUnbrokenRun(source->text()))
            wrapAnywhere(this, true);
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// The memo's text as the document holds it: no-break spaces and line
// separators as typed, paragraphs separated by U+2029.
QString rawText(const QPlainTextEdit *memo)
{
    return memo->document()->toRawText();
}

// What a memo gives to be stored. The memo widget turns CR LF, CR, U+2028 and
// U+2029 into its own paragraphs and reports no-break spaces as plain ones, so
// a text the user left as shown is the stored text itself, byte for byte. An
// edited one keeps its no-break spaces, and CR LF line ends where the stored
// text had them.
QString memoValue(const QPlainTextEdit *memo, const QString &stored, const QString &shown)
{
    QString text = rawText(memo);
    if (text == shown)
        return stored;
    const QString lineEnd = stored.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    text.replace(QChar(QChar::ParagraphSeparator), lineEnd);
    // Shift+Enter types a line separator; it is a line end like any other
    // unless the stored text already used such separators.
    if (!stored.contains(QChar(QChar::LineSeparator)))
        text.replace(QChar(QChar::LineSeparator), lineEnd);
    return text;
}

QPlainTextEdit *addMemo(QWidget *box, const char *name, const QRect &rect)
{
    auto *memo = new Memo(box);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setTabChangesFocus(true);
    placeInBox(memo, rect);
    return memo;
}

} // namespace

void placeInBox(QWidget *w, const QRect &rect)
{
    w->setGeometry(rect.translated(0, ItemForm::kBoxTop));
}

ItemForm::ItemForm(QWidget *box, const ItemFormLayout &layout)
{
    nalu::guardComboWheels();
    m_memo1 = addMemo(box, "Memo1", layout.memo1);
    addLabel(box, "Nazwa", layout.labelX, layout.memo1);
    m_memo2 = addMemo(box, "Memo2", layout.memo2);
    addLabel(box, "Opis", layout.labelX, layout.memo2);

    for (size_t i = 0; i < m_edits.size(); ++i) {
        const ItemFormLayout::Place &place = layout.edits[i];
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 2));
        // The columns have no length: a stored text is shown and saved whole.
        edit->setMaxLength(std::numeric_limits<int>::max());
        nalu::makeOneLine(edit);
        placeInBox(edit, place.rect);
        if (place.label)
            addLabel(box, place.label, place.labelX, place.rect);
        m_edits[i] = edit;
    }
    // Edit7, Edit8: the IMEIs; Edit9 .. Edit11: the MAC addresses.
    for (size_t i = 5; i < m_edits.size(); ++i)
        nalu::addIdentifierHint(m_edits[i], i < 7 ? nalu::IdentifierCheck::Imei : nalu::IdentifierCheck::Mac);

    m_combo = new QComboBox(box);
    m_combo->setObjectName(QStringLiteral("ComboBox1"));
    placeInBox(m_combo, layout.combo);
    addLabel(box, "Rodzaj", layout.labelX, layout.combo);
}

ItemFields ItemForm::read() const
{
    ItemFields f;
    f.nazwa = memoValue(m_memo1, m_stored.nazwa, m_shown[0]);
    f.opis = memoValue(m_memo2, m_stored.opis, m_shown[1]);
    QString *values[] = {&f.marka, &f.model, &f.rozmiar, &f.kolor, &f.numerIdent,
                         &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    for (size_t i = 0; i < m_edits.size(); ++i)
        *values[i] = m_edits[i]->text();
    // The entry carries its kind's id, so two kinds of one name stay apart.
    f.rodzajId = kinds::selectedId(m_combo);
    return f;
}

void ItemForm::show(const ItemFields &f)
{
    fitWrapping(m_memo1, f.nazwa);
    m_memo1->setPlainText(f.nazwa);
    fitWrapping(m_memo2, f.opis);
    m_memo2->setPlainText(f.opis);
    m_stored.nazwa = f.nazwa;
    m_stored.opis = f.opis;
    m_shown = {rawText(m_memo1), rawText(m_memo2)};
    const QString *values[] = {&f.marka, &f.model, &f.rozmiar, &f.kolor, &f.numerIdent,
                               &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    for (size_t i = 0; i < m_edits.size(); ++i) {
        nalu::setStoredText(m_edits[i], *values[i]);
        m_edits[i]->setCursorPosition(0);
    }
    kinds::selectId(m_combo, f.rodzajId);
}

void ItemForm::setReadOnly(bool readOnly)
{
    m_memo1->setReadOnly(readOnly);
    m_memo2->setReadOnly(readOnly);
    for (QLineEdit *edit : m_edits)
        edit->setReadOnly(readOnly);
    // The kind box never takes typed text, and in view mode it is locked like
    // the fields: a kind picked there would be stored by a later save.
    m_combo->setEditable(false);
    nalu::setComboLocked(m_combo, readOnly);
}

bool ItemForm::checkRequired(QWidget *parent) const
{
    if (nalu::isBlank(m_memo1->toPlainText())) {
        nalu::showInputWarning(parent, QStringLiteral("Wpisz nazwę przedmiotu."));
        m_memo1->setFocus();
        return false;
    }
    if (nalu::isBlank(serial()->text())) {
        nalu::showInputWarning(parent, QStringLiteral("Wpisz numer seryjny przedmiotu\r\nlub \"-\" jeśli brak."));
        serial()->setFocus();
        return false;
    }
    return true;
}

QString ItemForm::clashQuestion(const std::vector<db::identifiers::Clash> &clashes)
{
    QStringList lines;
    for (size_t i = 0; i < clashes.size() && i < kClashesNamed; ++i) {
        const db::identifiers::Clash &c = clashes[i];
        lines << kClashLine.arg(clashLabel(c.field), shortened(c.value), shortened(c.otherName)).arg(c.otherId);
    }
    if (clashes.size() > kClashesNamed)
        lines << kClashMore.arg(clashes.size() - kClashesNamed);
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + kStoreAnyway;
}

bool ItemForm::confirmIdentifiers(QWidget *parent, std::optional<qint64> self) const
{
    const ItemFields f = read();
    const std::array<QString, 6> values{f.numerIdent, f.imei1, f.imei2, f.mac1, f.mac2, f.mac3};
    const std::vector<db::identifiers::Clash> clashes = db::identifiers::findClashes(self, values);
    if (clashes.empty())
        return true;
    QList<QPair<int, qint64>> named;
    for (const db::identifiers::Clash &clash : clashes)
        named << qMakePair(int(clash.field), clash.otherId);
    if (self) {
        // Already answered for these very identifiers: asked again only when
        // one of them changed or another item took one since.
        const auto accepted = m_accepted.constFind(*self);
        if (accepted != m_accepted.cend() && accepted->values == values) {
            bool known = true;
            for (const auto &clash : std::as_const(named))
                known = known && accepted->clashes.contains(clash);
            if (known)
                return true;
        }
    }
    if (nalu::askYesNo(parent, nalu::appTitle(), clashQuestion(clashes))) {
        if (self)
            m_accepted.insert(*self, AcceptedClashes{values, named});
        return true;
    }
    // Edit6 .. Edit11 hold the fields in the order of db::identifiers::Field.
    m_edits[4 + size_t(clashes.front().field)]->setFocus();
    return false;
}

QList<QWidget *> ItemForm::tabOrder() const
{
    return {m_memo1, m_memo2, m_edits[0], m_edits[1], m_edits[2], m_edits[3], m_combo,
            m_edits[4], m_edits[5], m_edits[6], m_edits[7], m_edits[8], m_edits[9]};
}

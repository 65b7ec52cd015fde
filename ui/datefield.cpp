/*
 * Reads and writes dates as text in a line edit, while protecting stored text that is not in the
 * program's own form. The state is not saved anywhere: it is worked out from the current text and
 * m_stored each time it is asked for. Each text change, typed or set by code, runs updateMark()
 * through textChanged, which brings the warning mark and tooltips into line. The calendar popup
 * and the clear button also just change the text, so they take the same path.
 */
#include "ui/datefield.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace nalu {

namespace {

const QString kPlaceholder = QStringLiteral("RRRR-MM-DD");
const QString kKeptTip = QStringLiteral("Zapisana wartość „%1” nie jest datą w postaci RRRR-MM-DD. "
                                        "Zostanie zachowana bez zmian, dopóki jej nie zmienisz.");
const QString kFieldTip = QStringLiteral("Data jako RRRR-MM-DD albo DD.MM.RRRR; pole puste: brak daty.");

// Formatting the date back and comparing accepts nothing but the exact padded form. "2024-02-30"
// fails as no real date, and "05.01.2024" fails although parse() can read it.
bool isProgramForm(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() && date.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

} // namespace

DateField::DateField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(kPlaceholder);
    setToolTip(kFieldTip);
    m_mark = addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this), QLineEdit::TrailingPosition);
    m_mark->setObjectName(QStringLiteral("keptValueMark"));
    m_mark->setVisible(false);
    connect(this, &QLineEdit::textChanged, this, [this] { updateMark(); });

    // A child of the field, so it is deleted with it; as a Qt::Popup it closes on a click outside.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("Kalendarz"));
    m_calendar->setGridVisible(true);
    layout->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate &date) {
        setDate(date);
        m_popup->hide();
        setFocus();
    });
    // Enter in the calendar arrives as activated, a mouse click as clicked, so both need the same
    // handling.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &date) {
        setDate(date);
        m_popup->hide();
        setFocus();
    });
}

// The patterns check the shape and QDate checks the ranges. "5.1.2024" is captured as 5, 1, 2024
// and becomes QDate(2024, 1, 5), while "2024-13-01" matches but gives an invalid date.
QDate DateField::parse(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QString t = text.trimmed();
    QRegularExpressionMatch m = iso.match(t);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    m = dotted.match(t);
    if (m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return QDate();
}

DateField::State DateField::state() const
{
    // Must come first: a stored "5.1.2024" or a stored blank would otherwise count as Date or
    // Empty and lose its protection. Since m_stored survives editing, typing the stored text again
    // brings Kept back.
    if (!m_stored.isEmpty() && text() == m_stored)
        return State::Kept;
    if (text().trimmed().isEmpty())
        return State::Empty;
    return parse(text()).isValid() ? State::Date : State::Unreadable;
}

QDate DateField::date() const
{
    return state() == State::Date ? parse(text()) : QDate();
}

void DateField::setDate(const QDate &date)
{
    setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}

void DateField::showStored(const QString &text)
{
    // Set before setText(), whose textChanged signal already makes updateMark() read it.
    m_stored = text.isEmpty() || isProgramForm(text) ? QString() : text;
    setText(text);
    // setText() emits nothing when the text is the same, for example when "abc" was typed and is
    // now shown as stored, so the mark is updated here as well.
    updateMark();
}

void DateField::updateMark()
{
    const bool kept = state() == State::Kept;
    m_mark->setVisible(kept);
    m_mark->setToolTip(kept ? kKeptTip.arg(m_stored) : QString());
    setToolTip(kept ? kKeptTip.arg(m_stored) : kFieldTip);
}

void DateField::openCalendar()
{
    const QDate shown = date().isValid() ? date() : QDate::currentDate();
    m_calendar->setSelectedDate(shown);
    // Brings the right month into view even if the user had paged elsewhere before.
    m_calendar->setCurrentPage(shown.year(), shown.month());
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->setFocus();
}

// Takes the field out of its parent and puts the row there instead, so the caller should lay out
// the returned row, not the field. Without a parent, the row belongs to the caller.
QWidget *DateField::withButtons(DateField *field, const QString &name)
{
    auto *row = new QWidget(field->parentWidget());
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    field->setParent(row);
    field->setObjectName(name);
    h->addWidget(field, 1);
    auto *pick = new QToolButton(row);
    pick->setObjectName(QStringLiteral("Kalendarz") + name);
    pick->setText(QStringLiteral("📅"));
    pick->setToolTip(QStringLiteral("Wybierz z kalendarza"));
    QObject::connect(pick, &QToolButton::clicked, field, [field] { field->openCalendar(); });
    h->addWidget(pick);
    auto *clear = new QToolButton(row);
    clear->setObjectName(QStringLiteral("Wyczysc") + name);
    clear->setText(QStringLiteral("✕"));
    clear->setToolTip(QStringLiteral("Bez daty"));
    QObject::connect(clear, &QToolButton::clicked, field, [field] {
        field->clear();
        field->setFocus();
    });
    h->addWidget(clear);
    return row;
}

} // namespace nalu

#pragma once

#include <QDate>
#include <QLineEdit>
#include <QString>

class QAction;
class QCalendarWidget;
class QFrame;

namespace nalu {

// A date typed as RRRR-MM-DD or DD.MM.RRRR (a one-digit day or month too), or
// picked from a calendar that opens at the field's date, or at today when the
// field holds none. Empty is "no date". A value read from the file that is
// not a date in the form yyyy-MM-dd is shown as it is, with a warning mark,
// and kept while the text is left as shown.
class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget *parent = nullptr);

    enum class State {
        Empty,      // no date
        Date,       // a date that can be read
        Kept,       // the stored text this field cannot read, left as shown
        Unreadable, // typed text that is no date
    };
    State state() const;
    // The date for State::Date, otherwise a null date.
    QDate date() const;
    // For State::Kept: the text as stored.
    QString keptText() const { return m_stored; }

    // Shows a date (null: empty) as yyyy-MM-dd.
    void setDate(const QDate &date);
    // Shows what the file holds: a null value as empty, a date in the
    // program's form as a date, anything else as it is, marked.
    void showStored(const QString &text);

    // The calendar: selects the field's date, or today's month with no date.
    void openCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }
    // The mark beside a stored value the field cannot read.
    QAction *keptMark() const { return m_mark; }

    // The date a text stands for: yyyy-MM-dd, yyyy-M-d, dd.MM.yyyy or d.M.yyyy;
    // a null date for anything else.
    static QDate parse(const QString &text);

    // The field with its calendar button and its ✕ (which empties it), in one
    // row; the buttons are named "Kalendarz<name>" and "Wyczysc<name>".
    static QWidget *withButtons(DateField *field, const QString &name);

private:
    void updateMark();

    QString m_stored; // the stored text the field cannot read
    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QAction *m_mark = nullptr;
};

} // namespace nalu

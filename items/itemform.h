#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
struct ItemFields;
namespace db::identifiers {
struct Clash;
}

// Where the detail fields of one window stand, in its group box's client area.
struct ItemFormLayout {
    struct Place {
        const char *label; // nullptr: shares the row's label
        QRect rect;
        int labelX;
    };
    QRect memo1, memo2, combo; // labelled at labelX
    int labelX;
    std::array<Place, 10> edits; // Edit2 .. Edit11
};

// The twelve detail fields and the kind box of an item form (Memo1, Memo2,
// Edit2 .. Edit11, ComboBox1), with their labels; the details panel and the
// add-item dialog both build theirs from this.
class ItemForm {
public:
    // Children of a group box stand this far below its top, under the caption.
    static constexpr int kBoxTop = 16;

    ItemForm(QWidget *box, const ItemFormLayout &layout);

    ItemFields read() const;
    void show(const ItemFields &fields);
    void setReadOnly(bool readOnly);

    // The two input checks of a save: an empty name, then an empty serial
    // number, each reported with a warning and the focus put into the field.
    bool checkRequired(QWidget *parent) const;

    // Before storing: when another item than self (every item for a new one)
    // has the same serial number, IMEI or MAC address in normal form, asks
    // whether to store anyway, naming each clash; Nie (the default) puts the
    // focus into the first clashing field and returns false. Once Tak was
    // said for an item, saving it again with the same six identifiers asks
    // only about a clash that was not named then. Throws nalu::Error when the
    // items cannot be read.
    bool confirmIdentifiers(QWidget *parent, std::optional<qint64> self) const;

    // Forgets the Tak said for an item's duplicates (it was deleted; its id
    // may come back for a new item).
    void forgetAnswers(qint64 id) { m_accepted.remove(id); }

    // The question confirmIdentifiers asks about these clashes.
    static QString clashQuestion(const std::vector<db::identifiers::Clash> &clashes);

    // Memo1, Memo2, Edit2 .. Edit5, ComboBox1, Edit6 .. Edit11: the form's order.
    QList<QWidget *> tabOrder() const;

    QPlainTextEdit *name() const { return m_memo1; }
    QLineEdit *serial() const { return m_edits[4]; }
    QComboBox *kinds() const { return m_combo; }

private:
    QPlainTextEdit *m_memo1 = nullptr;
    QPlainTextEdit *m_memo2 = nullptr;
    std::array<QLineEdit *, 10> m_edits{};
    QComboBox *m_combo = nullptr;
    // The two memo texts as last shown, stored and as the memos hold them.
    struct {
        QString nazwa, opis;
    } m_stored;
    std::array<QString, 2> m_shown;
    // Per item: the identifiers as typed when Tak was said to their clashes,
    // and those clashes (field, other item).
    struct AcceptedClashes {
        std::array<QString, 6> values;
        QList<QPair<int, qint64>> clashes;
    };
    mutable QHash<qint64, AcceptedClashes> m_accepted;
};

// Places w at the given spot of a group box's client area.
void placeInBox(QWidget *w, const QRect &rect);

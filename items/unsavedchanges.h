#pragma once

#include "storage/itemwrites.h"

#include <QString>

namespace items {

// The item the details panel shows and its fields as they were shown, so that
// only what the user changed since counts. Knows no window: the panel says
// what it showed, what its fields hold now and whether editing is on.
class UnsavedChanges {
public:
    // The panel now shows the item id (0: none) named nazwa, its fields as
    // the panel holds them.
    void remember(qint64 id, const QString &nazwa, const ItemFields &shown);
    // Nothing on the panel is left to save to (the item was deleted, or the
    // data was let go).
    void forget() { m_id = 0; }
    // What is stored for the shown item now (after a save).
    void stored(const ItemFields &fields) { m_fields = fields; }
    // A kind the box no longer holds is no change the user made: the kind
    // the box now shows becomes the one shown.
    void keepKind(qint64 rodzajId) { m_fields.rodzajId = rodzajId; }

    qint64 id() const { return m_id; }
    const QString &name() const { return m_name; }
    // The fields as shown (or stored since); empty before anything was shown.
    const ItemFields &shown() const { return m_fields; }

    // A field differs from what was shown, editing on or not.
    bool differ(const ItemFields &current) const;
    // With editing on, a field differs from what was shown.
    bool pending(const ItemFields &current, bool editing) const { return editing && differ(current); }

    // Whether two sets of fields are the same for saving: every shown text
    // and the kind.
    static bool same(const ItemFields &a, const ItemFields &b);

private:
    qint64 m_id = 0;
    QString m_name;
    ItemFields m_fields;
};

} // namespace items

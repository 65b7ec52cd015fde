/*
 * Remembers the fields last shown or stored for one item and compares the panel's current fields
 * with them to tell whether there is something to save.
 */
#include "items/unsavedchanges.h"

namespace items {

void UnsavedChanges::remember(qint64 id, const QString &nazwa, const ItemFields &shown)
{
    m_id = id;
    m_name = nazwa;
    m_fields = shown;
}

bool UnsavedChanges::differ(const ItemFields &current) const
{
    // Id 0 means no item is shown, so nothing can differ.
    return m_id != 0 && !same(current, m_fields);
}

bool UnsavedChanges::same(const ItemFields &a, const ItemFields &b)
{
    // A field missing from this comparison would have its edits go unnoticed. QString compares
    // null and empty as equal.
    return a.nazwa == b.nazwa && a.opis == b.opis && a.marka == b.marka && a.model == b.model
        && a.rozmiar == b.rozmiar && a.kolor == b.kolor && a.numerIdent == b.numerIdent
        && a.imei1 == b.imei1 && a.imei2 == b.imei2 && a.mac1 == b.mac1 && a.mac2 == b.mac2
        && a.mac3 == b.mac3 && a.rodzajId == b.rodzajId;
}

} // namespace items

/*
 * Fills a combo box with the kinds and translates between its selection and kind ids, which travel
 * as item data.
 */
#include "kinds/kindbox.h"
#include "storage/kinds.h"

#include <QComboBox>
#include <QVariant>

void WypelnijCombo(QComboBox *box)
{
    box->clear();
    for (const db::kinds::KindEntry &kind : db::kinds::allKinds())
        box->addItem(kind.name, kind.id);
    // Adding to an empty box selects its first entry, so the selection is cleared afterwards.
    box->setCurrentIndex(-1);
}

namespace kinds {

qint64 selectedId(const QComboBox *box)
{
    const int index = box->currentIndex();
    if (index < 0)
        return 0;
    return box->itemData(index).toLongLong();
}

void selectId(QComboBox *box, qint64 id)
{
    // findData() gives -1 for an unknown id, which also clears the selection.
    box->setCurrentIndex(id == 0 ? -1 : box->findData(QVariant::fromValue<qint64>(id)));
}

} // namespace kinds

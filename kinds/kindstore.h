#pragma once

#include <QString>

// The statements of the kinds window and its two dialogs. They all run on the
// reading connection, the one the kinds list itself is read through, and throw
// nalu::Error with the database's text when they fail.
namespace kinds {

extern const char *const kInsertKind;
extern const char *const kRenameKind;
extern const char *const kDeleteKind;

// Only the name is written: the database gives the id, foto and opis stay NULL.
void insertKind(const QString &nazwa);
void renameKind(qint64 id, const QString &nazwa);
// Items that use the kind keep its id: the schema has no foreign key.
void deleteKind(qint64 id);

} // namespace kinds

#include "backup/archive.h"

// The names every part of a backup agrees on. The work itself is split by
// job: hashing.cpp (sums), snapshot.cpp (the database), archivewriter.cpp
// (making a backup), archivereader.cpp (checking and unpacking one) and
// swap.cpp (putting a checked copy in the data folder's place).
namespace backup {

QStringList dataFolders()
{
    return {QStringLiteral("foto"), QStringLiteral("dok")};
}

QString databaseName()
{
    return QStringLiteral("nalu_zaro.db");
}

QString manifestName()
{
    return QStringLiteral("manifest.json");
}

} // namespace backup

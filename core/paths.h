#pragma once

#include <QString>

// Where the program keeps its files: everything lives in ~/nalu.
namespace nalu {

// Joins a folder and a name, adding '/' only when the folder does not end in one.
QString joinPath(const QString &folder, const QString &name);

QString dataDir();                      // <home>/nalu
QString fotoDir();                      // <home>/nalu/foto
QString databasePath();                 // <home>/nalu/nalu_zaro.db
QString logPath();                      // <home>/nalu/nalu.log
QString lockPath();                     // <home>/nalu/nalu.lock
QString placeholderPath();              // <home>/nalu/foto/nofo.png
QString itemPhotoDir(qint64 itemId);    // <home>/nalu/foto/<id>
QString dokDir();                       // <home>/nalu/dok
QString itemDocumentDir(qint64 itemId); // <home>/nalu/dok/<id>

inline const char *placeholderName() { return "nofo.png"; }

} // namespace nalu

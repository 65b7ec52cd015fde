#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

// The benchmarks' data: home folders laid out as the program expects them
// (<home>/nalu/nalu_zaro.db, <home>/nalu/foto/<id>/...), one per list size,
// and a set of twelve-megapixel JPEGs the photo folders share by hard link.
// Everything is made once under a root folder and reused by later runs.
namespace benchdata {

constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;
constexpr int kPhotoCount = 12;
// Photos 4, 8 and 11 carry EXIF orientation 6 (turn 90° clockwise to show).
bool photoTurned(int index); // index 0..11

// Items with photos: one in twenty, with one to four photos each, apart
// from the item that has all twelve.
constexpr int kPhotoItemEvery = 20;

struct Dataset {
    QString home; // HOME for the program
    QString dbPath;
    int items = 0;
    qint64 photoItemId = 0; // the item with twelve photos
    qint64 plainItemId = 0; // its neighbour, with none
    QStringList photoPaths; // the twelve photo item's files, slot 1..12
};

using Progress = std::function<void(const QString &)>;

// <temp>/nalu-bench unless NALU_BENCH_DATA is set.
QString defaultRoot();

// The twelve JPEGs under root/jpeg, written when missing or stale.
QStringList ensurePhotos(const QString &root, const Progress &progress);

// The home folder for a list of the given size under root/home-<items>.
Dataset ensureDataset(const QString &root, int items, const QStringList &photos,
                      const Progress &progress);

} // namespace benchdata

#pragma once

#include "backup/archive.h"

#include <QString>

#include <cstddef>
#include <functional>

// What the encrypted copies share with the plain ones inside the library:
// the archive written as a stream, and the name of an archive that is whole
// but not yet named.
namespace backup {

// ".nalu-kopia-czesc-": an archive that is whole and on the disk, between
// the link that gives it a name and the rename over an older archive of the
// same name. A run killed between the two leaves it behind.
QString partPrefix();

// A new part name in the folder of archivePath.
QString partPathFor(const QString &archivePath);

// Removes the parts that runs killed before their rename left in folder:
// regular files of this user under partPrefix() only. Every backup into a
// folder does this first.
void removeStaleParts(const QString &folder);

// createBackup()'s archive written front to back into fd (a pipe), which is
// closed at the end: the same entries and manifest, each entry's CRC-32 in a
// data descriptor after its bytes; it fails and stops as createBackup() does.
// Nothing is named or synced here; archivePath only says where the copy goes
// (its folder's leftovers of earlier runs are cleared, and a data folder that
// cannot be written has the snapshot made there).
BackupResult writeBackupStream(const QString &dataDir, const QString &archivePath, int fd, const Control &control);

// Hands the bytes of an archive, front to back, to the function given; throws
// nalu::Error when the archive did not come whole (or a subclass the caller
// of unpackStream tells apart, which it gets as it was thrown).
using StreamSink = std::function<void(const char *data, size_t bytes)>;
using StreamSource = std::function<void(const StreamSink &sink)>;

// unpackAndCheck() for an archive that is never on the disk whole (an
// encrypted copy decrypted on the fly): each entry unpacked into the staging
// folder as its bytes come, and the central directory, the manifest and the
// database then checked against what was unpacked, with the same rules. A
// source that fails fails the whole, with its own reason first. expected is
// about the size of the archive, for the room it needs and the progress.
CheckedCopy unpackStream(const QString &dataDir, qint64 expected, const StreamSource &source, const Control &control);

} // namespace backup

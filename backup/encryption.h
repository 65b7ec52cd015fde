#pragma once

#include "backup/archive.h"
#include "core/error.h"

#include <QByteArray>
#include <QString>

// Encrypted backups: the whole zip archive encrypted as one OpenPGP message
// with a passphrase (symmetric, AES-256, iterated and salted S2K, integrity
// protected, not compressed again), made and read through GPGME, so that
// `gpg -d` opens a copy without this program. No windows here. Each step
// below throws nalu::Error when it fails and nalu::Cancelled when it was
// stopped, as those of archive.h do, leaving nothing behind.
namespace backup {

// What a copy is, judged by its first bytes, never by its name.
enum class CopyKind { Plain,
                      Encrypted,
                      Unknown };
CopyKind copyKind(const QString &path);

// The proposed file name's ending for an encrypted copy.
QString encryptedSuffix(); // ".zip.gpg"

constexpr int kMinPassphraseLength = 10;
enum class PassphraseVerdict {
    Good,
    TooShort,   // refused
    AllDigits,  // warned about, not refused
    SingleWord, // warned about, not refused
};
PassphraseVerdict judgePassphrase(const QString &passphrase);

// Thrown by a decryption whose passphrase does not open the copy ("Hasło
// jest błędne."): the restore then asks for the passphrase again.
class WrongPassphrase : public nalu::Error {
public:
    using nalu::Error::Error;
};

// Encrypts the file plainPath into targetPath: written without a name (or
// under a part name) beside it, synced, then named; on failure nothing is
// left under targetPath. The passphrase goes to the engine through its loopback
// question only, never on a command line, in a file or in the environment.
void encryptFile(const QString &plainPath, const QString &targetPath, const QByteArray &passphrase,
                 const Control &control = {});

// Decrypts encryptedPath into plainPath (created, must not exist). A wrong
// passphrase throws WrongPassphrase; a damaged or altered copy fails with its
// error. On failure plainPath is removed.
void decryptFile(const QString &encryptedPath, const QString &plainPath, const QByteArray &passphrase,
                 const Control &control = {});

// A backup of dataDir encrypted into archivePath. The zip is written straight
// into the engine through a pipe, so no plain archive ever exists on a disk;
// the encrypted file is written without a name (or under a part name),
// synced, then named.
BackupResult createEncryptedBackup(const QString &dataDir, const QString &archivePath, const QByteArray &passphrase,
                                   const Control &control = {});

// unpackAndCheck for an encrypted copy: decrypted as a stream straight into
// the unpacking (unpackStream), so the plain archive is never written; only
// the unpacked files, in the new folder beside dataDir. A copy the engine
// finds damaged or altered fails as such, whatever was unpacked meanwhile.
// A passphrase that does not open it throws WrongPassphrase.
CheckedCopy unpackEncrypted(const QString &archivePath, const QString &dataDir, const QByteArray &passphrase,
                            const Control &control = {});

// Stops the agents of and removes the engine's working folders (nalu-gpg-*
// in the temporary folder) that runs killed half way left behind: this
// user's folders that no running copy of the program holds. Every
// encryption and decryption does this first, and so does the start.
void removeStaleEngineHomes();

// Overwrites the passphrase's bytes before it is let go.
void forget(QByteArray &passphrase);

} // namespace backup

/*
 * Keeps the settings for automatic copies, decides when a copy or a reminder is due, and writes,
 * checks and prunes the copies in the target folder. The settings and the time of the last copy
 * share one INI file in the data folder, and each function opens it anew, so nothing is held in
 * memory between calls. The due tests are plain functions of the times passed in. makeAutoCopy
 * works in a strict order: list the old copies, write the new one, unpack it as a check, and only
 * then remove old ones.
 */
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "core/workcontrol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sqlite3.h>

#include <algorithm>

namespace backup {

namespace {

const char *const kSettingsFile = "kopie.ini";
const char *const kKeyEnabled = "auto/wlaczone";
const char *const kKeyFolder = "auto/folder";
const char *const kKeyEvery = "auto/co_ile_dni";
const char *const kKeyKeep = "auto/ile_zachowac";
const char *const kKeyEncrypted = "auto/szyfrowane";
// Kept outside the "auto/" group, so writing the automatic settings leaves it as it was.
const char *const kKeyLast = "ostatnia_kopia";
// Used both to name new copies and to find old ones; after a change, copies under the earlier
// prefix would no longer be listed or pruned.
const char *const kAutoPrefix = "nalu-auto-";
// Largest unit first and zero-padded, so that sorting by name is sorting by time.
const char *const kStampFormat = "yyyy-MM-dd_HHmmss";
const char *const kHoldsItems = "SELECT EXISTS (SELECT 1 FROM inw_data)";
const char *const kMissing = "Folder kopii automatycznych %1 jest niedostępny.";
const char *const kNotFolder = "%1 nie jest folderem.";
const char *const kNotChecked = "Nowa kopia %1 nie przeszła sprawdzenia: %2";
const char *const kStopped = "Przerwano.";

} // namespace

QString settingsPath(const QString &dataDir)
{
    return QDir(dataDir).filePath(QString::fromLatin1(kSettingsFile));
}

void carrySettingsOver(const QString &fromDataDir, const QString &toDataDir)
{
    QFile::copy(settingsPath(fromDataDir), settingsPath(toDataDir));
}

AutoSettings readAutoSettings(const QString &dataDir)
{
    QSettings s(settingsPath(dataDir), QSettings::IniFormat);
    AutoSettings out;
    out.enabled = s.value(kKeyEnabled, false).toBool();
    out.folder = s.value(kKeyFolder).toString();
    out.everyDays = s.value(kKeyEvery, 0).toInt();
    // An interval outside the four known ones becomes 0: a stored 14 then means a copy at every
    // exit.
    if (out.everyDays != 0 && out.everyDays != 1 && out.everyDays != 7 && out.everyDays != 30)
        out.everyDays = 0;
    // At least one copy is kept: a stored 0, a negative number or text that is no number all give
    // 1.
    out.keep = std::max(1, s.value(kKeyKeep, 3).toInt());
    out.encrypted = s.value(kKeyEncrypted, false).toBool();
    return out;
}

void writeAutoSettings(const QString &dataDir, const AutoSettings &settings)
{
    QSettings s(settingsPath(dataDir), QSettings::IniFormat);
    s.setValue(kKeyEnabled, settings.enabled);
    s.setValue(kKeyFolder, settings.folder);
    s.setValue(kKeyEvery, settings.everyDays);
    s.setValue(kKeyKeep, settings.keep);
    s.setValue(kKeyEncrypted, settings.encrypted);
    s.sync();
}

QDateTime lastCopyTime(const QString &dataDir)
{
    QSettings s(settingsPath(dataDir), QSettings::IniFormat);
    // A missing or unreadable value parses to an invalid QDateTime, which the due tests take as
    // "no copy yet".
    return QDateTime::fromString(s.value(kKeyLast).toString(), Qt::ISODate);
}

void noteCopyMade(const QString &dataDir, const QDateTime &when)
{
    QSettings s(settingsPath(dataDir), QSettings::IniFormat);
    // Stored in UTC, so a change of time zone or summer time does not shift the interval.
    s.setValue(kKeyLast, when.toUTC().toString(Qt::ISODate));
    s.sync();
}

bool autoCopyDue(const AutoSettings &settings, const QDateTime &last, const QDateTime &now)
{
    if (!settings.enabled || settings.folder.isEmpty())
        return false;
    if (settings.everyDays == 0 || !last.isValid())
        return true;
    // Strictly more than the interval: with everyDays 7, exactly 604800 seconds is not yet due,
    // 604801 is.
    return last.secsTo(now) > qint64(settings.everyDays) * 86400;
}

bool reminderDue(const QDateTime &last, const QDateTime &now, qint64 items)
{
    if (items < 1)
        return false;
    return !last.isValid() || last.secsTo(now) > qint64(kReminderDays) * 86400;
}

bool holdsItems(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    bool any = false;
    // Read-only, so a missing database is reported as a failure and not created empty.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, kHoldsItems, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            any = sqlite3_column_int64(st, 0) != 0;
        // Does nothing for the null statement left by a failed prepare.
        sqlite3_finalize(st);
    }
    // Outside the if, because SQLite usually hands out a handle even when opening fails, and it
    // must be closed too.
    sqlite3_close(db);
    return any;
}

QString autoCopyName(const QDateTime &when, bool encrypted)
{
    return QString::fromLatin1(kAutoPrefix) + when.toString(QString::fromLatin1(kStampFormat))
        + (encrypted ? encryptedSuffix() : QStringLiteral(".zip"));
}

QStringList autoCopies(const QString &folder)
{
    const QDir dir(folder);
    // Plain and encrypted copies are listed together, so both count towards the number kept.
    QStringList names = dir.entryList({QString::fromLatin1(kAutoPrefix) + QStringLiteral("*.zip"),
                                       QString::fromLatin1(kAutoPrefix) + QStringLiteral("*") + encryptedSuffix()},
                                      QDir::Files | QDir::Hidden);
    // The stamp sorts as the time it names.
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString &name : names)
        paths << dir.filePath(name);
    return paths;
}

AutoResult makeAutoCopy(const QString &dataDir, const AutoSettings &settings, const QByteArray &passphrase,
                        const QDateTime &now, const Control &control)
{
    const QFileInfo target(settings.folder);
    if (!target.exists())
        throw TargetMissing(QString::fromUtf8(kMissing).arg(settings.folder));
    if (!target.isDir())
        throw nalu::Error(QString::fromUtf8(kNotFolder).arg(settings.folder));
    // Taken before writing, so the new copy can never be among those removed.
    const QStringList before = autoCopies(settings.folder);
    QString path = QDir(settings.folder).filePath(autoCopyName(now, settings.encrypted));
    // Two copies within one second: the later one gets its own name.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(settings.folder).filePath(autoCopyName(now.addSecs(n - 1), settings.encrypted));

    if (settings.encrypted)
        createEncryptedBackup(dataDir, path, passphrase, control);
    else
        createBackup(dataDir, path, control);
    // Read back whole from the target, as a restore would.
    try {
        // Only the outcome of the check matters here; the unpacked data is thrown away at once.
        const CheckedCopy check = settings.encrypted ? unpackEncrypted(path, dataDir, passphrase, control)
                                                     : unpackAndCheck(path, dataDir, control);
        discard(check.stagingDir);
    } catch (const nalu::Error &error) {
        QFile::remove(path);
        throw nalu::Error(QString::fromUtf8(kNotChecked).arg(path, error.message()));
    } catch (const nalu::Cancelled &) {
        // A copy whose check was stopped is not kept: it did not pass.
        QFile::remove(path);
        // Turned into an ordinary error, so the caller gets a message naming the copy that was
        // dropped.
        throw nalu::Error(QString::fromUtf8(kNotChecked).arg(path, QString::fromUtf8(kStopped)));
    }
    AutoResult result;
    result.made = path;
    // With 5 old copies and keep 3, extra is 5 + 1 - 3 = 3: the three oldest go, leaving two and
    // the new one. When extra is zero or less, the loop does not run.
    const int extra = int(before.size()) + 1 - settings.keep;
    for (int i = 0; i < extra && i < before.size(); ++i) {
        if (QFile::remove(before.at(i)))
            result.removed << before.at(i);
    }
    return result;
}

} // namespace backup

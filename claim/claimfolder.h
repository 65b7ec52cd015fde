#pragma once

#include "storage/ownership.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The claim after a theft, a loss or damage: what the owner hands the police
// (a list of the items with everything that identifies them) and the insurer
// (a list of losses with prices, proofs of purchase and the value claimed),
// with the item cards and copies of the documents, in one folder.
namespace claim {

// What happened, set for all the chosen items in one step. Only what is
// given changes: a status, a date, a place or a case number left out keeps
// what the item's record says.
struct Event {
    std::optional<db::ownership::Status> status;
    QDate date;
    QString place;
    QString caseNumber;
    bool isEmpty() const;
};

// One transaction on the update connection; nothing changes when a step
// fails (nalu::Error).
void applyEvent(const QList<qint64> &ids, const Event &event);

struct ClaimItem {
    qint64 id = 0;
    std::optional<qint64> claimedGrosze; // the value claimed; nullopt when not given
};

// "zgloszenie-2026-12-17"
QString folderName(const QDate &date);

struct Outcome {
    QString folder;      // the folder written
    QString zip;         // the archive, when asked for
    QStringList missing; // documents that could not be copied, "<id>-<name>: reason"
};

// Writes the claim folder inside `parent` (a free name "zgloszenie-RRRR-MM-DD",
// "-2", "-3"… when taken): first under a hidden temporary name beside it,
// renamed at the end; with `zip`, also "<folder>.zip" of the same files, the
// same way. A document that is gone is named in the lists and the manifest and
// the rest is written. On any other failure nothing is left and nalu::Error
// says where and why. Refused inside the program's data folder.
Outcome writeClaim(const QList<ClaimItem> &items, const QString &parent, bool zip, const QDateTime &createdAt);

// "Nie udało się zapisać zgłoszenia w <path>: <reason>"
QString failedText(const QString &path, const QString &reason);

} // namespace claim

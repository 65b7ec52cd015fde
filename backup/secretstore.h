#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The passphrase of automatic copies, kept in the desktop's secret store
// (the Secret Service, through libsecret) and nowhere else. No windows here.
namespace backup::secrets {

// No secret store answered, or none took the passphrase; the text is the
// store's own reason (possibly empty), which the settings window words.
class Unavailable : public nalu::Error {
public:
    using nalu::Error::Error;
};

// The passphrase kept; nothing when the store answered and holds none.
// Throws Unavailable when no store answered.
std::optional<QByteArray> lookupAutoPassphrase();
// Throws Unavailable when no store took it.
void storeAutoPassphrase(const QByteArray &passphrase);
void clearAutoPassphrase();

} // namespace backup::secrets

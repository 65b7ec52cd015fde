/*
 * Keeps one passphrase in the Secret Service through libsecret's synchronous calls, which block
 * the calling thread. Store, lookup and clear pass the same schema and attribute pair, so they
 * address the same item; changing either would leave an earlier passphrase unfound.
 */
#include "backup/secretstore.h"

// glib names a member "signals", which Qt defines as a word of its own.
#undef signals
#include <libsecret/secret.h>

namespace backup::secrets {

namespace {

const char *const kLabel = "Nalu: hasło kopii automatycznych";
const char *const kPurposeKey = "cel";
const char *const kPurposeValue = "kopie-automatyczne";
const char *const kNotTaken = "magazyn haseł nie przyjął hasła";

const SecretSchema *schema()
{
    // The entry with the null name ends the attribute list.
    static const SecretSchema s = {"pl.nalu.KopieAutomatyczne",
                                   SECRET_SCHEMA_NONE,
                                   {{kPurposeKey, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Takes ownership of error: the text is copied out before the error is freed. Null gives an empty
// string.
QString takeError(GError *error)
{
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

std::optional<QByteArray> lookupAutoPassphrase()
{
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, kPurposeKey, kPurposeValue, nullptr);
    // A null result alone can mean a failure or no stored item; only error tells them apart.
    if (error)
        throw Unavailable(takeError(error));
    if (!found)
        return std::nullopt;
    QByteArray passphrase(found);
    // libsecret's own free function also wipes the memory; the QByteArray already holds its copy.
    secret_password_free(found);
    return passphrase;
}

void storeAutoPassphrase(const QByteArray &passphrase)
{
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                                   passphrase.constData(), nullptr, &error, kPurposeKey,
                                                   kPurposeValue, nullptr);
    const QString text = takeError(error);
    if (!ok)
        throw Unavailable(text.isEmpty() ? QString::fromUtf8(kNotTaken) : text);
}

void clearAutoPassphrase()
{
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, kPurposeKey, kPurposeValue, nullptr);
    // Called to free the error; the text is dropped and nothing is thrown.
    takeError(error);
}

} // namespace backup::secrets

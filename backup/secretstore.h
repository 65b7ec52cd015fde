#pragma once

#include <QByteArray>
#include <QString>

// The passphrase of automatic copies, kept in the desktop's secret store
// (the Secret Service, through libsecret) and nowhere else. No windows here.
namespace backup::secrets {

enum class Answer {
    Found,
    NotFound, // the store answered and holds none
    NoStore,  // no secret store answered
};

struct Lookup {
    Answer answer = Answer::NoStore;
    QByteArray passphrase;
    QString error;
};

Lookup lookupAutoPassphrase();
// False with error set when no store took it.
bool storeAutoPassphrase(const QByteArray &passphrase, QString *error);
void clearAutoPassphrase();

} // namespace backup::secrets

#pragma once

#include <QString>
#include <cstddef>
#include <string>

// Serial numbers, IMEIs and MAC addresses as they are compared and searched
// for. The program keeps and shows them exactly as typed; only comparisons
// read them through the normal form below.
namespace nalu {

// The normal form of an identifier: letter case folded, and spaces (any
// Unicode space) and the separators '-', ':', '.' and '/' left out, so that
// "AA:BB:CC:DD:EE:FF", "aabb.ccdd.eeff" and "AA BB CC DD EE FF" are one value.
// Empty when nothing else is left.
QString identifierKey(const QString &value);

// The same form for UTF-8 text, appended to out (also UTF-8): what the
// database's functions use, character for character the rule above. A byte
// that starts no valid sequence reads as U+FFFD, as QString::fromUtf8 reads it.
void appendIdentifierKey(const char *text, size_t bytes, std::string &out);
// The same form of value, appended to out as UTF-8 (a lone surrogate as U+FFFD).
void appendIdentifierKey(const QString &value, std::string &out);

// An IMEI as a phone shows it: after taking out spaces and dashes, 15 digits
// whose last is the Luhn check digit of the other 14, or 16 digits (an IMEISV,
// which carries a software version in place of the check digit).
bool isValidImei(const QString &value);

// A MAC address in one of its usual forms: AA:BB:CC:DD:EE:FF, AA-BB-CC-DD-EE-FF,
// AABB.CCDD.EEFF or AABBCCDDEEFF, in either letter case, spaces around it
// allowed. Returns it as AA:BB:CC:DD:EE:FF, or an empty string when it is not one.
QString canonicalMac(const QString &value);

// "-" (or an en or em dash), spaces around it allowed: what people type into
// an identifier field to say the item has none. It is no faulty identifier.
bool isNoneMark(const QString &value);

} // namespace nalu

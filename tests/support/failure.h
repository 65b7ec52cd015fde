#pragma once

#include "core/error.h"
#include "core/workcontrol.h"

#include <QString>
#include <QTest>

#include <optional>

namespace testsupport {

// The text of the E (nalu::Error unless told) that call threw; nothing when
// it threw none. A failure of another type goes on up.
template <typename E = nalu::Error, typename Call>
std::optional<QString> failureOf(Call &&call)
{
    try {
        call();
    } catch (const E &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace testsupport

// Runs a statement that must succeed: a nalu::Error it throws fails the test
// with the error's text, a stop (nalu::Cancelled) with "cancelled".
#define NALU_VERIFY_DONE(...) NALU_VERIFY_DONE_AT(QString(), __VA_ARGS__)

// NALU_VERIFY_DONE with where it happened said before the text.
#define NALU_VERIFY_DONE_AT(where, ...)                                                         \
    do {                                                                                        \
        std::optional<QString> naluFailure_;                                                    \
        try {                                                                                   \
            __VA_ARGS__;                                                                        \
        } catch (const nalu::Error &naluError_) {                                               \
            naluFailure_ = naluError_.message();                                                \
        } catch (const nalu::Cancelled &) {                                                     \
            naluFailure_ = QStringLiteral("cancelled");                                         \
        }                                                                                       \
        QVERIFY2(!naluFailure_, qPrintable(QString(where) + naluFailure_.value_or(QString()))); \
    } while (false)

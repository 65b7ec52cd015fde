#pragma once

#include <QString>

namespace nalu {

// Removes leading and trailing characters with codes below 33 (spaces, tabs,
// line breaks and other control characters); inner ones stay.
QString trimLow(const QString &text);

// A field counts as empty when nothing is left after trimLow.
inline bool isBlank(const QString &text) { return trimLow(text).isEmpty(); }

// The text of a one-line field: each line break (CR LF counts as one) and each
// tab becomes one space.
QString oneLine(const QString &text);
bool hasLineBreakOrTab(const QString &text);

} // namespace nalu

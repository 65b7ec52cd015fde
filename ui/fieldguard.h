#pragma once

class QComboBox;
class QLineEdit;
class QString;

namespace nalu {

// A one-line field never holds a line break or a tab: whatever puts one there
// (pasting, dropping, the program itself) gets one space in its place, so the
// text stored and searched for is the text shown.
void makeOneLine(QLineEdit *edit);

// Shows a stored value as it is stored, line breaks and tabs included: a
// field the user leaves alone is written back unchanged. Typing into it later
// turns them into spaces like any other input.
void setStoredText(QLineEdit *edit, const QString &text);

// From the first call on, no drop-down of the program changes on a mouse-wheel
// turn unless it has the keyboard focus, and a wheel turn never gives it the
// focus: scrolling over a window must not change a value on the way.
void guardComboWheels();

// A locked box shows its entry like a read-only field: it cannot be opened,
// and neither the keys nor the wheel change it. Tab still moves through it.
void setComboLocked(QComboBox *box, bool locked);
bool isComboLocked(const QComboBox *box);

} // namespace nalu

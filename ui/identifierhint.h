#pragma once

class QAction;
class QLineEdit;

namespace nalu {

// The check a field's hint runs on its text.
enum class IdentifierCheck {
    Imei,
    Mac
};

// Keeps a hint at a one-line field, in every mode: a small warning mark at the
// field's end (its action, named "identifierWarning") with the reason in its
// tooltip and the field's, while the text fails its check; for a valid MAC
// address, the field's tooltip gives the address as AA:BB:CC:DD:EE:FF. An
// empty field, or one holding the "none" mark "-", has neither. The hint never changes the text and never stops a
// save.
void addIdentifierHint(QLineEdit *edit, IdentifierCheck check);

// The field's warning mark (nullptr without a hint); visible while it warns.
QAction *identifierWarning(const QLineEdit *edit);

} // namespace nalu

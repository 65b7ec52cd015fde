#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace nalu {

// Title of plain message boxes: the application's name.
QString appTitle();

// Runs one user command. A nalu::Error (or any other exception) ends the command
// at the failing step; its text is shown in a critical message box and the
// program goes on. Returns true when the command ran to its end.
// Every event handler of every window runs its body through this.
bool guarded(QWidget *parent, const std::function<void()> &body);

// The critical box that guarded() shows.
void showError(QWidget *parent, const QString &text);

// A plain message: the application's name as title, only an OK button.
void showPlain(QWidget *parent, const QString &text);

// An input check that failed: title "Błąd", warning icon, OK button.
void showInputWarning(QWidget *parent, const QString &text);

// A Yes/No question with No as the default button (Enter answers No).
bool askYesNo(QWidget *parent, const QString &title, const QString &text);

// Tak / Nie / Anuluj, with Tak as the default button; Escape answers Anuluj.
enum class Answer {
    Yes,
    No,
    Cancel
};
Answer askYesNoCancel(QWidget *parent, const QString &title, const QString &text);

} // namespace nalu

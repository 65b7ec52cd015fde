#pragma once

#include <QString>

class QCoreApplication;

namespace nalu {

// Makes the toolkit speak Polish whatever the user's locale: its own texts
// (file dialog, text-field menus, standard buttons) come from Qt's Polish
// catalogue, dates and numbers follow Polish rules, and a box without a title
// of its own is titled "Nalu". Returns false when Qt's Polish catalogue is
// not installed; everything else is set anyway.
bool speakPolish(QCoreApplication &app);

// Enter (either key) presses the push button that has the keyboard focus, in
// every window, as the space bar does. Installed once however often called.
void enterPressesButtons();

// Every window's title names the program after an en dash, as the main
// window's "Vozi Zovere – Nalu" does: "Dodaj przedmiot – Nalu". Left to
// itself the window system would add the program's name after an em dash.
// Installed once however often called.
void nameProgramInTitles();

// The title a window shows for `title`.
QString titleWithProgram(const QString &title);

} // namespace nalu

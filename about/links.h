#pragma once

#include <QString>

// Where "Instrukcja" looks first: help/index.html in the executable's folder.
QString localManualPath();

// Where it looks next: the manual an installed package keeps in
// <prefix>/share/nalu/help beside <prefix>/bin.
QString installedManualPath();

// Opens the local (or else the installed) manual with the system's handler for documents, or the online
// manual when no local copy is installed. Returns false when the desktop could not open it; `tried` then
// holds the path or address, for the window to say so.
bool openManual(QString *tried = nullptr);

// Opens the organisation's web site; the outcome is not reported.
void openWebSite();

#pragma once

#include <QString>

// Where "Instrukcja" looks first: help/index.html in the executable's folder.
QString localManualPath();

// Opens the local manual with the system's handler for documents, or the online
// manual when no local copy is installed. Says nothing when opening fails.
void openManual();

// Opens the organisation's web site; the outcome is not reported.
void openWebSite();

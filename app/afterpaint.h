#pragma once

#include <functional>

class QWidget;

// Runs work once, right after the widget's first paint: what the first window
// does not need waits until the user sees it. A widget that is not painted
// within a second (never shown) gets the work then. The work runs on the
// widget's thread; it is dropped with the widget.
void runAfterFirstPaint(QWidget *widget, std::function<void()> work);

class QObject;

// Clears the part files an interrupted copy left in the items' folders (as
// photos::removeAllPartFiles and ownership::removeAllDocumentPartFiles do):
// the photo folders are looked into on a thread of their own, and only the
// folders found holding a part file are cleared, on owner's thread, where the
// database says which names are photos. Nothing is done once owner is gone.
void clearPartFilesInBackground(QObject *owner);

#pragma once

#include "bench/datagen.h"
#include "bench/stats.h"

#include <QString>
#include <QStringList>

// The measurements that drive the real main window. Each keeps its own
// floor beside it, measured in between its runs so that both see the same
// machine load.
namespace scenarios {

// The application settings the program's main() makes before its window.
void setUpApplication();

// HOME, and the thumbnail cache below it, for the next window.
void pointHomeAt(const QString &home);

// The last character of text is the keystroke timed; the search box holds
// the rest before it.
struct SearchCase {
    QString text;
    bool changesCurrent = false; // the keystroke makes another item current
    bool afterWrite = false;     // an edit of the current item saved just before it
};

struct SearchFigures {
    QString text;
    Samples app;     // keystroke in Edit1 until the grid has repainted
    Samples settled; // until the details panel shows the current item too
    Samples floor;   // the statement stepped with the C API
    int rows = 0;
    QString problem; // set when the grid and the floor disagree
};
QVector<SearchFigures> measureSearch(const benchdata::Dataset &set, const QList<SearchCase> &cases, int runs);

struct CursorFigures {
    Samples first; // thumbnail cache emptied before each visit
    Samples later;
    Samples floor; // libjpeg-turbo, DCT-scaled, one thread
    QString factor;
    QString problem;
};
CursorFigures measureCursor(const benchdata::Dataset &set, int firstRuns, int laterRuns);

// A visit to an item whose name and description are each one run of
// `length` characters without a break (a pasted address or encoded picture).
struct LongTextFigures {
    Samples visit; // cursor move onto the item until its memos have painted
    Samples floor; // two bare QPlainTextEdits of the memos' sizes showing the same texts
    int length = 0;
    QString problem;
};
LongTextFigures measureLongText(const QString &root, int length, int runs);

// Start-up and memory run in a fresh process each, so that nothing one run
// loaded or allocated is there for the next.
struct ChildResult {
    double ms = 0;    // window constructed until its first paint
    qint64 hwmKb = 0; // VmHWM at the end, KiB
    int rows = 0;
    QList<QPair<QString, double>> steps; // a start-up's steps, ms each
    QString problem;
};
// mode: "startup" (the main window), "bare" (a QMainWindow with an empty
// table) or "memory" (the main window, then "%" typed into Edit1).
ChildResult runChild(const QString &mode, const QString &home);

// The child's side; prints one result line.
int childMain(const QString &mode);

} // namespace scenarios

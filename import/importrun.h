#pragma once

#include "import/fields.h"
#include "import/rowcheck.h"
#include "import/sheetreader.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>

// The import of a spreadsheet as a whole: a dry run that counts what would be
// stored and why rows would be left out, and the run that stores it. Both
// read the file again from its start and may run off the window's thread.
namespace import {

struct Settings {
    QString path;
    SourceOptions source;
    QVector<Field> mapping;        // mapping[i] is the field of column i
    QString photoRoot;             // the folder photo names are looked up in
    bool importDuplicates = false; // rows that repeat an item or an earlier row
};

struct Control {
    const std::atomic<bool> *cancel = nullptr;
    // Called now and then from the thread that runs, with 0..1.
    std::function<void(double)> progress;
};

struct Note {
    int line = 0; // in the file
    QString text;
};

struct Report {
    int items = 0; // added, or to be added
    int photos = 0;
    int skipped = 0; // rows left out
    QVector<Note> skippedRows;
    QVector<Note> duplicates; // every duplicate row, skipped or not
    QVector<Note> photoNotes; // photos left out of rows that are stored
    QStringList newKinds;     // kinds created (or to be created) by name
    bool cancelled = false;
};

// The first row with anything in it, as the file's headers.
struct Head {
    QStringList headers;
    QVector<QStringList> rows; // the rows after it, up to the number asked for
    QVector<int> lines;
};
Head readHead(const QString &path, const SourceOptions &options, int rows);

// Counts without storing anything. nalu::Error when the file cannot be read.
Report analyse(const Settings &settings, const Control &control = {});

// Stores the rows in one transaction, with their photos copied into the
// items' folders, and writes one line to the event log. A cancel (the report
// says cancelled) or a failure (nalu::Error) leaves the database as it was
// and removes the photo files this run copied.
Report run(const Settings &settings, const Control &control = {});

// "Zostanie dodanych N przedmiotów i M zdjęć; pominiętych wierszy: K"
QString summaryText(const Report &report);
// The summary, the reasons and the new kinds, for the question before the run.
QString detailsText(const Report &report, int maxLines);
// The whole report after the run, every skipped row with its line.
QString reportText(const Report &report, const QString &path);
// Writes the report (UTF-8) to target; nalu::Error when it cannot.
void saveReport(const QString &target, const QString &text);

} // namespace import

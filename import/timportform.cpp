/*
 * Runs the import dialog, from choosing a spreadsheet to showing the report. Opening a file
 * detects its options and reads its first rows; from them come a table of column-to-field choices
 * and a preview that marks rejected cells. Changing an option reads the head again, while changing
 * a field only redraws the preview. The choices are gathered into one settings object, which goes
 * first through a check and then, once the user agrees, through the import itself. Both passes run
 * on a worker thread behind a progress dialog, and their errors are thrown again on the window's
 * thread.
 */
#include "import/timportform.h"
#include "core/error.h"
#include "storage/database.h"
#include "ui/guard.h"
#include "ui/openfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

// These texts hold Polish letters as UTF-8 bytes, so each use goes through QString::fromUtf8; a
// Latin-1 conversion would garble them.
const char *const kTitle = "Import z arkusza";
const char *const kFileFilter = "Arkusze (*.csv *.tsv *.txt *.xlsx *.ods);;Wszystkie pliki (*)";
const char *const kChecking = "Sprawdzanie pliku…";
const char *const kImporting = "Importowanie…";
const char *const kNothing = "W pliku nie ma wierszy, które można dodać.";
const char *const kNoName = "Żadna kolumna nie jest przypisana do pola „Nazwa”.";
const char *const kMarked = "Zaznaczone komórki nie zostaną zapisane; ich wiersze są pomijane. Przyczyna w podpowiedzi.";
// Upper limit on the rows read for the preview. The import itself is not bound by it, so marks in
// the preview speak only for the start of the file.
constexpr int kPreviewRows = 20;
constexpr int kDetailLines = 15;

import::Field fieldOfCombo(const QComboBox *combo){
    // Reads the number stored as item data when reloadHead filled the combo, not the item's text
    // or position. With nothing selected the data is invalid and toInt gives 0, so the result is
    // the field whose value is 0.
    return static_cast<import::Field>(combo->currentData().toInt());
} // namespace

} // namespace

// Builds the widgets and their connections only; both tables stay empty until openFile is called.
// beforeImport may be an empty function, in which case the import goes ahead without asking it.
TImportForm::TImportForm(QWidget *parent, std::function<bool()> beforeImport)
    : QDialog(parent), m_beforeImport(std::move(beforeImport))
{
    setObjectName(QStringLiteral("TImportForm"));
    setWindowTitle(QString::fromUtf8(kTitle));
    auto *layout = new QVBoxLayout(this);

    auto *form = new QFormLayout;
    auto *fileRow = new QHBoxLayout;
    EditPlik = new QLineEdit(this);
    EditPlik->setObjectName(QStringLiteral("EditPlik"));
    // Read-only, so the path changes only through openFile and stays in step with the detected
    // options and the rows read from that file.
    EditPlik->setReadOnly(true);
    auto *chooseFile = new QPushButton(QStringLiteral("&Wybierz plik…"), this);
    chooseFile->setObjectName(QStringLiteral("ButtonWybierz"));
    fileRow->addWidget(EditPlik, 1);
    fileRow->addWidget(chooseFile);
    form->addRow(QStringLiteral("Plik:"), fileRow);

    auto *optionsRow = new QHBoxLayout;
    ComboKodowanie = new QComboBox(this);
    ComboKodowanie->setObjectName(QStringLiteral("ComboKodowanie"));
    // The enum value travels as item data: openFile finds the entry by it and optionsChanged casts
    // it back, so the entries can be reordered freely.
    ComboKodowanie->addItem(import::encodingLabel(import::Encoding::Utf8), int(import::Encoding::Utf8));
    ComboKodowanie->addItem(import::encodingLabel(import::Encoding::Windows1250), int(import::Encoding::Windows1250));
    ComboSeparator = new QComboBox(this);
    ComboSeparator->setObjectName(QStringLiteral("ComboSeparator"));
    // The data is a one-character string, because openFile searches with QString(separator) and
    // optionsChanged takes its first character.
    ComboSeparator->addItem(QStringLiteral("średnik ;"), QStringLiteral(";"));
    ComboSeparator->addItem(QStringLiteral("przecinek ,"), QStringLiteral(","));
    ComboSeparator->addItem(QStringLiteral("tabulator"), QStringLiteral("\t"));
    ComboArkusz = new QComboBox(this);
    ComboArkusz->setObjectName(QStringLiteral("ComboArkusz"));
    auto *encodingLabel = new QLabel(QStringLiteral("&Kodowanie:"), this);
    encodingLabel->setBuddy(ComboKodowanie);
    auto *separatorLabel = new QLabel(QStringLiteral("&Separator:"), this);
    separatorLabel->setBuddy(ComboSeparator);
    auto *sheetLabel = new QLabel(QStringLiteral("&Arkusz:"), this);
    sheetLabel->setBuddy(ComboArkusz);
    optionsRow->addWidget(encodingLabel);
    optionsRow->addWidget(ComboKodowanie);
    optionsRow->addWidget(separatorLabel);
    optionsRow->addWidget(ComboSeparator);
    optionsRow->addWidget(sheetLabel);
    optionsRow->addWidget(ComboArkusz, 1);
    form->addRow(optionsRow);
    layout->addLayout(form);

    auto *mappingLabel = new QLabel(QStringLiteral("Kolumny pliku i &pola przedmiotu:"), this);
    layout->addWidget(mappingLabel);
    TableMapowanie = new QTableWidget(0, 3, this);
    TableMapowanie->setObjectName(QStringLiteral("TableMapowanie"));
    TableMapowanie->setHorizontalHeaderLabels(
        {QStringLiteral("Kolumna w pliku"), QStringLiteral("Pole"), QStringLiteral("Pierwsza wartość")});
    TableMapowanie->horizontalHeader()->setStretchLastSection(true);
    TableMapowanie->verticalHeader()->setVisible(false);
    TableMapowanie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mappingLabel->setBuddy(TableMapowanie);
    layout->addWidget(TableMapowanie, 1);

    auto *previewLabel = new QLabel(QStringLiteral("Podgląd (pierwsze wiersze tak, jak zostaną zapisane). ")
                                        + QString::fromUtf8(kMarked),
                                    this);
    previewLabel->setWordWrap(true);
    layout->addWidget(previewLabel);
    TablePodglad = new QTableWidget(this);
    TablePodglad->setObjectName(QStringLiteral("TablePodglad"));
    TablePodglad->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(TablePodglad, 1);

    auto *photoRow = new QHBoxLayout;
    // Unlike the file path this can be typed by hand; settings() takes whatever text is there when
    // it is called.
    EditZdjecia = new QLineEdit(this);
    EditZdjecia->setObjectName(QStringLiteral("EditZdjecia"));
    auto *choosePhotos = new QPushButton(QStringLiteral("&Folder ze zdjęciami…"), this);
    choosePhotos->setObjectName(QStringLiteral("ButtonZdjecia"));
    photoRow->addWidget(new QLabel(QStringLiteral("Zdjęcia:"), this));
    photoRow->addWidget(EditZdjecia, 1);
    photoRow->addWidget(choosePhotos);
    layout->addLayout(photoRow);

    CheckDuplikaty = new QCheckBox(QStringLiteral("Dodaj także &duplikaty (wiersze, które już są w bazie lub w pliku)"),
                                   this);
    CheckDuplikaty->setObjectName(QStringLiteral("CheckDuplikaty"));
    layout->addWidget(CheckDuplikaty);

    auto *buttons = new QDialogButtonBox(this);
    ButtonImportuj = buttons->addButton(QStringLiteral("&Importuj"), QDialogButtonBox::AcceptRole);
    ButtonImportuj->setObjectName(QStringLiteral("ButtonImportuj"));
    // Stays off until fillPreview finds a column assigned to Nazwa.
    ButtonImportuj->setEnabled(false);
    QPushButton *close = buttons->addButton(QStringLiteral("&Zamknij"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ButtonZamknij"));
    layout->addWidget(buttons);

    connect(chooseFile, &QPushButton::clicked, this, [this] { nalu::guarded(this, [this] { ButtonWybierzClick(); }); });
    connect(choosePhotos, &QPushButton::clicked, this, [this] { ButtonZdjeciaClick(); });
    connect(ButtonImportuj, &QPushButton::clicked, this,
            [this] { nalu::guarded(this, [this] { ButtonImportujClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    for (QComboBox *combo : {ComboKodowanie, ComboSeparator, ComboArkusz})
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
            // openFile sets these combos itself, and each change would emit this signal. The flag
            // keeps optionsChanged from running halfway through, when it would copy combos not yet
            // set over the freshly detected options.
            if (!m_loading)
                nalu::guarded(this, [this] { optionsChanged(); });
        });
    resize(900, 640);
}

void TImportForm::ButtonWybierzClick()
{
    const QString path = QFileDialog::getOpenFileName(this, QString::fromUtf8(kTitle), nalu::documentsFolder(),
                                                      QString::fromUtf8(kFileFilter));
    if (!path.isEmpty())
        openFile(path);
}

void TImportForm::ButtonZdjeciaClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder ze zdjęciami"),
                                                             EditZdjecia->text());
    if (!folder.isEmpty())
        setPhotoFolder(folder);
}

void TImportForm::setPhotoFolder(const QString &folder)
{
    EditZdjecia->setText(folder);
}

// Starts over for a new file: detected options replace the old ones, the combos are made to show
// them, and the head is read once at the end. Encoding and separator can be changed only for CSV,
// the sheet only for the other formats.
void TImportForm::openFile(const QString &path)
{
    EditPlik->setText(path);
    m_options = import::detect(path);
    m_loading = true;
    const bool csv = m_options.format == import::Format::Csv;
    ComboKodowanie->setEnabled(csv);
    ComboSeparator->setEnabled(csv);
    ComboKodowanie->setCurrentIndex(ComboKodowanie->findData(int(m_options.encoding)));
    ComboSeparator->setCurrentIndex(ComboSeparator->findData(QString(m_options.separator)));
    ComboArkusz->clear();
    ComboArkusz->addItems(import::sheetNames(path, m_options.format));
    ComboArkusz->setEnabled(!csv);
    m_loading = false;
    reloadHead();
}

void TImportForm::optionsChanged()
{
    if (EditPlik->text().isEmpty())
        return;
    // All three options are taken from the combos whichever one changed.
    m_options.encoding = static_cast<import::Encoding>(ComboKodowanie->currentData().toInt());
    const QString separator = ComboSeparator->currentData().toString();
    // currentData is empty when no entry is selected, which happens if the separator was not in
    // the list; front() on an empty string is not allowed, so the semicolon stands in.
    m_options.separator = separator.isEmpty() ? QLatin1Char(';') : separator.front();
    // The combo is empty for CSV and its index is then -1; qMax turns that into sheet 0.
    m_options.sheet = qMax(0, ComboArkusz->currentIndex());
    reloadHead();
}

// Rebuilds the field table and the preview from the current path and options. Fields the user
// picked by hand are lost, since another separator or sheet can give different columns, and the
// assignment is worked out again from the headers.
void TImportForm::reloadHead()
{
    // Cleared before reading: if readHead throws, the dialog shows no columns of the earlier file
    // and the import button stays off. Removing the rows also deletes their combos.
    TableMapowanie->setRowCount(0);
    TablePodglad->clear();
    ButtonImportuj->setEnabled(false);
    m_head = import::readHead(EditPlik->text(), m_options, kPreviewRows);
    const QVector<import::Field> fields = import::mapHeaders(m_head.headers);
    TableMapowanie->setRowCount(int(m_head.headers.size()));
    for (int c = 0; c < m_head.headers.size(); ++c) {
        TableMapowanie->setItem(c, 0, new QTableWidgetItem(m_head.headers.at(c)));
        auto *combo = new QComboBox(TableMapowanie);
        combo->setObjectName(QStringLiteral("ComboPole%1").arg(c));
        for (int f = 0; f < import::kFieldCount; ++f)
            combo->addItem(import::fieldLabel(static_cast<import::Field>(f)), f);
        // Selected before the signal is connected, so filling the table does not redraw the
        // preview once per column while later rows still have no combo. value(c) gives the field
        // numbered 0 if there are fewer fields than headers.
        combo->setCurrentIndex(combo->findData(int(fields.value(c))));
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { fillPreview(); });
        TableMapowanie->setCellWidget(c, 1, combo);
        // A first row shorter than the headers gives an empty sample, as does a file with no rows.
        const QString sample = m_head.rows.isEmpty() ? QString() : m_head.rows.first().value(c);
        TableMapowanie->setItem(c, 2, new QTableWidgetItem(sample));
    }
    TableMapowanie->resizeColumnsToContents();
    fillPreview();
}

import::Settings TImportForm::settings() const {
    import::Settings s;
s.path = EditPlik->text();
s.source = m_options;
// Table row r stands for file column r, so mapping keeps one entry per column in the file's order.
// Unused columns must stay in it as Skip, or the later ones would shift to the wrong cells.
for (int r = 0; r < TableMapowanie->rowCount(); ++r) {
    const auto *combo = qobject_cast<const QComboBox *>(TableMapowanie->cellWidget(r, 1));
    s.mapping << (combo ? fieldOfCombo(combo) : import::Field::Skip);
}
s.photoRoot = EditZdjecia->text();
s.importDuplicates = CheckDuplikaty->isChecked();
return s;
}

// Redraws the preview from the rows already in m_head, without reading the file. Each row is
// checked against the current mapping, so picking another field updates the marks at once.
void TImportForm::fillPreview()
{
    const import::Settings s = settings();
    QVector<int> shown; // file columns in the preview, in the file's order
    QStringList labels;
    for (int c = 0; c < s.mapping.size(); ++c) {
        if (s.mapping.at(c) != import::Field::Skip) {
            shown << c;
            labels << import::fieldLabel(s.mapping.at(c));
        }
    }
    TablePodglad->clear();
    // One extra column at the front holds the row's line number in the file, so the cell of
    // shown.at(i) lies in column i + 1.
    TablePodglad->setColumnCount(int(shown.size()) + 1);
    TablePodglad->setHorizontalHeaderLabels(QStringList{QStringLiteral("Wiersz")} + labels);
    TablePodglad->setRowCount(int(m_head.rows.size()));
    for (int r = 0; r < m_head.rows.size(); ++r) {
        const QStringList &cells = m_head.rows.at(r);
        const import::CheckedRow row = import::checkRow(cells, s.mapping, m_head.lines.value(r));
        auto *lineItem = new QTableWidgetItem(QString::number(row.line));
        TablePodglad->setItem(r, 0, lineItem);
        for (int i = 0; i < shown.size(); ++i) {
            auto *item = new QTableWidgetItem(cells.value(shown.at(i)).trimmed());
            TablePodglad->setItem(r, i + 1, item);
        }
        for (const import::CellMark &mark : row.marks) {
            // Turns a file column into a preview column. With file columns 1 and 3 shown, a mark
            // on column 3 is found at position 1 and lands in preview column 2. A negative column,
            // or one that is skipped, has no cell of its own, so its mark goes to the line number
            // in column 0.
            const int at = mark.column < 0 ? -1 : int(shown.indexOf(mark.column));
            QTableWidgetItem *item = TablePodglad->item(r, at < 0 ? 0 : at + 1);
            item->setBackground(QColor(255, 200, 200));
            // Several marks can fall on the same cell, above all on the line number; the tooltip
            // gathers their reasons one per line, while the user data keeps just the last.
            item->setToolTip(item->toolTip().isEmpty() ? mark.reason : item->toolTip() + QLatin1Char('\n') + mark.reason);
            item->setData(Qt::UserRole, mark.reason);
        }
    }
    TablePodglad->resizeColumnsToContents();
    // Marked cells do not block the import; only a missing Nazwa column does, and the tooltip then
    // says why.
    ButtonImportuj->setEnabled(s.mapping.contains(import::Field::Nazwa));
    ButtonImportuj->setToolTip(ButtonImportuj->isEnabled() ? QString() : QString::fromUtf8(kNoName));
}

import::Report TImportForm::withProgress(const QString &label,
                                         const std::function<import::Report(const import::Control &)> &work){
    // Shared by the two threads, hence atomic: the window sets cancel and reads permille, the
    // worker does the reverse. They live on this stack frame, which the event loop below holds
    // until the worker has finished.
    std::atomic<bool> cancel{false};
std::atomic<int> permille{0};
import::Control control;
control.cancel = &cancel;
// Scales the fraction to the dialog's range of 0 to 1000, after clamping it: 0.4567 becomes 456,
// and 1.2 becomes 1000.
control.progress = [&permille](double f) { permille = int(qBound(0.0, f, 1.0) * 1000); };

QProgressDialog dialog(label, QStringLiteral("Anuluj"), 0, 1000, this);
dialog.setObjectName(QStringLiteral("ImportProgress"));
dialog.setWindowTitle(QString::fromUtf8(kTitle));
dialog.setWindowModality(Qt::WindowModal);
// Without these two the dialog would reset and hide itself on reaching 1000, even though the
// worker may still be busy.
dialog.setAutoClose(false);
dialog.setAutoReset(false);
dialog.setMinimumDuration(300);
dialog.setValue(0);

// The worker's outcome: its report, or the text of its error.
struct Outcome {
    import::Report report;
    QString error;
};
QFutureWatcher<Outcome> watcher;
QEventLoop loop;
// Connected before setFuture, so the end of even a very short job is not missed.
connect(&watcher, &QFutureWatcher<Outcome>::finished, &loop, &QEventLoop::quit);
QTimer tick;
// The worker must not touch widgets, so a timer on this thread polls every 50 ms and carries
// values both ways. Cancelling only raises the flag; the loop goes on until the work function
// returns.
connect(&tick, &QTimer::timeout, &dialog, [&] {
    if (dialog.wasCanceled())
        cancel = true;
    dialog.setValue(permille.load());
});
tick.start(50);
// Exceptions are caught here and carried as text, since QtConcurrent would not pass these types
// through to result() unchanged. Capturing work and control by reference is possible because this
// function outlasts the job.
watcher.setFuture(QtConcurrent::run([&work, &control] {
    Outcome outcome;
    try {
        outcome.report = work(control);
    } catch (const nalu::Error &e) {
        outcome.error = e.message();
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}));
loop.exec();
tick.stop();
dialog.close();
const Outcome outcome = watcher.result();
// Tests for null, not empty, so an error whose text is an empty string is still thrown. The throw
// happens on the window's thread, where the button's guarded call surrounds it.
if (!outcome.error.isNull())
    throw nalu::Error(outcome.error);
return outcome.report;
}

// Goes through the file twice: analyse gives the counts for the question, and run does the import
// after a yes. Returning early at any step before run leaves m_report as it was.
void TImportForm::ButtonImportujClick()
{
    // The main window's own unsaved typing is settled before the rows go in.
    if (m_beforeImport && !m_beforeImport())
        return;
    db::requireWritable();
    // Taken once and copied into both jobs, so the import uses exactly the settings that were
    // checked and confirmed, and the worker never reads the widgets.
    const import::Settings s = settings();
    const import::Report planned = withProgress(QString::fromUtf8(kChecking), [s](const import::Control &c) { return import::analyse(s, c); });
    if (planned.cancelled)
        return;
    if (planned.items == 0) {
        nalu::showPlain(this, QString::fromUtf8(kNothing) + QStringLiteral("\n\n") + import::summaryText(planned) + QStringLiteral("\n") + import::detailsText(planned, kDetailLines));
        return;
    }
    QString question = import::summaryText(planned);
    const QString details = import::detailsText(planned, kDetailLines);
    if (!details.isEmpty())
        question += QStringLiteral("\n\n") + details;
    if (!nalu::askYesNo(this, QString::fromUtf8(kTitle), question))
        return;
    const import::Report done = withProgress(QString::fromUtf8(kImporting), [s](const import::Control &c) { return import::run(s, c); });
    // Also set for a cancelled import or one that added nothing, so the report is shown in those
    // cases too; only the imported signal is held back. If run throws, the earlier report text
    // stays.
    m_report = import::reportText(done, s.path);
    if (!done.cancelled && done.items > 0)
        emit imported();
    showReport();
}

void TImportForm::showReport()
{
    QDialog box(this);
    box.setObjectName(QStringLiteral("ImportReport"));
    box.setWindowTitle(QStringLiteral("Raport importu"));
    auto *layout = new QVBoxLayout(&box);
    auto *text = new QPlainTextEdit(m_report, &box);
    text->setObjectName(QStringLiteral("MemoRaport"));
    text->setReadOnly(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(&box);
    QPushButton *save = buttons->addButton(QStringLiteral("&Zapisz raport…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("ButtonZapiszRaport"));
    QPushButton *close = buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Saving leaves the report open, so it can be saved again elsewhere. Capturing box by
    // reference works because exec() below keeps it alive for as long as its buttons can be
    // clicked.
    connect(save, &QPushButton::clicked, &box, [this, &box] {
        const QString target = QFileDialog::getSaveFileName(&box, QStringLiteral("Zapisz raport"),
                                                            QStringLiteral("raport-importu.txt"),
                                                            QStringLiteral("Tekst (*.txt)"));
        if (!target.isEmpty())
            nalu::guarded(&box, [&] { import::saveReport(target, m_report); });
    });
    connect(close, &QPushButton::clicked, &box, &QDialog::reject);
    box.resize(640, 420);
    box.exec();
}

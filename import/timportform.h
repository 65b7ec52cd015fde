#pragma once

#include "import/importrun.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Import z arkusza": the file, its encoding and separator (CSV) or sheet,
// the mapping of its columns to fields with a preview that marks what cannot
// be stored, the photo folder, then the question, the run with its progress
// and the report.
class TImportForm : public QDialog {
    Q_OBJECT
public:
    // beforeImport is asked before anything is stored (the main window's
    // unsaved-changes question); false stops the import.
    explicit TImportForm(QWidget *parent = nullptr, std::function<bool()> beforeImport = {});

    // Reads the file's start and maps its columns (what choosing it does).
    void openFile(const QString &path);
    void setPhotoFolder(const QString &folder);
    import::Settings settings() const;
    // The report of the last run, as shown and saved.
    const QString &lastReport() const { return m_report; }

signals:
    // Rows were stored: the main window reads its list again.
    void imported();

private:
    void ButtonWybierzClick();
    void ButtonZdjeciaClick();
    void ButtonImportujClick();
    void optionsChanged();
    void reloadHead();
    void fillPreview();
    // Runs work off the window's thread with a progress dialog and Anuluj.
    import::Report withProgress(const QString &label,
                                const std::function<import::Report(const import::Control &)> &work);
    void showReport();

    std::function<bool()> m_beforeImport;
    QLineEdit *EditPlik = nullptr;
    QComboBox *ComboKodowanie = nullptr;
    QComboBox *ComboSeparator = nullptr;
    QComboBox *ComboArkusz = nullptr;
    QTableWidget *TableMapowanie = nullptr;
    QTableWidget *TablePodglad = nullptr;
    QLineEdit *EditZdjecia = nullptr;
    QCheckBox *CheckDuplikaty = nullptr;
    QPushButton *ButtonImportuj = nullptr;
    import::SourceOptions m_options;
    import::Head m_head;
    QString m_report;
    bool m_loading = false;
};

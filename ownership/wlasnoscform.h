#pragma once

#include "storage/ownership.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QComboBox;
namespace nalu {
class DateField;
}
class MarkingPanel;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// "Własność i status": purchase, price, warranty, whether the item is still in
// the owner's hands, and its documents. The record is stored by "Zapisz";
// Escape, "Anuluj" and the close box ask first when a field differs from what
// was shown. The documents are added and removed at once, each with its file,
// as their buttons say.
class TWlasnoscForm final : public QDialog {
    Q_OBJECT
public:
    // Reads the item's record and documents (throws nalu::Error when they
    // cannot be read).
    TWlasnoscForm(qint64 itemId, const QString &itemName, QWidget *parent = nullptr);

    // What the fields hold, as "Zapisz" would store it; the price text is
    // read by saveClick's checks.
    db::ownership::Record fieldsRecord(std::optional<qint64> price) const;
    void showRecord(const db::ownership::Record &record);

    // Where "Dodaj" gets the file (an empty string: cancelled) and how
    // "Otwórz" hands a file to the system's viewer; replaced by tests.
    void setFileChooser(std::function<QString()> chooser);
    void setOpener(std::function<bool(const QUrl &)> opener);

    bool saved() const { return m_saved; }

    // With a field changed: "Zapisać zmiany?" Tak saves (and closes when
    // stored), Nie closes, Anuluj stays.
    void reject() override;

    void saveClick();
    void addDocumentClick();
    void openDocumentClick();
    void removeDocumentClick();

private:
    void fillDocuments(qint64 selectId = 0);
    const db::ownership::Document *selectedDocument() const;
    nalu::DateField *dateField(const char *name);
    // What the fields show, to tell whether the user changed one.
    QStringList fieldTexts() const;
    // Refuses a date that cannot be read, or a date in the future where one
    // cannot be; false after the message.
    bool checkDate(nalu::DateField *field, const QString &label, bool notAfterToday);

    qint64 m_itemId;
    bool m_saved = false;
    QStringList m_shownTexts;
    QVector<db::ownership::Document> m_documents;
    std::function<QString()> m_fileChooser;
    std::function<bool(const QUrl &)> m_opener;

    nalu::DateField *DataZakupu = nullptr;
    QLineEdit *Cena = nullptr;
    QLineEdit *Sklep = nullptr;
    nalu::DateField *GwarancjaDo = nullptr;
    QComboBox *Status = nullptr;
    nalu::DateField *DataZdarzenia = nullptr;
    QLineEdit *NumerSprawy = nullptr;
    QPlainTextEdit *Uwagi = nullptr;
    QListWidget *Dokumenty = nullptr;
    QPushButton *Zapisz = nullptr;
    MarkingPanel *m_marking = nullptr;
};

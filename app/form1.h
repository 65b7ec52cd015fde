#pragma once

#include "items/unsavedchanges.h"
#include "storage/searchindex.h"

#include <QMainWindow>
#include <QSet>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class DataGrid;
class ImageView;
class ItemForm;
class ItemListModel;
class PhotoStrip;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class StatusLine;
class ToggleSwitch;
struct CurrentItem;
struct ItemFields;
namespace nalu {
class InstanceLock;
}
namespace backup {
class BackupStatus;
}

// The main window: the item list on the left, the current item's details in the
// middle, its photos on the right. Owns the two database connections; closing it
// ends the program.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Prepares the data folder, the placeholder picture and the database, opens
    // the list. Returns false when the program must end without showing its
    // window: the database could not be created, the data folder cannot be
    // made, or another copy of the program runs on the same data (each said in
    // a message box, except the first). Any other failure is shown to the user
    // and the window opens in the state the failed step left.
    bool FormCreate();

    // The current item of the list, if any.
    std::optional<CurrentItem> currentItem() const;

    // Reruns the statement in force (used after every write to the items).
    void reopenList();
    // Runs the statement in force again and puts the cursor on its last row.
    void reopenListAtLast();

    ItemListModel *listModel() const { return m_list; }
    DataGrid *grid() const { return RxDBGrid1; }
    PhotoStrip *photoStrip() const { return m_strip; }

    // Handlers, named after their controls.
    void Edit1Change();
    void DataSource1DataChange();
    void ECSwitch1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void MenuItemDodajClick();
    void MenuItemUsunClick();
    void MenuItem3Click();
    void MenuItem4Click();
    void MenuItem5Click();
    void MenuItem10Click();
    void Image1Click();
    void actionItemCardTriggered();
    void actionOwnershipTriggered();

    // The commands of the menu "Dane", after their file has been chosen.
    void backupTo(const QString &archivePath);
    void restoreFrom(const QString &archivePath);
    void exportCsvTo(const QString &csvPath);
    void importFromSheet();

    // The question asked before typed changes would be lost.
    static QString saveChangesQuestion(const QString &nazwa);
    // The question "Usuń" asks, naming what goes with the item.
    static QString deleteQuestion(const QString &nazwa);

    // Every command that acts on the shown item or on all the data calls this
    // first: when a field of the item differs from what is stored, asks
    // saveChangesQuestion (Tak / Nie / Anuluj). Tak saves (with the checks of
    // a save; the list then shows the stored texts), Nie puts the stored texts
    // back. Returns whether the command may go on; it then acts on what is
    // stored. False after Anuluj or a refused or failed save: the typed texts
    // and the editing stay.
    bool settleUnsavedChanges();

    // A keystroke in the search box shows the new list first: the details
    // panel, the photos and the last copy's date follow right after the
    // list's paint. True while they still wait; anything that needs them
    // (a command, a click, a key) has them shown first.
    bool detailsPending() const { return m_pending != 0; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFrame();
    void buildListPanel(QGroupBox *box);
    void buildDetailsPanel(QGroupBox *box);
    void showCurrentRow();
    // What waits for the list's paint after a keystroke in the search box.
    enum Pending {
        PendingDetails = 1,
        PendingBackupStatus = 2
    };
    void afterListPaint(int what);
    // Shows at once whatever still waits for the list's paint.
    void showPending();
    void setEditing(bool on);
    void buildDataMenu(QMenuBar *menuBar);
    QList<qint64> listedIds() const;
    // Around a restore: let go of every file of the data folder, then open
    // the new data and show it.
    void releaseData();
    void listenForSecondStart();
    void reopenData();
    // With editing on, a field differs from what the item showed when it came.
    bool hasUnsavedChanges() const;
    // A field differs from what the item showed when it came, editing on or not.
    bool fieldsDiffer() const;
    // Asks whether to save them before they would be lost; true when the user
    // may go on (saved or discarded), false when the command must not happen.
    // Leaves the list as it was: the caller shows what was saved.
    bool askToSaveChanges();
    // Puts the grid's cursor and highlight back on the shown item.
    void moveBackToShown();
    void rememberShown(const std::optional<CurrentItem> &item);
    void updateStatus();
    // The count of listed items and the filter mark in the status bar.
    void updateCount();
    // The last copy's date in the status bar, and the reminder when one is due.
    void refreshBackupStatus();
    // Rereads which items are not in the owner's hands, for the grid's marks.
    void readStatusMarks();
    // Tells the user why the item just stored is not on the list.
    void explainIfHidden(qint64 id, const QString &nazwa);

    std::unique_ptr<nalu::InstanceLock> m_instanceLock;
    ItemListModel *m_list = nullptr;
    DataGrid *RxDBGrid1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    ToggleSwitch *ECSwitch1 = nullptr;
    std::unique_ptr<ItemForm> m_form; // Memo1, Memo2, Edit2 .. Edit11, ComboBox1
    QComboBox *ComboBox1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    ImageView *Image1 = nullptr;
    PhotoStrip *m_strip = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *m_itemCard = nullptr;
    QAction *m_ownership = nullptr;
    QAction *m_claim = nullptr;
    QAction *m_labels = nullptr;
    QList<qint64> selectedItemIds() const;
    StatusLine *m_statusLine = nullptr;
    QSet<qint64> m_notInHands;    // ids whose rows the grid marks
    db::ChangeStamp m_marksStamp; // the database as m_notInHands was read from it
    QLabel *m_countLabel = nullptr;
    QLabel *m_filterLabel = nullptr;
    backup::BackupStatus *m_backupStatus = nullptr; // LabelOstatniaKopia and the reminder
    QAction *m_backupAction = nullptr;

    // The item the details panel shows, and its fields as shown then.
    items::UnsavedChanges m_unsaved;
    db::ChangeStamp m_shownStamp; // the database as the panel and the photos were read from it
    QString m_searchInForce;      // the search box's text the list follows
    bool m_movingBack = false;    // the cursor is being put back on the shown item
    bool m_asking = false;
    bool m_typing = false;           // the list is being reopened for a keystroke in the search box
    int m_pending = 0;               // Pending flags
    bool m_afterPaintQueued = false; // a run after the grid's next paint is queued
};

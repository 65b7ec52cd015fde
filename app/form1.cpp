#include "app/form1.h"
#include "app/afterpaint.h"
#include "app/startup.h"
#include "about/links.h"
#include "about/opro.h"
#include "core/error.h"
#include "ui/fieldguard.h"
#include "ui/guard.h"
#include "core/instancelock.h"
#include "ui/language.h"
#include "ui/openfile.h"
#include "core/paths.h"
#include "core/text.h"
#include "card/cardcommand.h"
#include "claim/zgloszenieform.h"
#include "labels/etykietyform.h"
#include "backup/backupcommands.h"
#include "backup/datamenu.h"
#include "import/timportform.h"
#include "backup/autobackupcommands.h"
#include "backup/kopiaform.h"
#include "items/dodajprzedmiot.h"
#include "items/itemform.h"
#include "items/itemlistmodel.h"
#include "items/itemstore.h"
#include "items/unsavedchanges.h"
#include "kinds/rodzaje.h"
#include "ownership/documentstore.h"
#include "ownership/statusline.h"
#include "ownership/wlasnoscform.h"
#include "photos/photofolder.h"
#include "photos/photostrip.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "storage/searchindex.h"
#include "value/wartoscform.h"
#include "kinds/kindbox.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QAbstractProxyModel>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr int kClientWidth = 1332;
constexpr int kClientHeight = 628;
constexpr int kStatusHeight = 18;
// Children of a group box are placed relative to its client area, below the caption.
constexpr int kBoxTop = 16;

const QString kNoCurrentRow = QStringLiteral("Brak zaznaczonego rekordu.");
const QString kDeleteQuestion = QStringLiteral("Skasować przedmiot „%1”?\n\nRazem z nim zostaną usunięte jego zdjęcia, "
                                               "dokumenty (paragony, faktury, karty gwarancyjne) i zapis "
                                               "„Własność i status”.");

const ItemFormLayout kDetailsLayout = {
    QRect(56, 48, 328, 40),
    QRect(56, 104, 328, 64),
    QRect(56, 244, 250, 28),
    8,
    {{
        {"Marka", QRect(56, 176, 113, 28), 8},
        {"Model", QRect(232, 176, 120, 28), 192},
        {"Rozmiar", QRect(56, 210, 113, 28), 8},
        {"Kolor", QRect(232, 210, 120, 28), 192},
        {"SN", QRect(56, 278, 250, 28), 8},
        {"Imei 1", QRect(56, 312, 250, 28), 8},
        {"Imei 2", QRect(56, 346, 250, 28), 8},
        // Two MAC fields a row, each wide enough for a whole address and its mark.
        {"MAC", QRect(56, 380, 162, 28), 8},
        {nullptr, QRect(222, 380, 162, 28), 0},
        {nullptr, QRect(56, 414, 162, 28), 0},
    }},
};

void place(QWidget *w, int x, int y, int width, int height)
{
    placeInBox(w, QRect(x, y, width, height));
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vozi Zovere – Nalu"));
    nalu::enterPressesButtons();
    nalu::guardComboWheels();
    m_list = new ItemListModel(this);
    m_list->setObjectName(QStringLiteral("ZQuery1"));
    // The list of every item is what FormCreate opens; reading it takes longer
    // than building the window, so it starts now, beside it.
    m_list->prefetchAll(nalu::databasePath());
    buildFrame();
}

TForm1::~TForm1()
{
    m_pending = 0;
    qApp->removeEventFilter(this);
    // The widgets bound to the list go first, then the connections close.
    delete centralWidget();
    db::removeConnections();
}

void TForm1::buildFrame()
{
    auto *menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(menuBar);
    QMenu *opcje = menuBar->addMenu(QStringLiteral("&Opcje"));
    opcje->setObjectName(QStringLiteral("MenuItem1"));
    QAction *kinds = opcje->addAction(QStringLiteral("Rodzaje sprzętu"));
    kinds->setObjectName(QStringLiteral("MenuItem10"));
    connect(kinds, &QAction::triggered, this, [this] { MenuItem10Click(); });
    QAction *autoBackup = opcje->addAction(QStringLiteral("Kopie automatyczne…"));
    autoBackup->setObjectName(QStringLiteral("actionAutoBackup"));
    connect(autoBackup, &QAction::triggered, this,
            [this] { nalu::guarded(this, [this] { backup::editAutoBackup(this, nalu::dataDir()); }); });
    opcje->addSeparator();
    QAction *quit = opcje->addAction(QStringLiteral("Zakończ"));
    quit->setObjectName(QStringLiteral("MenuItem5"));
    connect(quit, &QAction::triggered, this, [this] { MenuItem5Click(); });
    QMenu *przedmiot = menuBar->addMenu(QStringLiteral("P&rzedmiot"));
    przedmiot->setObjectName(QStringLiteral("menuPrzedmiot"));
    m_itemCard = przedmiot->addAction(QStringLiteral("Karta przedmiotu (PDF)…"));
    m_itemCard->setObjectName(QStringLiteral("actionItemCard"));
    m_itemCard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(m_itemCard, &QAction::triggered, this, [this] { actionItemCardTriggered(); });
    m_ownership = przedmiot->addAction(QStringLiteral("Własność i status…"));
    m_ownership->setObjectName(QStringLiteral("actionOwnership"));
    connect(m_ownership, &QAction::triggered, this, [this] { actionOwnershipTriggered(); });
    m_claim = przedmiot->addAction(QStringLiteral("Zgłoszenie kradzieży lub szkody…"));
    m_claim->setObjectName(QStringLiteral("actionClaim"));
    connect(m_claim, &QAction::triggered, this, [this] {
        bool go = false;
        nalu::guarded(this, [&] { go = settleUnsavedChanges(); });
        if (!go)
            return;
        claim::runClaimCommand(this, selectedItemIds());
        // The claim may have set the items' status.
        nalu::guarded(this, [this] {
            readStatusMarks();
            if (m_unsaved.id() > 0)
                m_statusLine->showRecord(db::ownership::read(m_unsaved.id()));
        });
    });
    buildDataMenu(menuBar);
    QMenu *pomoc = menuBar->addMenu(QStringLiteral("&Pomoc"));
    pomoc->setObjectName(QStringLiteral("MenuItem2"));
    QAction *manual = pomoc->addAction(QStringLiteral("Instrukcja"));
    manual->setObjectName(QStringLiteral("MenuItem3"));
    connect(manual, &QAction::triggered, this, [this] { MenuItem3Click(); });
    QAction *about = pomoc->addAction(QStringLiteral("O programie"));
    about->setObjectName(QStringLiteral("MenuItem4"));
    connect(about, &QAction::triggered, this, [this] { MenuItem4Click(); });
    m_labels = przedmiot->addAction(QStringLiteral("Etykiety…"));
    m_labels->setObjectName(QStringLiteral("actionLabels"));
    connect(m_labels, &QAction::triggered, this, [this] { labels::runLabelsCommand(this, selectedItemIds()); });
    // Last in "Przedmiot", after the commands on one item: this one is about all of them.
    QAction *valueSummary = przedmiot->addAction(QStringLiteral("Wartość mienia…"));
    valueSummary->setObjectName(QStringLiteral("actionValueSummary"));
    connect(valueSummary, &QAction::triggered, this, [this] { value::runValueSummaryCommand(this); });

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    client->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(client);

    auto *box1 = new QGroupBox(QStringLiteral("Lista przedmiotów"), client);
    box1->setObjectName(QStringLiteral("GroupBox1"));
    box1->setGeometry(8, 8, 376, 568);
    buildListPanel(box1);

    auto *box3 = new QGroupBox(QStringLiteral("Informacje szczegółowe"), client);
    box3->setObjectName(QStringLiteral("GroupBox3"));
    box3->setGeometry(384, 8, 392, 568);
    buildDetailsPanel(box3);

    auto *panel1 = new QFrame(client);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameShape(QFrame::NoFrame);
    panel1->setGeometry(784, 8, 536, 80);
    Image1 = new ImageView(panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(144, 0, 232, 76);
    Image1->setImage(QImage(QStringLiteral(":/images/logo_small.png")));
    Image1->setToolTip(QString::fromUtf8(NALU_WEBSITE_ADDRESS));
    connect(Image1, &ImageView::clicked, this, [this] { Image1Click(); });

    m_strip = new PhotoStrip(client);
    m_strip->setGeometry(776, 88, 547, 488);
    m_strip->setCurrentItemSource([this] { return currentItem(); });

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setFixedHeight(kStatusHeight);
    status->setSizeGripEnabled(false);
    setStatusBar(status);
    // Permanent, so that a passing message never hides how many items are
    // listed or that a filter keeps some of them out.
    m_filterLabel = new QLabel(QStringLiteral("Filtr włączony (Ctrl+T)"), status);
    m_filterLabel->setObjectName(QStringLiteral("StatusFilter"));
    m_filterLabel->setVisible(false);
    status->addPermanentWidget(m_filterLabel);
    m_countLabel = new QLabel(status);
    m_countLabel->setObjectName(QStringLiteral("StatusCount"));
    status->addPermanentWidget(m_countLabel);
    m_backupStatus = new backup::BackupStatus(status, [this] {
        if (m_backupAction && m_backupAction->isEnabled())
            m_backupAction->trigger();
    });
    status->addPermanentWidget(m_backupStatus);
    connect(m_strip, &PhotoStrip::photoNotice, status, [status](const QString &text) {
        status->showMessage(text);
    });

    // A fixed client area of 1332 x 628 below the menu bar.
    setFixedSize(kClientWidth, menuBar->sizeHint().height() + kClientHeight);
}

void TForm1::buildListPanel(QGroupBox *box)
{
    RxDBGrid1 = new DataGrid(box);
    RxDBGrid1->setObjectName(QStringLiteral("RxDBGrid1"));
    RxDBGrid1->setReadOnly(true);
    RxDBGrid1->setSourceModel(m_list);
    RxDBGrid1->setGeometry(8, kBoxTop + 2, 360, 456);
    RxDBGrid1->setColumnWidth(ItemListModel::IdColumn, 40);
    RxDBGrid1->setColumnWidth(ItemListModel::NazwaColumn, 290);
    connect(RxDBGrid1, &DataGrid::currentSourceRowChanged, this, [this] {
        nalu::guarded(this, [this] { DataSource1DataChange(); });
    });
    connect(RxDBGrid1, &DataGrid::filterChanged, this, [this] { updateStatus(); });
    // One read of the marked ids per reopening of the list; painting a row
    // only looks its id up.
    RxDBGrid1->setRowColour([this](int row) {
        return !m_notInHands.isEmpty() && row < m_list->rowCount() && m_notInHands.contains(m_list->idAt(row))
            ? QColor(0xc0, 0, 0)
            : QColor();
    });
    connect(m_list, &QAbstractItemModel::modelReset, this, [this] { readStatusMarks(); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    QAction *add = PopupMenu2->addAction(QStringLiteral("Dodaj"));
    add->setObjectName(QStringLiteral("MenuItemDodaj"));
    connect(add, &QAction::triggered, this, [this] { MenuItemDodajClick(); });
    QAction *del = PopupMenu2->addAction(QStringLiteral("Usuń"));
    del->setObjectName(QStringLiteral("MenuItemUsun"));
    connect(del, &QAction::triggered, this, [this] { MenuItemUsunClick(); });
    PopupMenu2->addAction(m_itemCard);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("Separator2"));
    PopupMenu2->addAction(m_ownership);
    PopupMenu2->addAction(m_claim);
    PopupMenu2->addAction(m_labels);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(QStringLiteral("Zakończ"))->setObjectName(QStringLiteral("MenuItemZakoncz"));
    RxDBGrid1->setPopupMenu(PopupMenu2);

    Button1 = new QPushButton(QStringLiteral("➕ Dodaj"), box);
    Button1->setObjectName(QStringLiteral("Button1"));
    place(Button1, 8, 466, 88, 44);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    auto *label12 = new QLabel(QStringLiteral("🔍 Szukaj..."), box);
    label12->setObjectName(QStringLiteral("Label12"));
    place(label12, 102, 474, 70, 28);

    Edit1 = new QLineEdit(box);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setClearButtonEnabled(true);
    place(Edit1, 174, 474, 192, 28);
    label12->setBuddy(Edit1);
    nalu::makeOneLine(Edit1);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
}

void TForm1::buildDetailsPanel(QGroupBox *box)
{
    ECSwitch1 = new ToggleSwitch(QStringLiteral("Włącz edycję"), box);
    ECSwitch1->setObjectName(QStringLiteral("ECSwitch1"));
    place(ECSwitch1, 176, 8, 138, 28);
    connect(ECSwitch1, &ToggleSwitch::toggled, this, [this] { ECSwitch1Change(); });

    m_form = std::make_unique<ItemForm>(box, kDetailsLayout);
    ComboBox1 = m_form->kinds();
    m_statusLine = new StatusLine(box);
    place(m_statusLine, 8, 446, 376, 22);
    connect(m_statusLine, &StatusLine::doubleClicked, this, [this] { actionOwnershipTriggered(); });

    Button3 = new QPushButton(QStringLiteral("Zakończ bez zapisu"), box);
    Button3->setObjectName(QStringLiteral("Button3"));
    place(Button3, 64, 472, 129, 44);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    Button2 = new QPushButton(QStringLiteral("✔ Zapisz"), box);
    Button2->setObjectName(QStringLiteral("Button2"));
    place(Button2, 271, 472, 113, 44);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Tab order follows the form from top to bottom.
    QList<QWidget *> order = m_form->tabOrder();
    order.prepend(ECSwitch1);
    order << Button3 << Button2;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool TForm1::FormCreate()
{
    bool abandoned = false;
    bool readOnly = false;
    // A step that went wrong ends the command here: its text is shown by
    // guarded() (a step that stops the program says nothing more when it has
    // no text), and the window keeps the state the step left.
    const auto start = [&] {
        const QString dataDir = nalu::dataDir();
        const QString recovered = startup::finishInterruptedRestore(dataDir);
        if (!recovered.isEmpty())
            nalu::showPlain(this, recovered);
        startup::makeDataFolder(dataDir);
        startup::markStep("data folder");
        // Before anything else is touched: a second copy changes nothing.
        m_instanceLock = std::make_unique<nalu::InstanceLock>(nalu::lockPath());
        switch (startup::takeLock(*m_instanceLock, dataDir)) {
        case startup::LockOutcome::Taken:
            listenForSecondStart();
            break;
        case startup::LockOutcome::HeldByAnother: {
            abandoned = true;
            // This window is never shown: the message is centred on the screen.
            QMessageBox box(QMessageBox::NoIcon, nalu::appTitle(), nalu::alreadyRunningText(), QMessageBox::Ok);
            box.setObjectName(QStringLiteral("AlreadyRunningBox"));
            box.show();
            if (QScreen *screen = QGuiApplication::primaryScreen())
                box.move(screen->availableGeometry().center() - box.rect().center());
            box.exec();
            return;
        }
        case startup::LockOutcome::ReadOnly:
            readOnly = true;
            break;
        case startup::LockOutcome::Failed:
            abandoned = true;
            throw nalu::Error(startup::lockFailureText(*m_instanceLock));
        }
        startup::markStep("lock, second-start socket, read-only probe");

        Button3->setEnabled(false);
        Button2->setEnabled(false);

        try {
            startup::openData(dataDir, readOnly);
        } catch (const startup::Stop &) {
            throw;
        } catch (const nalu::Error &) {
            if (readOnly)
                setWindowTitle(windowTitle() + QStringLiteral(" – tylko do odczytu"));
            throw;
        }
        if (readOnly)
            setWindowTitle(windowTitle() + QStringLiteral(" – tylko do odczytu"));
        // Every item's folder is looked into for part files after the list
        // has been shown, on a thread.
        if (!readOnly)
            runAfterFirstPaint(RxDBGrid1->viewport(), [this] { clearPartFilesInBackground(this); });

        WypelnijCombo(ComboBox1);
        startup::markStep("kinds box");

        m_list->setSearchText(QString());
        m_list->reopen();
        startup::markStep("list read, statuses");
        // The items' search texts are read after the list is shown, on a
        // thread, so that the first search need not read them.
        runAfterFirstPaint(RxDBGrid1->viewport(), [this] { m_list->prefetchSearchTexts(nalu::databasePath()); });

        m_form->setReadOnly(true);

        Image1->setCursor(Qt::PointingHandCursor);
    };
    nalu::guarded(this, [&] {
        try {
            start();
        } catch (const startup::Stop &stop) {
            abandoned = true;
            if (!stop.message().isEmpty())
                throw;
        }
    });
    if (abandoned)
        close();
    return !abandoned;
}

std::optional<CurrentItem> TForm1::currentItem() const
{
    if (!m_list->isOpen())
        return std::nullopt;
    const int row = RxDBGrid1->currentSourceRow();
    if (row < 0 || row >= m_list->rowCount())
        return std::nullopt;
    return CurrentItem{m_list->idAt(row), m_list->nameAt(row)};
}

void TForm1::reopenList()
{
    m_list->reopen();
}

void TForm1::reopenListAtLast()
{
    m_list->reopen();
    if (m_list->rowCount() > 0)
        RxDBGrid1->setCurrentSourceRow(m_list->rowCount() - 1);
}

void TForm1::Edit1Change()
{
    nalu::guarded(this, [this] {
        showPending();
        if (!askToSaveChanges()) {
            // The search the list follows stays, and so does its text.
            const QSignalBlocker blocker(Edit1);
            Edit1->setText(m_searchInForce);
            return;
        }
        m_searchInForce = Edit1->text();
        m_list->setSearchText(nalu::trimLow(Edit1->text()));
        const QScopedValueRollback<bool> typing(m_typing, true);
        m_list->reopen();
    });
}

void TForm1::afterListPaint(int what)
{
    if (m_pending == 0)
        qApp->installEventFilter(this);
    m_pending |= what;
    if (m_afterPaintQueued)
        return;
    m_afterPaintQueued = true;
    runAfterFirstPaint(RxDBGrid1->viewport(), [this] {
        m_afterPaintQueued = false;
        showPending();
    });
}

void TForm1::showPending()
{
    if (m_pending == 0)
        return;
    const int what = m_pending;
    m_pending = 0;
    qApp->removeEventFilter(this);
    nalu::guarded(this, [&] {
        if (what & PendingDetails) {
            const db::ChangeStamp stamp = db::itemsStamp();
            showCurrentRow();
            m_strip->WypelnijZdjecia();
            m_shownStamp = stamp;
        }
        if (what & PendingBackupStatus)
            refreshBackupStatus();
    });
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Input acts on what the window shows: the panel is brought up to the
    // list before any key, click or drop reaches a control.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::TouchBegin:
        showPending();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showCurrentRow()
{
    const std::optional<CurrentItem> item = currentItem();
    std::optional<ItemFields> fields;
    if (item)
        fields = db::items::read(item->id);
    m_form->show(fields ? *fields : ItemFields{});
    m_statusLine->showRecord(item ? db::ownership::read(item->id) : db::ownership::Record{});
    rememberShown(item);
}

void TForm1::readStatusMarks()
{
    // Nothing written since the marks were read: they stand.
    const db::ChangeStamp stamp = db::itemsStamp();
    if (m_list->isOpen() && stamp == m_marksStamp)
        return;
    m_marksStamp = db::ChangeStamp();
    m_notInHands.clear();
    if (!m_list->isOpen())
        return;
    try {
        const QHash<qint64, db::ownership::Status> statuses = db::ownership::statusesNotInHands();
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            m_notInHands.insert(it.key());
        m_marksStamp = stamp;
    } catch (const nalu::Error &) {
        // The marks only colour rows: a file that cannot be read says so
        // through the command that reads the list and the item.
    }
    RxDBGrid1->viewport()->update();
}

void TForm1::rememberShown(const std::optional<CurrentItem> &item)
{
    // As the form shows them, so that only what the user changed counts.
    m_unsaved.remember(item ? item->id : 0, item ? item->nazwa : QString(), m_form->read());
}

QString TForm1::saveChangesQuestion(const QString &nazwa)
{
    return QStringLiteral("Zapisać zmiany w przedmiocie „") + nazwa + QStringLiteral("”?");
}

QString TForm1::deleteQuestion(const QString &nazwa)
{
    return kDeleteQuestion.arg(nazwa);
}

bool TForm1::fieldsDiffer() const
{
    return m_unsaved.differ(m_form->read());
}

bool TForm1::hasUnsavedChanges() const
{
    return m_unsaved.pending(m_form->read(), ECSwitch1->isChecked());
}

bool TForm1::settleUnsavedChanges()
{
    showPending();
    if (m_asking || !hasUnsavedChanges())
        return true;
    const ItemFields before = m_unsaved.shown();
    const qint64 shown = m_unsaved.id();
    bool go = false;
    nalu::guarded(this, [&] {
        go = askToSaveChanges();
        if (!go || items::UnsavedChanges::same(before, m_unsaved.shown()))
            return;
        // Saved: the list shows the stored texts, and the cursor stays on the item.
        const QString nazwa = m_unsaved.shown().nazwa;
        m_list->reopen();
        const int row = m_list->rowOfId(shown);
        if (row >= 0)
            RxDBGrid1->setCurrentSourceRow(row);
        explainIfHidden(shown, nazwa);
    });
    return go;
}

bool TForm1::askToSaveChanges()
{
    showPending();
    if (m_asking || !hasUnsavedChanges())
        return true;
    m_asking = true;
    const nalu::Answer answer = nalu::askYesNoCancel(this, nalu::appTitle(), saveChangesQuestion(m_unsaved.name()));
    m_asking = false;
    switch (answer) {
    case nalu::Answer::Cancel:
        return false;
    case nalu::Answer::No:
        m_form->show(m_unsaved.shown());
        return true;
    case nalu::Answer::Yes:
        break;
    }
    if (!m_form->checkRequired(this))
        return false;
    bool confirmed = false;
    if (!nalu::guarded(this, [&] { confirmed = m_form->confirmIdentifiers(this, m_unsaved.id()); }) || !confirmed)
        return false;
    const ItemFields fields = m_form->read();
    const qint64 id = m_unsaved.id();
    // A write that fails keeps the texts, as a failed save does.
    if (!nalu::guarded(this, [&] { db::items::update(id, fields); }))
        return false;
    m_unsaved.stored(fields);
    return true;
}

void TForm1::DataSource1DataChange()
{
    if (m_movingBack)
        return;
    if (!m_typing)
        showPending();
    const std::optional<CurrentItem> item = currentItem();
    const qint64 left = m_unsaved.id();
    if (left != 0 && (!item || item->id != left) && hasUnsavedChanges()) {
        const ItemFields before = m_unsaved.shown();
        if (!askToSaveChanges()) {
            // Back to the item whose changes are still on the panel.
            moveBackToShown();
            return;
        }
        if (!items::UnsavedChanges::same(before, m_unsaved.shown())) {
            // Saved: the list shows the stored texts, and the cursor goes
            // where the user moved it.
            const QString nazwa = m_unsaved.name();
            m_list->reopen();
            if (item) {
                const int row = m_list->rowOfId(item->id);
                if (row >= 0)
                    RxDBGrid1->setCurrentSourceRow(row);
            }
            explainIfHidden(left, nazwa);
            return;
        }
    }
    // A search that kept the shown item current, with nothing written since
    // it was read and nothing typed over it: the panel and the photos would
    // come out as they are.
    const db::ChangeStamp stamp = db::itemsStamp();
    const qint64 id = item ? item->id : 0;
    if (id == 0 || id != m_unsaved.id() || stamp != m_shownStamp || fieldsDiffer()) {
        if (m_typing) {
            afterListPaint(PendingDetails);
        } else {
            showCurrentRow();
            m_strip->WypelnijZdjecia();
            m_shownStamp = stamp;
        }
    }
    if (m_typing) {
        // Typing writes nothing: the last copy's date and the reminder can
        // wait for the list's paint.
        updateCount();
        afterListPaint(PendingBackupStatus);
    } else {
        updateStatus();
    }
}

void TForm1::moveBackToShown()
{
    m_movingBack = true;
    RxDBGrid1->setCurrentSourceRow(m_list->rowOfId(m_unsaved.id()));
    m_movingBack = false;
    // A click asked from inside the grid's mouse handling: the grid selects
    // the clicked row once the question is answered, so the highlight is put
    // back once more when that is done.
    QTimer::singleShot(0, this, [this] {
        if (m_unsaved.id() == 0 || (currentItem() && currentItem()->id != m_unsaved.id()))
            return;
        m_movingBack = true;
        RxDBGrid1->setCurrentSourceRow(m_list->rowOfId(m_unsaved.id()));
        m_movingBack = false;
    });
}

void TForm1::updateStatus()
{
    updateCount();
    refreshBackupStatus();
}

void TForm1::updateCount()
{
    const QAbstractItemModel *shown = RxDBGrid1->model();
    const int rows = shown ? shown->rowCount() : 0;
    m_countLabel->setText(QStringLiteral("Przedmiotów na liście: %1").arg(rows));
    m_filterLabel->setVisible(RxDBGrid1->isFilterActive());
}

void TForm1::refreshBackupStatus()
{
    if (m_backupStatus)
        m_backupStatus->refresh(nalu::dataDir(), nalu::databasePath());
}

void TForm1::explainIfHidden(qint64 id, const QString &nazwa)
{
    const int row = m_list->rowOfId(id);
    QString why;
    if (row < 0)
        why = QStringLiteral("Przedmiot „%1” nie jest widoczny na liście: nie pasuje do wyszukiwania „%2”.")
                  .arg(nazwa, nalu::trimLow(m_searchInForce));
    else if (RxDBGrid1->isFilterActive() && RxDBGrid1->currentSourceRow() != row) {
        // The cursor goes to it if the filter lets it through.
        RxDBGrid1->setCurrentSourceRow(row);
        if (RxDBGrid1->currentSourceRow() != row)
            why = QStringLiteral("Przedmiot „%1” nie jest widoczny na liście: ukrywa go filtr (Ctrl+T).").arg(nazwa);
    }
    if (!why.isEmpty())
        statusBar()->showMessage(why);
}

void TForm1::setEditing(bool on)
{
    Button3->setEnabled(on);
    Button2->setEnabled(on);
    m_form->setReadOnly(!on);
}

void TForm1::ECSwitch1Change()
{
    showPending();
    if (!ECSwitch1->isChecked() && fieldsDiffer()) {
        // Switching off leaves the item's editing: asked like every other way out.
        {
            const QSignalBlocker blocker(ECSwitch1);
            ECSwitch1->setChecked(true);
        }
        if (!settleUnsavedChanges())
            return; // editing stays on, with the typed texts
        const QSignalBlocker blocker(ECSwitch1);
        ECSwitch1->setChecked(false);
    }
    setEditing(ECSwitch1->isChecked());
}

void TForm1::Button2Click()
{
    showPending();
    nalu::guarded(this, [this] {
        if (!m_form->checkRequired(this))
            return;
        const std::optional<CurrentItem> item = currentItem();
        if (!item) {
            nalu::showPlain(this, kNoCurrentRow);
            return;
        }
        if (!m_form->confirmIdentifiers(this, item->id))
            return;
        // A write that fails (a busy or full database) leaves the texts typed
        // and the editing on, so that saving can be tried again.
        const ItemFields fields = m_form->read();
        db::items::update(item->id, fields);
        if (item->id == m_unsaved.id())
            m_unsaved.stored(fields);
        ECSwitch1->setChecked(false);
        m_list->reopen();
        const int row = m_list->rowOfId(item->id);
        if (row >= 0) {
            RxDBGrid1->setCurrentSourceRow(row);
            RxDBGrid1->setFocus();
        }
        explainIfHidden(item->id, fields.nazwa);
    });
}

void TForm1::Button3Click()
{
    showPending();
    nalu::guarded(this, [this] {
        showCurrentRow();
        ECSwitch1->setChecked(false);
        RxDBGrid1->setFocus();
    });
}

void TForm1::Button1Click()
{
    if (!settleUnsavedChanges())
        return;
    TDodajPrzedmiotForm dialog([this] { reopenListAtLast(); });
    dialog.exec();
    if (const qint64 id = dialog.insertedId()) {
        nalu::guarded(this, [&] {
            if (const std::optional<ItemFields> fields = db::items::read(id))
                explainIfHidden(id, fields->nazwa);
        });
    }
}

void TForm1::MenuItemDodajClick()
{
    Button1Click();
}

void TForm1::MenuItemUsunClick()
{
    showPending();
    nalu::guarded(this, [this] {
        const std::optional<CurrentItem> item = currentItem();
        if (!item) {
            nalu::showPlain(this, kNoCurrentRow);
            return;
        }
        db::requireWritable();
        if (!nalu::askYesNo(this, nalu::appTitle(), deleteQuestion(item->nazwa)))
            return;
        try {
            items::remove(item->id);
            m_form->forgetAnswers(item->id);
            if (item->id == m_unsaved.id())
                m_unsaved.forget(); // nothing left to save changes to
        } catch (...) {
            nalu::guarded(this, [this] { m_list->reopen(); });
            throw;
        }
        m_list->reopen();
    });
}

void TForm1::MenuItem3Click()
{
    nalu::guarded(this, [this] {
        QString tried;
        if (!openManual(&tried))
            nalu::sayNotOpened(this, tried);
    });
}

void TForm1::MenuItem4Click()
{
    nalu::guarded(this, [] {
        TOProgramie about;
        about.exec();
    });
}

void TForm1::MenuItem5Click()
{
    close();
}

void TForm1::MenuItem10Click()
{
    nalu::guarded(this, [this] {
        {
            TEditRodzaje window;
            window.exec();
        }
        // Kinds may have been added, renamed or deleted: the box is refilled so
        // that a save afterwards stores a kind that exists, with the entry shown
        // before kept selected.
        const qint64 shown = kinds::selectedId(ComboBox1);
        const bool unchanged = !hasUnsavedChanges();
        WypelnijCombo(ComboBox1);
        kinds::selectId(ComboBox1, shown);
        // A kind gone from the box is no change the user made.
        if (unchanged)
            m_unsaved.keepKind(kinds::selectedId(ComboBox1));
    });
}

void TForm1::actionItemCardTriggered()
{
    // The card prints what is stored: typed changes are settled first.
    if (!settleUnsavedChanges())
        return;
    // Several selected rows make one card each, in list order; otherwise the
    // current row.
    QList<qint64> ids;
    const QList<int> rows = RxDBGrid1->selectedSourceRows();
    if (m_list->isOpen() && rows.size() > 1) {
        for (int row : rows)
            ids << m_list->idAt(row);
    } else if (const std::optional<CurrentItem> item = currentItem()) {
        ids << item->id;
    }
    card::runItemCardCommand(this, ids);
}

QList<qint64> TForm1::selectedItemIds() const
{
    // The selected rows in list order when there are several; otherwise the
    // current row.
    QList<qint64> ids;
    const QList<int> rows = RxDBGrid1->selectedSourceRows();
    if (m_list->isOpen() && rows.size() > 1) {
        for (int row : rows)
            ids << m_list->idAt(row);
    } else if (const std::optional<CurrentItem> item = currentItem()) {
        ids << item->id;
    }
    return ids;
}

void TForm1::actionOwnershipTriggered()
{
    if (!settleUnsavedChanges())
        return;
    nalu::guarded(this, [this] {
        const std::optional<CurrentItem> item = currentItem();
        if (!item) {
            nalu::showPlain(this, kNoCurrentRow);
            return;
        }
        bool saved = false;
        {
            TWlasnoscForm dialog(item->id, item->nazwa, this);
            dialog.exec();
            saved = dialog.saved();
        }
        if (!saved)
            return;
        readStatusMarks();
        if (item->id == m_unsaved.id())
            m_statusLine->showRecord(db::ownership::read(item->id));
    });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool go = true;
    nalu::guarded(this, [&] { go = askToSaveChanges(); });
    if (!go) {
        event->ignore();
        return;
    }
    // An automatic copy that is due; an unplugged target is only said in the
    // status bar, and the program closes normally.
    nalu::guarded(this, [&] {
        const QString said = backup::runAutoBackupIfDue(this, nalu::dataDir());
        if (!said.isEmpty())
            statusBar()->showMessage(said);
    });
    QMainWindow::closeEvent(event);
}

void TForm1::Image1Click()
{
    nalu::guarded(this, [] { openWebSite(); });
}

void TForm1::buildDataMenu(QMenuBar *menuBar)
{
    QMenu *dane = menuBar->addMenu(QStringLiteral("&Dane"));
    dane->setObjectName(QStringLiteral("menuDane"));
    QAction *backupAction = dane->addAction(QStringLiteral("Kopia zapasowa…"));
    backupAction->setObjectName(QStringLiteral("actionBackup"));
    m_backupAction = backupAction;
    connect(backupAction, &QAction::triggered, this, [this] {
        if (!settleUnsavedChanges())
            return;
        backup::chooseAndRunBackup(this, nalu::dataDir());
        refreshBackupStatus();
    });
    QAction *restoreAction = dane->addAction(QStringLiteral("Przywróć z kopii…"));
    restoreAction->setObjectName(QStringLiteral("actionRestore"));
    connect(restoreAction, &QAction::triggered, this, [this] {
        if (!settleUnsavedChanges())
            return;
        const QString path = backup::chooseArchiveToRestore(this);
        if (!path.isEmpty())
            restoreFrom(path);
    });
    QAction *csvAction = dane->addAction(QStringLiteral("Eksport do CSV…"));
    csvAction->setObjectName(QStringLiteral("actionExportCsv"));
    connect(csvAction, &QAction::triggered, this, [this] {
        if (!settleUnsavedChanges())
            return;
        const QString path = backup::chooseCsvTarget(this);
        if (!path.isEmpty())
            exportCsvTo(path);
    });
    QAction *importAction = dane->addAction(QStringLiteral("Import z arkusza…"));
    importAction->setObjectName(QStringLiteral("actionImport"));
    connect(importAction, &QAction::triggered, this, [this] { importFromSheet(); });
}

void TForm1::importFromSheet()
{
    nalu::guarded(this, [this] {
        // The typed texts are settled before the import reloads the list.
        TImportForm window(this, [this] { return settleUnsavedChanges(); });
        connect(&window, &TImportForm::imported, this, [this] {
            const qint64 shown = kinds::selectedId(ComboBox1);
            WypelnijCombo(ComboBox1);
            kinds::selectId(ComboBox1, shown);
            m_list->reopen();
            DataSource1DataChange();
        });
        window.exec();
    });
}

void TForm1::backupTo(const QString &archivePath)
{
    if (!settleUnsavedChanges())
        return;
    nalu::guarded(this, [&] { backup::runBackup(this, nalu::dataDir(), archivePath); });
}

void TForm1::restoreFrom(const QString &archivePath)
{
    // Asked before anything is read: a restore, done or failed, never drops
    // typed texts without the question.
    if (!settleUnsavedChanges())
        return;
    nalu::guarded(this, [&] {
        backup::runRestore(this, nalu::dataDir(), archivePath, {[this] { releaseData(); }, [this] { reopenData(); }});
    });
    refreshBackupStatus();
}

QList<qint64> TForm1::listedIds() const
{
    QList<qint64> ids;
    if (!m_list->isOpen())
        return ids;
    const QAbstractItemModel *shown = RxDBGrid1->model();
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(shown);
    const int rows = shown ? shown->rowCount() : 0;
    ids.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const int sourceRow = proxy ? proxy->mapToSource(proxy->index(row, 0)).row() : row;
        if (sourceRow >= 0)
            ids << m_list->idAt(sourceRow);
    }
    return ids;
}

void TForm1::exportCsvTo(const QString &csvPath)
{
    if (!settleUnsavedChanges())
        return;
    nalu::guarded(this, [&] {
        const bool filtered = !m_list->searchText().isEmpty() || RxDBGrid1->isFilterActive();
        backup::runCsvExport(
            this, nalu::databasePath(), listedIds(), filtered,
            [] {
                ItemListModel every;
                every.reopen();
                QList<qint64> ids;
                ids.reserve(every.rowCount());
                for (int row = 0; row < every.rowCount(); ++row)
                    ids << every.idAt(row);
                return ids;
            },
            csvPath);
    });
}

void TForm1::listenForSecondStart()
{
    // A second start brings this window to the front instead.
    m_instanceLock->listenForSecondStart([this] {
        if (!isVisible())
            return;
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        show();
        raise();
        activateWindow();
    });
}

void TForm1::releaseData()
{
    // Settled before the restore began: nothing on the panel is left to save,
    // and what waited for the list's paint is read from the new data.
    m_pending = 0;
    qApp->removeEventFilter(this);
    m_unsaved.forget();
    ECSwitch1->setChecked(false);
    m_list->close();
    db::removeConnections();
    m_instanceLock.reset();
}

void TForm1::reopenData()
{
    m_instanceLock = std::make_unique<nalu::InstanceLock>(nalu::lockPath());
    startup::reopenAfterRestore(*m_instanceLock, nalu::dataDir(), [this] { listenForSecondStart(); });
    WypelnijCombo(ComboBox1);
    m_list->reopen();
    DataSource1DataChange();
}

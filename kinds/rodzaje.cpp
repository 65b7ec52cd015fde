/*
 * Runs the window that lists the kinds and lets the user add, rename and delete them. The grid
 * shows a KindListModel, and names can also be changed directly in its cells. Each command first
 * stores such a pending name, then opens its dialog or asks its question, and finally calls
 * reopenAt() to read the list again and place the cursor. Closing goes through done(), which
 * stores a last pending name. The button and menu handlers run inside nalu::guarded().
 */
#include "kinds/rodzaje.h"
#include "kinds/kindlist.h"
#include "storage/kinds.h"
#include "kinds/rodzajdodaj.h"
#include "kinds/rodzajzmien.h"
#include "ui/fieldguard.h"
#include "ui/guard.h"
#include "widgets/datagrid/datagrid.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QGroupBox>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <limits>

namespace {

// Children of a group box are placed relative to its client area, below the caption.
constexpr int kBoxTop = 16;

const QString kNoCurrentRow = QStringLiteral("Brak zaznaczonego rekordu.");

// Holds the grid's painting while the list is reloaded and the cursor placed,
// and resumes it even when a step throws.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget *w) : m_widget(w) { m_widget->setUpdatesEnabled(false); }
    ~UpdatesSuspended() { m_widget->setUpdatesEnabled(true); }
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QWidget *m_widget;
};

// The id column is as wide as the widest id (64-bit ids included) and the name
// column takes the rest of the grid: no id is cut and the window needs no
// horizontal scroll bar.
void fitKindColumns(DataGrid *grid, const QAbstractItemModel *model)
{
    const QFontMetrics metrics(grid->font());
    // The header text and four digits set a lower limit, so an empty list or one with short ids
    // still gets a usable column.
    int widest = qMax(metrics.horizontalAdvance(QStringLiteral("id")), metrics.horizontalAdvance(QStringLiteral("0000")));
    for (int row = 0; row < model->rowCount(); ++row)
        widest = qMax(widest, metrics.horizontalAdvance(model->index(row, KindListModel::IdColumn).data().toString()));
    // Allows for the style's focus margin on both sides plus 4 pixels: a margin of 2 gives 2 * (2
    // + 1) + 4 = 10.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 4;
    // With a margin of 10, ids 30 pixels wide need 40 and get the minimum of 50, while ids 70 wide
    // get 80. The name column takes what is left, at least 1 pixel, so the id width has to be set
    // first.
    grid->setColumnWidth(KindListModel::IdColumn, qMax(50, widest + margin));
    grid->setColumnWidth(KindListModel::NazwaColumn,
                         qMax(1, grid->viewport()->width() - grid->columnWidth(KindListModel::IdColumn)));
}

// Keeps the name column filling the grid when the viewport changes width (a
// vertical scroll bar comes or goes).
class NameColumnFill final : public QObject {
public:
    // The grid is the parent, so the filter is deleted with it.
    NameColumnFill(DataGrid *grid, const QAbstractItemModel *model) : QObject(grid), m_grid(grid), m_model(model)
    {
        grid->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fitKindColumns(m_grid, m_model);
        // The event is only watched; returning true would keep the resize from the grid.
        return false;
    }

private:
    DataGrid *m_grid;
    const QAbstractItemModel *m_model;
};

} // namespace

TEditRodzaje::TEditRodzaje(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TEditRodzaje"));
    setWindowTitle(QStringLiteral("Rodzaje sprzętu"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(275, 368);
    nalu::guardComboWheels();
    // Centred on the parent's screen, or on the primary one without a parent. The size must
    // already be fixed, because rect() is used to find the window's middle.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ZQuery1 = new KindListModel(this);
    ZQuery1->setObjectName(QStringLiteral("ZQuery1"));

    GroupBox1 = new QGroupBox(QStringLiteral("Lista"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 32, 239, 272);

    RxDBGrid1 = new DataGrid(GroupBox1);
    RxDBGrid1->setObjectName(QStringLiteral("RxDBGrid1"));
    RxDBGrid1->setGeometry(8, kBoxTop, 224, 248);
    RxDBGrid1->setReadOnly(false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *add = PopupMenu1->addAction(QStringLiteral("Dodaj"));
    add->setObjectName(QStringLiteral("MenuItem1"));
    connect(add, &QAction::triggered, this, [this] { MenuItem1Click(); });
    QAction *rename = PopupMenu1->addAction(QStringLiteral("Zmień"));
    rename->setObjectName(QStringLiteral("MenuItem2"));
    connect(rename, &QAction::triggered, this, [this] { MenuItem2Click(); });
    QAction *remove = PopupMenu1->addAction(QStringLiteral("Usuń"));
    remove->setObjectName(QStringLiteral("MenuItem3"));
    connect(remove, &QAction::triggered, this, [this] { MenuItem3Click(); });
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("Separator1"));
    // Choosing it only closes the menu.
    PopupMenu1->addAction(QStringLiteral("Zakończ"))->setObjectName(QStringLiteral("MenuItem4"));
    RxDBGrid1->setPopupMenu(PopupMenu1);

    Button1 = new QPushButton(QStringLiteral("Zakończ"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 312, 104, 41);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Button2 = new QPushButton(QStringLiteral("➕ Dodaj"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(152, 312, 103, 40);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Keeps Enter, pressed while a cell is being edited, from also triggering a button.
    for (QPushButton *button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Reported once the grid has finished the step that failed.
    connect(
        ZQuery1, &KindListModel::submitFailed, this,
        [this](const QString &text) {
            // While closing, done() shows the message itself, and this queued call would show it a
            // second time.
            if (!m_closing)
                nalu::showError(this, text);
        },
        Qt::QueuedConnection);

    nalu::guarded(this, [this] { FormCreate(); });
}

void TEditRodzaje::FormCreate()
{
    // Read before the model is given to the grid; if it throws, the rest of the setup is skipped.
    ZQuery1->reopen();
    RxDBGrid1->setSourceModel(ZQuery1);
    RxDBGrid1->setColumnHidden(KindListModel::FotoColumn, true);
    RxDBGrid1->setColumnHidden(KindListModel::OpisColumn, true);
    // Nobody edits these here: the column chooser must not bring them back.
    RxDBGrid1->setColumnOutOfReach(KindListModel::FotoColumn);
    RxDBGrid1->setColumnOutOfReach(KindListModel::OpisColumn);
    RxDBGrid1->setColumnWidth(KindListModel::IdColumn, 50);
    RxDBGrid1->setColumnWidth(KindListModel::NazwaColumn, 150);
    RxDBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitKindColumns(RxDBGrid1, ZQuery1);
    if (!RxDBGrid1->findChild<NameColumnFill *>())
        new NameColumnFill(RxDBGrid1, ZQuery1);
}

bool TEditRodzaje::storePendingEdit()
{
    // True when nothing is pending or the pending name was written. On false the model has dropped
    // the name, and its submitFailed signal brings the message.
    return !ZQuery1->isDirty() || ZQuery1->submit();
}

// Returns the row a command should act on, or -1 when the command must stop, either because no row
// is current or because a pending name was refused. The user is told in both cases, so callers
// just return.
int TEditRodzaje::rowForCommand()
{
    const int row = RxDBGrid1->currentSourceRow();
    if (ZQuery1->rowCount() == 0 || row < 0) {
        nalu::showPlain(this, kNoCurrentRow);
        return -1;
    }
    // Stored before the command goes on, because the reload that follows it would lose the name.
    return storePendingEdit() ? row : -1;
}

void TEditRodzaje::reopenAt(int row)
{
    // Lives until the end of the method, so the grid does not paint the reset list before the
    // cursor is back in place.
    UpdatesSuspended suspended(RxDBGrid1);
    ZQuery1->reopen();
    fitKindColumns(RxDBGrid1, ZQuery1);
    const int rows = ZQuery1->rowCount();
    // The wanted row is clamped to the list: with 5 rows, the largest int becomes row 4, and row 4
    // after the last of them was deleted becomes 3. An empty list has no row to select.
    if (rows > 0)
        RxDBGrid1->setCurrentSourceRow(qBound(0, row, rows - 1));
    RxDBGrid1->viewport()->update();
}

// The button, the close box and Escape all arrive here, since QDialog turns each of them into
// reject(), which calls done().
void TEditRodzaje::done(int result)
{
    // A value still in a cell's editor, or changed in place and not yet
    // written, is stored now or refused with the usual message; closing never
    // drops it silently.
    QWidget *editor = QApplication::focusWidget();
    // The focus widget counts as the cell editor only if it lies inside the grid's viewport;
    // otherwise it may be a button or another control.
    if (RxDBGrid1->isEditing() && editor && RxDBGrid1->viewport()->isAncestorOf(editor)) {
        // Called by name because these slots are protected in QAbstractItemView. The commit has to
        // come first, as closing the editor discards text not yet handed to the model.
        QMetaObject::invokeMethod(RxDBGrid1, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(RxDBGrid1, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    // Checked after the commit above, which may itself have made the list dirty.
    if (ZQuery1->isDirty()) {
        QString failure;
        // A direct connection fills failure while submit() is still running; the constructor's
        // queued one would deliver too late.
        const QMetaObject::Connection told = connect(
            ZQuery1, &KindListModel::submitFailed, this, [&failure](const QString &text) { failure = text; },
            Qt::DirectConnection);
        // Set before submit(), so the queued handler finds it set whenever it runs.
        m_closing = true;
        ZQuery1->submit();
        // The lambda holds a reference to the local failure, so the connection must not outlive
        // this block.
        disconnect(told);
        // The refusal is shown while the window is still open; the dialog then closes all the
        // same, with the stored name unchanged.
        if (!failure.isEmpty())
            nalu::showError(this, failure);
    }
    m_closing = true;
    QDialog::done(result);
}

void TEditRodzaje::Button1Click()
{
    nalu::guarded(this, [this] { close(); });
}

void TEditRodzaje::Button2Click()
{
    nalu::guarded(this, [this] {
        if (!storePendingEdit())
            return;
        TDodajRodzaj dialog(this);
        // A cancelled dialog has written nothing, so the list and the cursor stay as they are.
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The table gives its rows in ascending id: the new kind is the last.
        reopenAt(std::numeric_limits<int>::max());
    });
}

void TEditRodzaje::MenuItem1Click()
{
    Button2Click();
}

void TEditRodzaje::MenuItem2Click()
{
    nalu::guarded(this, [this] {
        const int row = rowForCommand();
        if (row < 0)
            return;
        TZmienRodzaj dialog(this);
        // Read after rowForCommand(), so a name just changed in the cell is the one passed to the
        // dialog.
        dialog.RodzajDataSet = KindRow{ZQuery1->idAt(row), ZQuery1->nameAt(row)};
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Renaming leaves the id alone and the list is ordered by id, so the kind is found again
        // at the same row.
        reopenAt(row);
    });
}

void TEditRodzaje::MenuItem3Click()
{
    nalu::guarded(this, [this] {
        const int row = rowForCommand();
        if (row < 0)
            return;
        const QString nazwa = ZQuery1->nameAt(row);
        const QString question = QStringLiteral("Czy na pewno usunąć: \"") + nazwa + QStringLiteral("\" ?");
        if (!nalu::askYesNo(this, QStringLiteral("Usuwanie rekordu"), question))
            return;
        // The list has not been read again since the row was chosen, so the row still means the
        // kind named in the question.
        db::kinds::deleteKind(ZQuery1->idAt(row));
        reopenAt(0);
    });
}

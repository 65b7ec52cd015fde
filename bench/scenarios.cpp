/*
 * Measures how long the main window takes to show the result of a search, a cursor move or a very
 * long text, and sets a floor time beside it. The in-process measurements open a form on a
 * prepared home, warm both sides up untimed, then time each run with PaintProbe and note in
 * problem what went wrong. Start-up and memory need a fresh process: runChild starts this same
 * executable, childMain does the work there, and the two talk through lines on standard output.
 * One shared sweeper closes modal windows all the while, so each measurement empties it first and
 * reports what it caught afterwards.
 */
#include "bench/scenarios.h"
#include "bench/floors.h"

#include "app/form1.h"
#include "app/startup.h"
#include "items/itemlistmodel.h"
#include "items/unsavedchanges.h"
#include "storage/itemwrites.h"
#include "photos/photostrip.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextOption>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace scenarios {

namespace {

// A message box would stop a run for good: close it and keep its text, so
// the figure is shown as failed instead.
class ModalSweeper : public QObject {
public:
    // The timer also fires inside the nested event loop of a modal dialog's exec(), which is how a
    // box that blocks its caller still gets closed.
    ModalSweeper()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // A message box is recorded by its text; another modal window has only its title to
            // tell it by.
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                m_seen << box->text();
            else
                m_seen << modal->windowTitle();
            // Ends the dialog's nested loop, so the code that opened it goes on. One window is
            // closed per tick; a dialog below it follows on the next.
            modal->close();
        });
        m_timer.start();
    }
    // Hands over the texts and forgets them: a call before a measurement drops older ones, so the
    // call after it gets only its own.
    QString takeSeen()
    {
        const QString text = m_seen.join(QStringLiteral("; "));
        m_seen.clear();
        return text;
    }

private:
    QTimer m_timer;
    QStringList m_seen;
};

// Built at the first call. Its timer needs the application object, so that call must come after
// QApplication exists; setUpApplication makes it.
ModalSweeper &sweeper()
{
    static ModalSweeper instance;
    return instance;
}

// Tells when a widget has been painted, and how long after reset() the
// repaint that drew it was over. At the widget's paint the probe posts an
// event of high priority to itself: it comes right after the repaint, before
// anything of normal priority the window queued during it (the work it does
// after the list's paint).
class PaintProbe : public QObject {
public:
    // The probe watches the widget without owning it, and its clock runs from here until a
    // reset().
    explicit PaintProbe(QWidget *widget) : m_widget(widget)
    {
        widget->installEventFilter(this);
        m_clock.start();
    }
    // The QPointer is null when the widget died first, and then there is no filter left to remove.
    ~PaintProbe() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    // Call this right before the action timed: the first paint after it is the one that counts,
    // whatever caused it.
    void reset()
    {
        m_painted = false;
        m_doneNs = -1;
        m_clock.restart();
    }
    // Runs the event loop in slices of up to 5 ms until the paint and the probe's own event after
    // it have both come, or the time is up. The result tells only whether a paint was seen; after
    // a timeout ms() gives the time passed so far.
    bool wait(int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while ((!m_painted || m_doneNs < 0) && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_painted;
    }
    // From reset() until the end of the repaint that drew the widget.
    double ms() const { return (m_doneNs >= 0 ? m_doneNs : m_clock.nsecsElapsed()) / 1e6; }
    // From reset() until now.
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Later paints are ignored until the next reset(), so a second repaint cannot move the
        // figure.
        if (watched == m_widget && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // The event queue takes ownership of the event and deletes it after delivery.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        // The event must go on to the widget, or it would not be painted.
        return false;
    }
    void customEvent(QEvent *event) override
    {
        // An event left over from before a reset() finds m_painted false and is ignored.
        if (event->type() == QEvent::User && m_painted && m_doneNs < 0)
            m_doneNs = m_clock.nsecsElapsed();
    }

private:
    QPointer<QWidget> m_widget;
    QElapsedTimer m_clock;
    bool m_painted = false;
    // Below zero means the end of the repaint has not been seen yet.
    qint64 m_doneNs = -1;
};

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Uses the area left free by panels. On a free area 1920 wide starting at 0, the centre is 959, so
// a window 1332 wide goes to x = 959 - 666 = 293. Without a screen the window stays where it is.
void centre(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

// Points HOME at the data before the form is built, then returns once the grid has painted, so a
// caller's first measurement does not include the opening. A wait that times out is not reported
// here.
std::unique_ptr<TForm1> openForm(const QString &home)
{
    pointHomeAt(home);
    auto form = std::make_unique<TForm1>();
    if (!form->FormCreate())
        throw std::runtime_error("FormCreate gave up in " + home.toStdString());
    centre(form.get());
    PaintProbe probe(form->grid()->viewport());
    form->show();
    probe.wait();
    return form;
}

QLineEdit *edit1(TForm1 &form)
{
    auto *edit = form.findChild<QLineEdit *>(QStringLiteral("Edit1"));
    if (!edit)
        throw std::runtime_error("Edit1 not found");
    return edit;
}

// Finds one "key: value kB" line in the process's own status and returns its number. An unreadable
// file or an unknown key gives 0.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon keeps a key from matching a longer one that starts the same.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmHWM:   51234 kB" the part after the prefix is trimmed to "51234 kB", and the
        // piece before the space gives 51234.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("nalu"));
    QApplication::setApplicationVersion(QStringLiteral(NALU_VERSION));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    sweeper();
}

// Changes the environment of the whole process, so it must come before the window that is to use
// it is built.
void pointHomeAt(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    // An XDG_CACHE_HOME inherited from the user's session would win over HOME/.cache, so it is set
    // as well.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
}

// Every case runs once untimed, then each timed keystroke is followed by a floor scan for the same
// text. One form serves all cases, so the search box and current item carry over from case to
// case.
QVector<SearchFigures> measureSearch(const benchdata::Dataset &set, const QList<SearchCase> &cases, int runs)
{
    std::unique_ptr<TForm1> form = openForm(set.home);
    QLineEdit *edit = edit1(*form);
    auto *memo1 = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    if (!memo1)
        throw std::runtime_error("Memo1 not found");
    floors::ListScan scan(set.dbPath);
    PaintProbe probe(form->grid()->viewport());
    // Drops what was caught while the form opened, so it is not blamed on the first case.
    sweeper().takeSeen();

    // 0 stands for no current item, so two readings can be compared without a special case.
    auto currentId = [&] {
        const std::optional<CurrentItem> item = form->currentItem();
        return item ? item->id : qint64(0);
    };
    // The details panel shows the current item's name once the window has
    // done what it does after the list's paint.
    auto settled = [&] {
        const std::optional<CurrentItem> item = form->currentItem();
        return item && memo1->toPlainText() == item->nazwa;
    };
    auto waitSettled = [&] {
        QElapsedTimer clock;
        clock.start();
        // The limit of 5 s keeps a panel that never catches up from hanging the run; type() checks
        // settled() again and reports it.
        while (!settled() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Settled, and the thumbnails read on their threads shown: nothing of the
    // last keystroke is left to paint in the next one's time.
    auto waitQuiet = [&] {
        waitSettled();
        QTest::qWait(30);
        form->repaint();
    };
    // A write as the window's save makes it: the current item's description,
    // through the program's writing connection. The item gets its own text
    // back at the end, for the next run on the same data.
    int writes = 0;
    QMap<qint64, ItemFields> edited;
    auto saveEdit = [&] {
        const qint64 id = currentId();
        std::optional<ItemFields> fields = db::items::read(id);
        if (!fields)
            throw std::runtime_error("the current item cannot be read");
        // Only the first text read is kept: a later read of the same item would find the
        // description written by an earlier run.
        if (!edited.contains(id))
            edited.insert(id, *fields);
        // The counter makes each description differ from the last, so every save changes the row.
        fields->opis = QStringLiteral("Opis poprawiony %1").arg(++writes);
        db::items::update(id, *fields);
    };

    // The search box holds all but the last character; the last one is the
    // keystroke timed, until the grid has shown the new list.
    auto type = [&](const SearchCase &c, SearchFigures &figures, bool timed) {
        // For "lap" the box is first given "la", and "p" is the key timed.
        const QString before = c.text.left(c.text.size() - 1);
        // When the box already holds the prefix, as after "lap" when "lapt" comes next, setText()
        // would change nothing and the wait for a paint could run to its full 30 s.
        if (edit->text() != before) {
            probe.reset();
            edit->setText(before);
            probe.wait();
        }
        waitQuiet();
        // Saved after the window is quiet and before the clock is reset: the write itself is not
        // timed, only its effect on the next search.
        if (c.afterWrite)
            saveEdit();
        // Read after the prefix has settled, so the comparison below sees only what the last key
        // did.
        const qint64 was = currentId();
        probe.reset();
        QTest::keyClicks(edit, c.text.right(1));
        // Without a paint there is no figure to add, so the whole measurement is given up rather
        // than recorded as a problem.
        if (!probe.wait())
            throw std::runtime_error("the grid was not repainted after typing " + c.text.toStdString());
        // Fixed at the end of the grid's repaint, while the settled figure below is read from the
        // running clock and includes the wait for the details panel.
        const double painted = probe.ms();
        waitSettled();
        const double all = probe.elapsedMs();
        if (!timed)
            return;
        figures.app.add(painted);
        figures.settled.add(all);
        // Both sides are yes or no. If a change is expected and the id was 5 and still is 5, false
        // differs from true and the kept item is reported. The first problem found is the one
        // kept.
        if ((currentId() != was) != c.changesCurrent && figures.problem.isEmpty())
            figures.problem = c.changesCurrent ? QStringLiteral("the keystroke kept the current item")
                                               : QStringLiteral("the keystroke changed the current item");
        if (!settled() && figures.problem.isEmpty())
            figures.problem = QStringLiteral("the details panel does not show the current item");
    };

    QVector<SearchFigures> all;
    for (const SearchCase &c : cases) {
        SearchFigures figures;
        figures.text = c.text;
        type(c, figures, false); // warms the page cache and the thumbnail of the first row
        // The floor gets the same untimed warm-up as the window.
        scan.run(c.text);
        for (int run = 0; run < runs; ++run) {
            type(c, figures, true);
            figures.floor.add(scan.run(c.text, &figures.rows));
        }
        // A grid without a model gives -1, which no row count can equal. A mismatch replaces an
        // earlier problem, since the two sides then did different work.
        const int shown = form->grid()->model() ? form->grid()->model()->rowCount() : -1;
        if (shown != figures.rows)
            figures.problem = QStringLiteral("the grid shows %1 rows, the statement gives %2").arg(shown).arg(figures.rows);
        const QString boxes = sweeper().takeSeen();
        if (!boxes.isEmpty())
            figures.problem += QStringLiteral(" message box: ") + boxes;
        all.append(figures);
    }
    // Runs after the last case, because a later case may still edit the same items.
    for (auto it = edited.cbegin(); it != edited.cend(); ++it)
        db::items::update(it.key(), it.value());
    return all;
}

// Times the move onto the photo item in two series: first with the thumbnail cache emptied before
// each visit, then with the cache the earlier visits filled. Only the first series has floor runs
// between its visits.
CursorFigures measureCursor(const benchdata::Dataset &set, int firstRuns, int laterRuns)
{
    CursorFigures figures;
    std::unique_ptr<TForm1> form = openForm(set.home);
    const int photoRow = form->listModel()->rowOfId(set.photoItemId);
    const int plainRow = form->listModel()->rowOfId(set.plainItemId);
    if (photoRow < 0 || plainRow < 0)
        throw std::runtime_error("the photo item is not listed");
    PhotoStrip *strip = form->photoStrip();
    // A visit ends with the paint of the last slot's thumbnail.
    PaintProbe probe(strip->thumbnail(PhotoStrip::kSlots));
    const QSize thumbnail = strip->thumbnail(1)->size();
    const QString cache = set.home + QStringLiteral("/.cache/thumbnails");
    sweeper().takeSeen();

    // Pending events are handled before the reset, so a late paint from the previous row cannot
    // end this visit early. A visit without a paint returns the time waited, about 5000 ms.
    auto visit = [&](int row) {
        QCoreApplication::processEvents();
        probe.reset();
        form->grid()->setCurrentSourceRow(row);
        probe.wait(5000);
        return probe.ms();
    };
    // Returns the first mismatch, or an empty string when every slot shows its photo. Slots count
    // from 1, while photoPaths and photoTurned() count from 0.
    auto check = [&] {
        for (int slot = 1; slot <= PhotoStrip::kSlots; ++slot) {
            const QString expected = QFileInfo(set.photoPaths.at(slot - 1)).fileName();
            if (strip->slotFileName(slot) != expected)
                return QStringLiteral("slot %1 shows %2").arg(slot).arg(strip->slotFileName(slot));
            const QImage image = strip->thumbnail(slot)->image();
            // A photo is judged by its shape: higher than wide must agree with photoTurned(). A
            // square image counts as not portrait.
            const bool portrait = image.height() > image.width();
            if (portrait != benchdata::photoTurned(slot - 1))
                return QStringLiteral("slot %1 is not upright").arg(slot);
        }
        return QString();
    };
    // The cache is emptied before the plain item is visited, not between the two moves, so only
    // the move to the photo item is timed.
    auto firstVisit = [&] {
        QDir(cache).removeRecursively();
        visit(plainRow); // the placeholder's entry comes back here
        return visit(photoRow);
    };

    firstVisit(); // the files into the page cache, for both sides
    floors::decodeScaled(set.photoPaths, thumbnail);
    for (int run = 0; run < firstRuns; ++run) {
        figures.first.add(firstVisit());
        if (figures.problem.isEmpty())
            figures.problem = check();
        const floors::JpegResult floor = floors::decodeScaled(set.photoPaths, thumbnail);
        figures.floor.add(floor.ms);
        figures.factor = QStringLiteral("%1 → %2×%3").arg(floor.factor).arg(floor.decoded.width()).arg(floor.decoded.height());
    }
    // The cache is left alone from here on. The plain row in between makes each step to the photo
    // row a real change of the current item.
    for (int run = 0; run < laterRuns; ++run) {
        visit(plainRow);
        figures.later.add(visit(photoRow));
        if (figures.problem.isEmpty())
            figures.problem = check();
    }
    const QString boxes = sweeper().takeSeen();
    if (!boxes.isEmpty())
        figures.problem += QStringLiteral(" message box: ") + boxes;
    return figures;
}

namespace {

// Gives letters and digits only, so there is no space to wrap at, and the same arguments always
// give the same text. The sum is int arithmetic, so length must stay below about 300 million.
QString unbrokenText(int length, int shift)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    text.reserve(length);
    // With shift 0, i = 0 gives index 0, "a"; i = 1 gives 7, "h"; i = 61 gives 427 + 1 = 428, and
    // 428 % 62 = 56, "4". The term i / 61 moves the pattern on by one every 61 characters. Shift 5
    // starts at "f", so the name and the description differ.
    for (int i = 0; i < length; ++i)
        text += alphabet.at((i * 7 + i / 61 + shift) % alphabet.size());
    return text;
}

} // namespace

// Starts from an empty home, lets the form set up its database, adds a short and a long item
// behind its back, and times the move from the short to the long one.
LongTextFigures measureLongText(const QString &root, int length, int runs)
{
    LongTextFigures figures;
    figures.length = length;
    const QString home = root + QStringLiteral("/longtext");
    // Items left from an earlier run would break the check for exactly two rows below.
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    const QString nazwa = unbrokenText(length, 0);
    const QString opis = unbrokenText(length, 5);

    // Must come before the inserts: the home is empty, and nothing else here creates the table
    // they go into.
    std::unique_ptr<TForm1> form = openForm(home);
    {
        // A named connection of its own leaves the program's connections alone. The block ends the
        // life of c and q before removeDatabase(), which needs the connection to be out of use.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("longtext"));
        c.setDatabaseName(home + QStringLiteral("/nalu/nalu_zaro.db"));
        if (!c.open())
            throw std::runtime_error("cannot open the long-text database");
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, opis, numer_ident, rodzaj_id) VALUES (?, ?, '-', 1)"));
        // The short item goes in first; the row numbers 0 and 1 below count on the list showing
        // them in this order.
        for (const auto &row : {std::make_pair(QStringLiteral("Krótki"), QStringLiteral("zwykły opis")),
                                std::make_pair(nazwa, opis)}) {
            q.addBindValue(row.first);
            q.addBindValue(row.second);
            if (!q.exec())
                throw std::runtime_error("cannot insert the long-text items");
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("longtext"));
    // The form read its list before the rows were inserted through the other connection.
    form->reopenList();
    const int shortRow = 0;
    const int longRow = 1;
    auto *memo1 = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    auto *memo2 = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));
    if (!memo1 || !memo2 || form->listModel()->rowCount() != 2)
        throw std::runtime_error("the long-text items are not listed");
    PaintProbe probe(memo2->viewport());
    sweeper().takeSeen();

    auto visit = [&](int row) {
        QCoreApplication::processEvents();
        probe.reset();
        form->grid()->setCurrentSourceRow(row);
        // Only the long item's memo is sure to repaint.
        probe.wait(row == longRow ? 600000 : 200);
        return probe.ms();
    };

    // What Qt itself needs to show the same two texts in boxes of the same
    // size, wrapped anywhere, in a window of their own.
    QWidget bare;
    // Leaves 10 pixels around and between the boxes. Memos 300 wide and 40 and 200 high need 320
    // by 270, with the second box at y = 60.
    bare.resize(memo1->width() + 20, memo1->height() + memo2->height() + 30);
    auto *box1 = new QPlainTextEdit(&bare);
    auto *box2 = new QPlainTextEdit(&bare);
    box1->setGeometry(QRect(QPoint(10, 10), memo1->size()));
    box2->setGeometry(QRect(QPoint(10, 20 + memo1->height()), memo2->size()));
    for (QPlainTextEdit *box : {box1, box2}) {
        box->setReadOnly(true);
        box->setWordWrapMode(QTextOption::WrapAnywhere);
        // A bar that appeared only with the text would narrow the box and make it wrap the text a
        // second time.
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    centre(&bare);
    bare.show();
    PaintProbe bareProbe(box2->viewport());
    // Clearing the boxes is not timed. The clock covers setting both texts and the wait for the
    // second box's paint.
    auto floorRun = [&] {
        box1->clear();
        box2->clear();
        // Lets the emptied boxes paint now, so that paint is not taken for the one of the texts.
        QCoreApplication::processEvents();
        bareProbe.reset();
        QElapsedTimer clock;
        clock.start();
        box1->setPlainText(nazwa);
        box2->setPlainText(opis);
        bareProbe.wait(600000);
        return msSince(clock);
    };

    visit(shortRow);
    visit(longRow); // the rows into the page cache
    floorRun();
    for (int run = 0; run < runs; ++run) {
        visit(shortRow);
        figures.visit.add(visit(longRow));
        figures.floor.add(floorRun());
        // Compares the full texts, so a memo that showed only part of one cannot pass as a fast
        // visit.
        if (figures.problem.isEmpty() && (memo1->toPlainText() != nazwa || memo2->toPlainText() != opis))
            figures.problem = QStringLiteral("the memos do not hold the whole texts");
    }
    const QString boxes = sweeper().takeSeen();
    if (!boxes.isEmpty())
        figures.problem += QStringLiteral(" message box: ") + boxes;
    return figures;
}

// Runs one mode in a new process and turns its output into figures. A failed run comes back as a
// result with problem set, not as an exception.
ChildResult runChild(const QString &mode, const QString &home)
{
    ChildResult result;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--child"), mode, QStringLiteral("--home"), home});
    // Standard output is captured for parsing, while the child's standard error goes straight to
    // the terminal.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    // Also false when the program could not be started. After a kill, the second wait lets the
    // process end before QProcess is destroyed.
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        result.problem = QStringLiteral("the %1 run did not finish").arg(mode);
        return result;
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // Matches a whole line anywhere in the output, so other lines around it do no harm.
    // "NALU_BENCH ms=412.350 hwm_kb=98304 rows=1200" gives 412.35, 98304 and 1200. The format must
    // change together with the one in printChildResult.
    static const QRegularExpression line(QStringLiteral("^NALU_BENCH ms=([0-9.]+) hwm_kb=(\\d+) rows=(-?\\d+)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    if (!m.hasMatch() || child.exitCode() != 0) {
        result.problem = QStringLiteral("the %1 run failed (exit %2): %3").arg(mode).arg(child.exitCode()).arg(out.trimmed());
        return result;
    }
    result.ms = m.captured(1).toDouble();
    static const QRegularExpression stepLine(QStringLiteral("^NALU_BENCH_STEP ([0-9.]+) (.*)$"),
                                             QRegularExpression::MultilineOption);
    // "NALU_BENCH_STEP 12.500 window built" becomes the pair "window built" and 12.5. The name
    // stands last because it may hold spaces.
    for (auto it = stepLine.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch s = it.next();
        result.steps.append({s.captured(2), s.captured(1).toDouble()});
    }
    result.hwmKb = m.captured(2).toLongLong();
    result.rows = m.captured(3).toInt();
    static const QRegularExpression problem(QStringLiteral("^NALU_BENCH_PROBLEM (.*)$"),
                                            QRegularExpression::MultilineOption);
    // A problem told by the child does not void the run: the figures stay beside it.
    const QRegularExpressionMatch p = problem.match(out);
    if (p.hasMatch())
        result.problem = p.captured(1);
    return result;
}

namespace {

// VmHWM is the peak so far, so this must be called after all the work that is to count.
void printChildResult(double ms, int rows, QString problem)
{
    const QString boxes = sweeper().takeSeen();
    if (!boxes.isEmpty())
        problem += QStringLiteral(" message box: ") + boxes;
    std::printf("NALU_BENCH ms=%.3f hwm_kb=%lld rows=%d\n", ms, statusKb("VmHWM"), rows);
    // simplified() turns line breaks into spaces, because the parent reads the problem from a
    // single line.
    if (!problem.isEmpty())
        std::printf("NALU_BENCH_PROBLEM %s\n", problem.simplified().toUtf8().constData());
    std::fflush(stdout);
}

// NALU_BENCH_PHASES=1 splits a start-up into its steps, on stderr.
void phases(const char *format, ...)
{
    // Only the printing is skipped: the caller's arguments, such as the statusKb() reads, are
    // evaluated either way.
    if (!qEnvironmentVariableIsSet("NALU_BENCH_PHASES"))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace

// Returns 2 for an unknown mode and 0 otherwise, even after a problem, which travels in the
// printed text instead.
int childMain(const QString &mode)
{
    QString problem;
    QElapsedTimer clock;
    if (mode == QLatin1String("bare")) {
        // Started before the window is constructed, so building it is part of the figure.
        clock.start();
        QMainWindow window;
        auto *table = new QTableView;
        table->setModel(new QStandardItemModel(0, 3, table));
        window.setCentralWidget(table);
        window.resize(1332, 650);
        centre(&window);
        PaintProbe probe(table->viewport());
        window.show();
        if (!probe.wait())
            problem = QStringLiteral("no paint");
        printChildResult(msSince(clock), 0, problem);
        return 0;
    }
    if (mode != QLatin1String("startup") && mode != QLatin1String("memory")) {
        std::fprintf(stderr, "unknown mode %s\n", mode.toUtf8().constData());
        return 2;
    }
    clock.start();
    startup::markStep("start");
    TForm1 form;
    startup::markStep("window built");
    const double constructed = msSince(clock);
    // The run goes on after a refusal, so that the parent still gets a result line along with the
    // problem.
    if (!form.FormCreate())
        problem = QStringLiteral("FormCreate gave up");
    startup::markStep("rest of FormCreate");
    const double created = msSince(clock);
    centre(&form);
    PaintProbe probe(form.grid()->viewport());
    form.show();
    if (!probe.wait())
        problem = QStringLiteral("no paint");
    startup::markStep("shown until the first paint");
    // Taken before anything is printed and before the search below, so both modes report the time
    // to the first paint.
    const double ms = msSince(clock);
    for (const auto &step : startup::takeSteps())
        std::printf("NALU_BENCH_STEP %.3f %s\n", step.second, step.first.toUtf8().constData());
    phases("constructed %.1f, FormCreate done %.1f, painted %.1f ms; VmRSS %lld kB, VmHWM %lld kB\n",
           constructed, created, ms, statusKb("VmRSS"), statusKb("VmHWM"));
    if (mode == QLatin1String("memory")) {
        // Listing again must not leave the first list's memory behind.
        // NALU_BENCH_FIRST_KEY_AFTER_MS: the user's pause before the first
        // key, in which what follows the first paint has its turn.
        const int pause = qEnvironmentVariableIntValue("NALU_BENCH_FIRST_KEY_AFTER_MS");
        if (pause > 0)
            QTest::qWait(pause);
        probe.reset();
        QTest::keyClicks(edit1(form), QStringLiteral("%"));
        probe.wait();
        // The first search after start-up reads the items' search texts.
        phases("after \"%%\": key to paint %.1f ms; VmRSS %lld kB, VmHWM %lld kB\n", probe.ms(), statusKb("VmRSS"),
               statusKb("VmHWM"));
    }
    // In memory mode the row count is the one after the search.
    printChildResult(ms, form.listModel()->rowCount(), problem);
    return 0;
}

} // namespace scenarios

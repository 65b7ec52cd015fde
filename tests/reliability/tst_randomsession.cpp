// A long, seeded session of the main window's commands, driven through the
// real widgets, with the database and the disk checked after every step.
//
// Replay a failure with the seed it prints:   NALU_SEED=<n> ./tst_randomsession
// A fresh seed:                               NALU_SEED=random ./tst_randomsession
// More or fewer steps:                        NALU_STEPS=<n>

#include "modalwatch.h"
#include "sessiontools.h"
#include "tests/app/fixture.h"

#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "kinds/kindlist.h"
#include "kinds/rodzaje.h"
#include "ownership/documentstore.h"
#include "ownership/wlasnoscform.h"
#include "photos/photostrip.h"
#include "core/money.h"
#include "storage/ownership.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QDir>
#include <QDropEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

using testsupport::ModalAnswerer;
using testsupport::SeenBox;
using testsupport::TempHome;

namespace {

// Drives the main window through a long pseudo-random series of user actions and compares the
// window, the database and the stored files with a model after each step. run prepares a home,
// starts the window and draws weighted steps; a step acts through the widgets, foretells the
// outcome and returns a fault text or an empty string. checkInvariants then reads the state back
// over a separate connection. The choices come from one seeded generator, so the order of draws
// decides what a seed replays. Answers to modal windows are queued before the action that opens
// them.
constexpr quint64 kFixedSeed = 20240501;
constexpr int kDefaultSteps = 2000;

const QString kNameMissing = QStringLiteral("Wpisz nazwę przedmiotu.");
// The line break is CR LF because the box's text is compared with this one character by character.
const QString kSerialMissing = QStringLiteral("Wpisz numer seryjny przedmiotu\r\nlub \"-\" jeśli brak.");
const QString kNoCurrentRow = QStringLiteral("Brak zaznaczonego rekordu.");
// What slotFileName gives for a slot without a usable photo. checkStrip expects it wherever no
// record with an existing file fills the slot.
const QString kPlaceholder = QStringLiteral("nofo.png");
// The duplicate question is recognised by this ending; what stands before it is not compared.
const QString kStoreAnyway = QStringLiteral("Zapisać mimo to?");

// Words the session builds its texts from: the characters a search or a
// statement could trip over, and some that only look alike.
const char *const kWords[] = {
    "Rower",
    "rower",
    "ROWER",
    "Żółć",
    "żółć",
    "gęś",
    "Łódź",
    "ŁÓDŹ",
    "O'Brien",
    "'",
    "''",
    "50%",
    "%",
    "_",
    "a_b",
    "100% bawełna",
    "\"cudzysłów\"",
    "; DROP TABLE inw_data; --",
    "SN-1",
    "sn-1",
    "x",
    "ąę",
    "Ñandú",
    "🚲",
    "laptop",
    "Telefon",
    "   ",
    "\\",
    "../..",
    "\t",
};

// The twelve fields of the details panel, in the order of the item's columns.
const char *const kColumns[] = {"nazwa", "opis", "marka", "model", "rozmiar", "kolor",
                                "numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};
// Parallel to kColumns: entry f of both arrays belongs to the same field, in the panel and in the
// add dialog. Entries 0 and 1 are the multi-line fields, the others are one-line fields. Edit1 is
// missing from the list because it is the search box.
const char *const kWidgets[] = {"Memo1", "Memo2", "Edit2", "Edit3", "Edit4", "Edit5",
                                "Edit6", "Edit7", "Edit8", "Edit9", "Edit10", "Edit11"};
constexpr int kFieldCount = 12;
constexpr int kNameField = 0;
constexpr int kSerialField = 6;
// Fields 7 and 8 are the IMEIs and 9 to 11 the MACs. The duplicate checks choose the columns to
// compare by these bounds, so a new order in kColumns has to move them as well.
constexpr int kFirstImeiField = 7;
constexpr int kFirstMacField = 9;

// Types text into a line edit key by key, as a keyboard with every letter
// would; what no key types (a tab) is pasted.
void typeInto(QLineEdit *box, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch = text.mid(i, 1);
        // A surrogate pair goes in as one key event with two characters; i++ steps over the second
        // half, which would otherwise be typed alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ch = text.mid(i++, 2);
        // A high surrogate by itself does not count as printable. The second condition keeps such
        // pairs out of the pasting branch, so an emoji arrives by key event like other letters.
        if (!ch.at(0).isPrint() && !ch.at(0).isHighSurrogate())
            box->insert(ch);
        else if (ch.size() == 1 && ch.at(0).unicode() < 128)
            QTest::keyClick(box, ch.at(0).toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

struct Item {
    QStringList fields; // kFieldCount texts, NULL read as empty
    // 0 stands for no kind: toInt gives it for a NULL column, and the steps write it down when the
    // kind box has no current entry.
    int rodzajId = 0;
};

// One row of inw_images together with the state of its file at the moment of reading. Comparing
// two readings therefore shows a changed record as well as a file overwritten under an unchanged
// record.
struct PhotoRecord {
    qint64 id = 0;
    qint64 dataId = 0;
    int slot = 0;
    QString name;
    QByteArray digest; // of the file the name designates; empty when missing
};

struct Picture {
    QString path;
    // Says how the program has to treat the file, whatever its name suggests: notatka.png holds
    // plain text and is marked false.
    bool isPicture = true;
};

// What a one-line field makes of a text: a line break or a tab is one space.
QString asOneLine(QString text)
{
    // The pair goes first. Replaced one character at a time, CR LF would become two spaces instead
    // of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(u'\t')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

// The question asked before typed changes would be lost, and how it is answered.
struct Question {
    // Shared with the answerer, which fills it in when the box appears. It is meaningful only
    // after the action that opens the box has returned.
    std::shared_ptr<SeenBox> box;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QString text;
    QString warning; // the check a Tak runs into, if any
    std::shared_ptr<SeenBox> warned;
    std::shared_ptr<SeenBox> duplicate; // the question about a duplicate identifier a Tak runs into
    bool duplicateRefused = false;      // ... answered Nie
    qint64 id = 0;
    // The panel as it stood when the question was queued, and beside it the row stored at that
    // moment. settleQuestion checks a Tak against the first and a Nie against the second.
    Item typed;
    Item storedBefore;
    // The user stays where they were: Anuluj, or a Tak the checks refused.
    bool stays() const { return answer == QMessageBox::Cancel || !warning.isEmpty() || duplicateRefused; }
};

// A box whose answer is already queued. checkBoxes reports a fault at the end of the step if it
// did not appear or had another text.
struct ExpectedBox {
    std::shared_ptr<SeenBox> seen;
    QString text; // empty: any text
};

// Owns the window under test and the model that is carried from step to step. The home is held by
// reference and has to outlive the session, because the destructor still closes a window and a
// database that live in it.
class Session {
public:
    Session(quint64 seed, TempHome &home) : m_seed(seed), m_rng(seed), m_home(home) {}
    ~Session()
    {
        m_form.reset();
        {
            // The handle gets a scope of its own: removeDatabase must not be called while a
            // QSqlDatabase for the connection is still alive. The false keeps database() from
            // opening the connection just to have it closed.
            QSqlDatabase check = QSqlDatabase::database(checkName(), false);
            check.close();
        }
        QSqlDatabase::removeDatabase(checkName());
    }

    // Runs the session; returns the first fault found, with what is needed to
    // replay it, or an empty string.
    QString run(int steps);

private:
    // The checks read through a connection apart from the program's. They see what was committed
    // to the file, not what a transaction still open in the window would show.
    static QString checkName() { return QStringLiteral("session-check"); }

    // Set-up.
    bool seedData();
    void makePictures();
    bool startProgram();

    // Steps; each returns a fault or an empty string.
    QString stepSearch();
    QString stepMove();
    QString stepEdit();
    QString stepAdd();
    QString stepDelete();
    QString stepPhoto();
    QString stepDrop();
    QString stepKinds();
    QString stepRestart();
    QString stepOwnership();

    // Checks after every step.
    QString checkInvariants();
    QString checkGrid();
    QString checkDetails();
    QString checkPhotos();
    QString checkStrip();
    QString checkOwnership();
    QString checkKindBox();
    QString checkResponsive();
    QString checkBoxes();

    // Helpers.
    QString randomText(int maxWords, bool allowLong);
    QString randomSearch();
    Picture randomPicture();
    std::optional<Item> storedItem(qint64 id);
    QList<qint64> allIds();
    std::vector<PhotoRecord> photoRecords();
    std::map<qint64, QString> kinds();
    QList<qint64> shownIds() const;
    qint64 currentId() const;
    std::shared_ptr<SeenBox> expectBox(QMessageBox::StandardButton button, const QString &text);
    void runQueued();
    QString describePanel() const;
    bool panelDiffers();
    Question queueQuestion();
    // Another item than self (0: a new item) has one of typed's identifiers.
    bool duplicateExpected(qint64 self, const Item &typed);
    // Tak was said to the duplicates of typed's identifiers for self: the
    // window does not ask again while they stay the same.
    void duplicateAccepted(qint64 self, const Item &typed);
    QString settleQuestion(const Question &q);
    QString checkStored(qint64 id, const Item &typed);
    // Gives 0 to n - 1, so pick(4) is 0, 1, 2 or 3. Each call moves the generator on: a draw
    // added, dropped or moved changes everything a seed produces after it.
    int pick(int n) { return int(m_rng.bounded(quint32(n))); }
    // True for the draws 0 to percent - 1: chance(30) holds for 0 to 29 of 100.
    bool chance(int percent) { return pick(100) < percent; }

    QPlainTextEdit *memo(int n) const { return m_form->findChild<QPlainTextEdit *>(QStringLiteral("Memo%1").arg(n)); }
    QLineEdit *edit(int n) const { return m_form->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n)); }
    QComboBox *kindBox() const { return m_form->findChild<QComboBox *>(QStringLiteral("ComboBox1")); }
    ToggleSwitch *editSwitch() const { return m_form->findChild<ToggleSwitch *>(QStringLiteral("ECSwitch1")); }
    QPushButton *button(const char *name) const { return m_form->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QAction *action(QObject *owner, const char *name) const { return owner->findChild<QAction *>(QString::fromLatin1(name)); }
    // A multi-line field is recognised by the cast, and anything else is taken to be a line edit.
    // kWidgets may therefore name no other kind of widget, and each name in it has to exist in the
    // window.
    QString fieldText(int field) const
    {
        QWidget *w = m_form->findChild<QWidget *>(QString::fromLatin1(kWidgets[field]));
        if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            return m->toPlainText();
        return static_cast<QLineEdit *>(w)->text();
    }
    // Sets the whole text at once, without the key events that typeInto sends. stepEdit reads the
    // panel back through fieldText before it compares, so what counts there is what the widget
    // kept.
    void setFieldText(int field, const QString &text)
    {
        QWidget *w = m_form->findChild<QWidget *>(QString::fromLatin1(kWidgets[field]));
        if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            m->setPlainText(text);
        else
            static_cast<QLineEdit *>(w)->setText(text);
    }

    quint64 m_seed;
    QRandomGenerator m_rng;
    TempHome &m_home;
    std::unique_ptr<TForm1> m_form;
    // Its list is taken at the end of each step in checkBoxes, and an entry in it is a fault.
    reliability::UnexpectedModalWatch m_watch;
    std::vector<ExpectedBox> m_expected;
    std::vector<Picture> m_pictures;
    // What the file chooser installed in startProgram returns next. An empty path stands for a
    // cancelled choice.
    QString m_nextPicture;
    int m_step = 0;
    QString m_action;
    QStringList m_recent;
    // The panel holds texts typed but neither saved nor discarded.
    bool m_panelDirty = false;
    // For each item, the identifiers it had when Tak was said and the clashes known then, as pairs
    // of field number and other item's id. The window is expected to keep silent while the
    // identifiers are unchanged and no new pair has come up.
    std::map<qint64, std::pair<QStringList, std::set<std::pair<int, qint64>>>> m_acceptedDuplicates;
    // Items whose photo and document folders must be gone. An id leaves the set again when stepAdd
    // finds it given to a new item.
    std::set<qint64> m_deleted;
    // Records and file contents before the step, and the slots the step may change.
    std::vector<PhotoRecord> m_before;
    // Together with m_touchedSlots it names the records that checkPhotos leaves out of the
    // comparison with m_before. Both have to match, so the other slots of the same item are still
    // compared. With 0 no item is excepted.
    qint64 m_touchedItem = 0;
    std::set<int> m_touchedSlots;
    qint64 m_deletedThisStep = 0;
    std::map<QString, int> m_stepCounts;
    std::map<QString, qint64> m_stepTime;
    struct Digested {
        struct stat st;
        QByteArray digest;
    };
    std::map<QString, Digested> m_digests;
    // The file's digest, read again only when the file is another one or was written.
    QByteArray digest(const QString &path)
    {
        // A missing file and one that is not regular both give an empty digest, which the photo
        // checks read as a missing photo.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return QByteArray();
        auto known = m_digests.find(path);
        // The inode gives away a file replaced by another one of the same size. The change time
        // gives away a rewrite whose modification time was put back, since a program cannot set it
        // as it can set the other.
        if (known != m_digests.end() && known->second.st.st_ino == st.st_ino && known->second.st.st_size == st.st_size
            && known->second.st.st_mtim.tv_sec == st.st_mtim.tv_sec && known->second.st.st_mtim.tv_nsec == st.st_mtim.tv_nsec
            && known->second.st.st_ctim.tv_nsec == st.st_ctim.tv_nsec)
            return known->second.digest;
        const QByteArray d = reliability::fileDigest(path);
        // The status kept is the one taken before the reading. A write that came in between leaves
        // a different status on disk, so the next call reads the file again.
        m_digests[path] = {st, d};
        return d;
    }
};

bool Session::seedData()
{
    QList<SeedItem> items;
    // The index at the end keeps a name from being blank even when the drawn words are only
    // spaces. The serial numbers run from SN-0 to SN-11, and "SN-1" is among kWords too, so a
    // later edit can run into a stored one. Kinds are drawn from 1 to 12.
    for (int i = 0; i < 12; ++i)
        items << SeedItem{randomText(2, false) + QString::number(i), QStringLiteral("SN-%1").arg(i), 1 + pick(12)};
    if (!seedDatabase(m_home, items))
        return false;
    // Opened after the seeding and kept open until the destructor, because the readers below ask
    // for the connection by name and take it to be open.
    QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkName());
    check.setDatabaseName(m_home.dbPath());
    return check.open();
}

void Session::makePictures()
{
    // Three folders with some names in common, so that a picture may arrive
    // under a name another slot already uses for a different one.
    const char *const names[] = {"zdjęcie.png", "IMG 0001.jpg", "O'Brien \"x\".png", ".ukryte.png",
                                 "rower.bmp", "a.png", "Łódź nocą.jpg", "bez rozszerzenia"};
    const QString root = m_home.path() + QStringLiteral("/obrazy");
    // Parallel to names. The format is passed to save explicitly, because a name such as "bez
    // rozszerzenia" has no suffix to choose it by.
    const char *const formats[] = {"PNG", "JPG", "PNG", "PNG", "BMP", "PNG", "JPG", "PNG"};
    for (const char *folder : {"a", "b", "c"}) {
        for (size_t i = 0; i < std::size(names); ++i) {
            // Leaves out about one name in three for each folder, so how many pictures there are
            // depends on the seed.
            if (pick(3) == 0)
                continue;
            const QString path = root + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/')
                + QString::fromUtf8(names[i]);
            // Sides from 4 to 63 pixels with a random colour and line. Pictures of the same name
            // in different folders thus nearly always differ in their bytes, and a digest can tell
            // which of them a slot holds.
            QImage image(4 + pick(60), 4 + pick(60), QImage::Format_RGB32);
            image.fill(QColor::fromRgb(m_rng.generate() & 0xffffff));
            // The painter is a temporary: it ends with this statement, before the image is saved.
            QPainter(&image).drawLine(0, 0, pick(image.width()), pick(image.height()));
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (image.save(path, formats[i]))
                m_pictures.push_back({path, true});
        }
    }
    // Files that are not pictures, under picture names.
    for (const char *name : {"notatka.png", "pusty.jpg"}) {
        const QString path = root + QStringLiteral("/zle/") + QString::fromUtf8(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            // pusty.jpg is left with zero bytes, so the two files fail to be pictures in different
            // ways.
            if (QByteArray(name) == "notatka.png")
                f.write("To nie jest obraz.\n");
            f.close();
            m_pictures.push_back({path, false});
        }
    }
}

bool Session::startProgram()
{
    m_form = std::make_unique<TForm1>();
    if (!m_form->FormCreate())
        return false;
    m_form->show();
    // stepMove clicks at positions inside the grid's viewport, which needs a window that is laid
    // out and on the screen.
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        return false;
    // Installed anew for each window, since a restart brings a new photo strip. The function reads
    // m_nextPicture when the strip calls it, so a step has to set the path before it triggers a
    // command.
    m_form->photoStrip()->setFileChooser([this] { return m_nextPicture; });
    m_panelDirty = false;
    return true;
}

QString Session::randomText(int maxWords, bool allowLong)
{
    QString text;
    // One to maxWords words. Since some of the words are only spaces or a tab, the whole text can
    // be blank; the steps test for that with searchTextInForce where a blank text would be
    // refused.
    const int words = 1 + pick(maxWords);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QString::fromUtf8(kWords[pick(int(std::size(kWords)))]);
    }
    if (chance(30))
        text += QString::number(pick(1000));
    // Now and then a long text, and rarely one longer than a line edit takes
    // by default (32767 characters).
    const int roll = allowLong ? pick(1000) : 1000;
    // Rolls 0 to 4 give 33000 to 39999 characters and rolls 5 to 39 give 1000 to 3999; the others
    // leave the text as it is. Without allowLong the roll is fixed at 1000, which means no long
    // text and no draw.
    const int target = roll < 5 ? 33000 + pick(7000) : roll < 40 ? 1000 + pick(3000)
                                                                 : 0;
    if (target > 0) {
        // One copy more than the whole quotient, so that there is enough to cut: 7 characters and
        // a target of 1000 give 142 + 1 copies, 1001 characters, cut to 1000. The division is
        // sound because no entry of kWords is empty.
        text = text.repeated(target / text.size() + 1).left(target);
        if (text.back().isHighSurrogate()) // no half characters
            text.chop(1);
    }
    return text;
}

QString Session::randomSearch()
{
    // 0 clears the search, 1 and 2 are the cases below, and 3 and 4 both fall to the default.
    switch (pick(5)) {
    case 0:
        return QString();
    case 1: {
        // A piece of a name or an identifier that is listed, so searches find
        // something: half the time the name, else the serial number, an IMEI or
        // a MAC, whose separators the piece may hold or leave out.
        const QList<qint64> ids = allIds();
        if (ids.isEmpty())
            return QStringLiteral("x");
        const std::optional<Item> item = storedItem(ids[pick(int(ids.size()))]);
        // Half of the draws take the name. The others take kSerialField + pick(6), one of the
        // fields 6 to 11.
        const int field = pick(2) == 0 ? kNameField : kSerialField + pick(kFieldCount - kSerialField);
        QString name = item ? item->fields[field].left(200) : QString();
        if (field != kNameField && pick(2) == 0)
            name.remove(QRegularExpression(QStringLiteral("[-:./ ]")));
        if (name.isEmpty())
            return QStringLiteral("a");
        int from = pick(int(name.size()));
        // One to six characters, cut at the end of the text: with 8 characters, from 6 and a draw
        // of 4, the end would be 11 and becomes 8.
        int to = qMin(int(name.size()), from + 1 + pick(6));
        // Whole characters only: half of a surrogate pair is no text.
        if (name.at(from).isLowSurrogate())
            --from;
        if (to < name.size() && name.at(to).isLowSurrogate())
            ++to;
        return name.mid(from, to - from);
    }
    case 2:
        return QStringLiteral("  ") + randomText(1, false) + QStringLiteral(" ");
    default:
        return randomText(2, false);
    }
}

Picture Session::randomPicture()
{
    // Needs the list that makePictures fills, since an empty one has no entry to pick.
    return m_pictures[size_t(pick(int(m_pictures.size())))];
}

// Reads the row anew on each call, so a caller that wants the state before an action has to call
// it before that action. The result is empty when no row has the id or the query fails.
std::optional<Item> Session::storedItem(qint64 id)
{
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT nazwa, opis, marka, model, rozmiar, kolor, numer_ident, imei_1, imei_2, "
                             "mac_1, mac_2, mac_3, rodzaj_id FROM inw_data WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    Item item;
    for (int i = 0; i < kFieldCount; ++i)
        item.fields << (q.value(i).isNull() ? QString() : q.value(i).toString());
    item.rodzajId = q.value(kFieldCount).toInt();
    return item;
}

// In ascending order. stepAdd relies on it when it takes the last id for the new item, and the
// lists from before and after a step can be compared directly.
QList<qint64> Session::allIds()
{
    QList<qint64> ids;
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id FROM inw_data ORDER BY id"))) {
        while (q.next())
            ids << q.value(0).toLongLong();
    }
    return ids;
}

std::vector<PhotoRecord> Session::photoRecords()
{
    std::vector<PhotoRecord> records;
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id, data_id, image_order, filename FROM inw_images ORDER BY id"))) {
        while (q.next()) {
            PhotoRecord r;
            r.id = q.value(0).toLongLong();
            r.dataId = q.value(1).toLongLong();
            r.slot = q.value(2).toInt();
            r.name = q.value(3).toString();
            // The digest is taken along with the row, so the snapshot run makes before a step also
            // records the contents of the files. digest() reads again only the files that changed,
            // which keeps repeated calls cheap.
            r.digest = digest(nalu::itemPhotoDir(r.dataId) + QLatin1Char('/') + r.name);
            records.push_back(r);
        }
    }
    return records;
}

std::map<qint64, QString> Session::kinds()
{
    std::map<qint64, QString> all;
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj"))) {
        while (q.next())
            all[q.value(0).toLongLong()] = q.value(1).toString();
    }
    return all;
}

// The ids come in row order. checkGrid compares them with a list sorted by id, so it also finds
// rows shown in the wrong order.
QList<qint64> Session::shownIds() const
{
    // What the grid shows, read through the view's own model.
    QList<qint64> ids;
    QAbstractItemModel *model = m_form->grid()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        ids << model->index(r, ItemListModel::IdColumn).data().toLongLong();
    return ids;
}

qint64 Session::currentId() const
{
    const auto item = m_form->currentItem();
    // 0 stands for no current row; the steps test for it before they use the id.
    return item ? item->id : 0;
}

// Queues the answer and notes the box for checkBoxes. It has to be called before the action that
// opens the box, since a modal box holds up that action until it is answered. Several boxes of one
// step are queued in the order in which they are expected.
std::shared_ptr<SeenBox> Session::expectBox(QMessageBox::StandardButton button, const QString &text)
{
    auto seen = ModalAnswerer::press(button);
    m_expected.push_back({seen, text});
    return seen;
}

void Session::runQueued()
{
    // Queued method calls are delivered first and the remaining events after them. The photo steps
    // call this after a command, so that whatever the command left in the queue is done before
    // they read the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- steps

QString Session::stepSearch()
{
    const QString text = randomSearch();
    m_action = QStringLiteral("search \"%1\"").arg(text);
    QLineEdit *box = edit(1);
    // From an empty search to an empty one nothing changes, and then no question about unsaved
    // texts is due.
    const bool changes = !box->text().isEmpty() || !text.isEmpty();
    std::optional<Question> question;
    if (changes && panelDiffers())
        question = queueQuestion();
    if (question && question->stays()) {
        // The first key that changes the search asks; the search stays.
        const QString inForce = box->text();
        if (!box->text().isEmpty()) {
            // The box is emptied by keys, as a user would do it. The deletion is the change that
            // brings the question, and after an answer that keeps the panel the old search has to
            // stand here again.
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_Backspace);
        } else {
            // The box is empty and yet the search changes, so text has at least one character. If
            // it begins with a surrogate pair, both halves are typed together.
            typeInto(box, text.left(text.at(0).isHighSurrogate() ? 2 : 1));
        }
        m_action += QStringLiteral(", unsaved changes kept");
        if (box->text() != inForce)
            return QStringLiteral("the search box holds \"%1\" after cancelling, \"%2\" before").arg(box->text(), inForce);
        return settleQuestion(*question);
    }
    if (!box->text().isEmpty()) {
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
    }
    typeInto(box, text);
    // Compared with the one-line form, because a tab among the drawn words is expected to arrive
    // as a space.
    if (box->text() != asOneLine(text))
        return QStringLiteral("the search box holds \"%1\" after typing \"%2\"").arg(box->text(), text);
    if (question)
        return settleQuestion(*question);
    // No question was due, so the panel did not differ from the stored item. After a changed
    // search it is expected to show stored texts again, and checkDetails may compare it.
    if (changes)
        m_panelDirty = false;
    return QString();
}

QString Session::stepMove()
{
    DataGrid *grid = m_form->grid();
    const qint64 before = currentId();
    const int rows = grid->model()->rowCount();
    // Leaving changed texts asks first; a key may also not move at all.
    std::optional<Question> question;
    // Queued in case the cursor moves. A click on the current row changes nothing, just as a key
    // at the end of the list; the answer is then taken back with reset.
    if (panelDiffers())
        question = queueQuestion();
    if (rows > 0 && chance(40)) {
        const int row = pick(rows);
        m_action = QStringLiteral("click row %1").arg(row);
        const QModelIndex index = grid->model()->index(row, ItemListModel::NazwaColumn);
        // Read before the click: a Tak saves the item on the way out, and with its new texts it
        // may leave the list, after which the same row number would mean another item.
        const qint64 clicked = grid->model()->index(row, ItemListModel::IdColumn).data().toLongLong();
        // visualRect of a row scrolled out of sight lies outside the viewport, and the click would
        // miss it.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        if (question && clicked != before) {
            const QString fault = settleQuestion(*question);
            if (!fault.isEmpty())
                return fault;
            if (question->stays()) {
                if (currentId() != before)
                    return QStringLiteral("the cursor left item %1 with its changes kept").arg(before);
                return QString();
            }
            // Marks the question as settled, so that the block after both branches does not settle
            // it a second time.
            question.reset();
        } else if (question) {
            // The click hit the current row and no question was due. An answer left in the queue
            // would be reported by checkBoxes as a window that never came.
            ModalAnswerer::reset();
            question.reset();
        }
        if (currentId() != clicked)
            return QStringLiteral("a click on row %1 did not make it current").arg(row);
    } else {
        static const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Up, Qt::NoModifier}, {Qt::Key_PageDown, Qt::NoModifier}, {Qt::Key_PageUp, Qt::NoModifier}, {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier}};
        const auto &key = keys[pick(int(std::size(keys)))];
        m_action = QStringLiteral("key %1").arg(QKeySequence(key.first | key.second).toString());
        QTest::keyClick(grid, key.first, key.second);
    }
    if (question) {
        // No question is acceptable as long as the cursor stayed where it was; the queued answer
        // is then dropped and the texts stay on the panel.
        if (!question->box->seen) {
            if (currentId() != before)
                return QStringLiteral("the cursor left changed texts without a question");
            ModalAnswerer::reset();
            return QString();
        }
        const QString fault = settleQuestion(*question);
        if (!fault.isEmpty())
            return fault;
        if (question->stays() && currentId() != before)
            return QStringLiteral("the cursor left item %1 with its changes kept").arg(before);
    }
    // Another item's texts are on the panel now. If the cursor did not move, the flag keeps its
    // value, since texts from an earlier edit may still be there.
    if (currentId() != before)
        m_panelDirty = false;
    return QString();
}

QString Session::stepEdit()
{
    // The switch may still be on from an earlier edit that was left unsaved; clicking it then
    // would turn editing off.
    if (!editSwitch()->isChecked())
        QTest::mouseClick(editSwitch(), Qt::LeftButton);
    if (!editSwitch()->isChecked() || !button("Button2")->isEnabled())
        return QStringLiteral("the editing switch does not turn on");
    QStringList changed;
    for (int f = 0; f < kFieldCount; ++f) {
        if (!chance(30))
            continue;
        QString text = randomText(3, true);
        // One to four characters of white space, which makes the field blank, so that a save or a
        // Tak later on has something to refuse.
        if ((f == kNameField || f == kSerialField) && chance(8))
            text = QStringLiteral(" \n\t ").left(1 + pick(4));
        // Fields 0 and 1 have several lines and keep their line breaks; for the one-line fields
        // the breaks are taken out.
        if (f > 1)
            text.remove(QLatin1Char('\n'));
        setFieldText(f, text);
        changed << QString::fromLatin1(kWidgets[f]);
    }
    if (chance(30)) {
        // Runs from -1, no kind chosen, to count() - 1.
        const int index = pick(kindBox()->count() + 1) - 1;
        kindBox()->setCurrentIndex(index);
        changed << QStringLiteral("ComboBox1=%1").arg(index);
    }
    // Set even if no field was drawn. It only makes checkDetails skip its comparison; whether a
    // question is due is decided by panelDiffers from the texts themselves.
    m_panelDirty = true;

    const int ending = pick(100);
    // Of 100 draws, 45 save, 25 discard and 30 leave the changes on the panel, where a later step
    // runs into them.
    if (ending < 45) {
        m_action = QStringLiteral("edit %1, save").arg(changed.join(QLatin1Char(',')));
        Item typed;
        for (int f = 0; f < kFieldCount; ++f)
            typed.fields << fieldText(f);
        typed.rodzajId = kindBox()->currentIndex() < 0 ? 0 : kindBox()->currentData().toInt();
        const qint64 id = currentId();
        // At most one of the three boxes is expected, in this order: a blank name hides a blank
        // serial number, and both hide a missing current row.
        const bool blankName = reliability::searchTextInForce(typed.fields[kNameField]).isEmpty();
        const bool blankSerial = reliability::searchTextInForce(typed.fields[kSerialField]).isEmpty();
        if (blankName)
            expectBox(QMessageBox::Ok, kNameMissing);
        else if (blankSerial)
            expectBox(QMessageBox::Ok, kSerialMissing);
        else if (id == 0)
            expectBox(QMessageBox::Ok, kNoCurrentRow);
        const std::optional<Item> storedBefore = id != 0 ? storedItem(id) : std::nullopt;
        std::shared_ptr<SeenBox> duplicate;
        bool duplicateRefused = false;
        // Asked before the click, while the table still holds the state the window will compare
        // with. With a blank field or no current item the save is refused earlier, so no duplicate
        // question is queued.
        if (!blankName && !blankSerial && id != 0 && duplicateExpected(id, typed)) {
            duplicateRefused = chance(50);
            // The empty text lets checkBoxes accept any wording; the ending is compared after the
            // click.
            duplicate = expectBox(duplicateRefused ? QMessageBox::No : QMessageBox::Yes, QString());
            m_action += duplicateRefused ? QStringLiteral(", duplicate kept out") : QStringLiteral(", duplicate stored");
            m_stepCounts[duplicateRefused ? QStringLiteral("duplicates kept out") : QStringLiteral("duplicates stored")]++;
        }
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        // Noted once the window has asked and got its Tak, so that the same clash is not expected
        // to bring the question again.
        if (duplicate && duplicate->seen && !duplicateRefused)
            duplicateAccepted(id, typed);
        if (duplicate && duplicate->seen && !duplicate->text.endsWith(kStoreAnyway))
            return QStringLiteral("the duplicate question reads \"%1\"").arg(duplicate->text);
        // A refused save must leave everything as it was, and the texts stay unsaved on the panel.
        // m_panelDirty therefore stays true when this branch returns.
        if (blankName || blankSerial || id == 0 || duplicateRefused) {
            if (!editSwitch()->isChecked())
                return QStringLiteral("a refused save left the editing mode");
            if (duplicateRefused) {
                const std::optional<Item> after = storedItem(id);
                if (!after || !storedBefore || after->fields != storedBefore->fields
                    || after->rodzajId != storedBefore->rodzajId)
                    return QStringLiteral("a save answered Nie to the duplicate question changed item %1").arg(id);
                // The comparison is with the panel as it was read before the click, so a form
                // reloaded from the database after the Nie is found as well.
                for (int f = 0; f < kFieldCount; ++f) {
                    if (fieldText(f) != typed.fields[f])
                        return QStringLiteral("a save answered Nie to the duplicate question changed the form");
                }
            }
            return QString();
        }
        const QString fault = checkStored(id, typed);
        if (!fault.isEmpty())
            return fault;
        if (editSwitch()->isChecked())
            return QStringLiteral("the editing mode stays on after a save");
        // With its new texts the item may no longer match the search. Only while it is still
        // listed does the cursor have to be on it.
        const QList<qint64> shown = shownIds();
        if (shown.contains(id) && currentId() != id)
            return QStringLiteral("the saved item %1 is listed but not current (current %2)").arg(id).arg(currentId());
        m_panelDirty = false;
    } else if (ending < 70) {
        m_action = QStringLiteral("edit %1, discard").arg(changed.join(QLatin1Char(',')));
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        if (editSwitch()->isChecked())
            return QStringLiteral("the editing mode stays on after discarding");
        m_panelDirty = false;
    } else {
        m_action = QStringLiteral("edit %1, left unsaved").arg(changed.join(QLatin1Char(',')));
    }
    return QString();
}

QString Session::stepAdd()
{
    Item typed;
    for (int f = 0; f < kFieldCount; ++f) {
        // The name and the serial number get a text at once, without a draw of chance; each other
        // field is filled in 40 of 100 cases.
        QString text = f == kNameField || f == kSerialField || chance(40) ? randomText(2, true) : QString();
        // The texts are later compared with the stored ones exactly, so tabs are turned into the
        // spaces that the one-line fields are expected to keep.
        if (f > 1)
            text = asOneLine(text.remove(QLatin1Char('\n')));
        typed.fields << text;
    }
    // A blank name or serial number would be refused. They are filled in here so that the only
    // refusal for an empty name is the one blankFirst brings about on purpose.
    if (reliability::searchTextInForce(typed.fields[kNameField]).isEmpty())
        typed.fields[kNameField] = QStringLiteral("Nowy");
    if (reliability::searchTextInForce(typed.fields[kSerialField]).isEmpty())
        typed.fields[kSerialField] = QStringLiteral("-");
    const bool blankFirst = chance(10);
    const bool cancel = chance(10);
    // Drawn before the dialog exists and brought into range once its kind box is known: with 12
    // kinds, 25 gives 25 % 13 - 1 = 11, the last entry, and 26 gives -1, no kind.
    const int kindPick = pick(100);
    m_action = QStringLiteral("add \"%1\"%2%3").arg(typed.fields[kNameField].left(40), blankFirst ? QStringLiteral(" after an empty name") : QString(), cancel ? QStringLiteral(", cancelled") : QString());
    std::optional<Question> question;
    if (panelDiffers()) {
        question = queueQuestion();
        if (question->stays()) {
            // The add dialog does not open; the changes stay on the panel.
            m_action += QStringLiteral(", unsaved changes kept");
            const QList<qint64> idsBefore = allIds();
            QTest::mouseClick(button("Button1"), Qt::LeftButton);
            if (allIds() != idsBefore)
                return QStringLiteral("the items changed though the add was not opened");
            return settleQuestion(*question);
        }
    }
    const QList<qint64> idsBefore = allIds();
    // The handler holds its own copies of these pointers and reports through them. done stays
    // empty if no dialog came, begins with "ok:" when the handler got through, and holds a fault
    // text otherwise.
    auto done = std::make_shared<QString>();
    auto warning = std::make_shared<std::shared_ptr<SeenBox>>();
    auto declined = std::make_shared<bool>(false);
    // Queued after the answers of queueQuestion, because the question about unsaved texts comes
    // before the dialog opens.
    ModalAnswerer::handle([=](QWidget *dialog) {
        if (dialog->objectName() != QStringLiteral("TDodajPrzedmiotForm")) {
            *done = QStringLiteral("expected the add dialog, got ") + dialog->objectName();
            dialog->close();
            return;
        }
        auto set = [dialog](int field, const QString &text) {
            QWidget *w = dialog->findChild<QWidget *>(QString::fromLatin1(kWidgets[field]));
            if (auto *m = qobject_cast<QPlainTextEdit *>(w))
                m->setPlainText(text);
            else
                static_cast<QLineEdit *>(w)->setText(text);
        };
        auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        for (int f = 0; f < kFieldCount; ++f)
            set(f, typed.fields[f]);
        kinds->setCurrentIndex(kindPick % (kinds->count() + 1) - 1);
        if (blankFirst) {
            set(kNameField, QStringLiteral("  "));
            *warning = ModalAnswerer::press(QMessageBox::Ok);
            // The warning box is modal, so click() returns after it has been answered, and the
            // next line can test whether the dialog stayed open.
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            if (!dialog->isVisible()) {
                *done = QStringLiteral("the add dialog closed on an empty name");
                return;
            }
            set(kNameField, typed.fields[kNameField]);
        }
        // The data of the chosen kind is sent back behind "ok:", since the dialog and its box are
        // not at hand after the click that opens them returns.
        const QString kindText = kinds->currentIndex() < 0 ? QString() : kinds->currentData().toString();
        *done = QStringLiteral("ok:") + kindText;
        // Asked now, with any save on the way out of the panel done.
        if (!cancel && duplicateExpected(0, typed)) {
            // Drawn inside the handler, between the draws of this step and those of the next. It
            // takes part in the replay like the others.
            const bool refused = chance(50);
            auto box = ModalAnswerer::press(refused ? QMessageBox::No : QMessageBox::Yes);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            if (!box->seen || !box->text.endsWith(kStoreAnyway)) {
                *done = QStringLiteral("no duplicate question in the add dialog");
                dialog->close();
                return;
            }
            m_stepCounts[refused ? QStringLiteral("duplicates kept out") : QStringLiteral("duplicates stored")]++;
            // After a Tak the click above has already stored the item, so there is nothing left to
            // press.
            if (!refused)
                return;
            *declined = true;
            if (!dialog->isVisible()) {
                *done = QStringLiteral("the add dialog closed on Nie to the duplicate question");
                return;
            }
        }
        // Button3 leaves the dialog without storing, which also ends a dialog whose duplicate was
        // refused. Button2 stores the item.
        dialog->findChild<QPushButton *>(QString::fromLatin1(cancel || *declined ? "Button3" : "Button2"))->click();
    });
    QTest::mouseClick(button("Button1"), Qt::LeftButton);
    if (question) {
        const QString fault = settleQuestion(*question);
        if (!fault.isEmpty())
            return fault;
    }
    if (!done->startsWith(QLatin1String("ok:")))
        return done->isEmpty() ? QStringLiteral("the add dialog never showed") : *done;
    if (blankFirst && (!*warning || !(*warning)->seen || (*warning)->text != kNameMissing))
        return QStringLiteral("no warning for the empty name in the add dialog");
    // Cuts off "ok:". If no kind was chosen the rest is empty and converts to 0, the value used
    // for no kind.
    typed.rodzajId = done->mid(3).toInt();
    const QList<qint64> idsAfter = allIds();
    if (*declined)
        m_action += QStringLiteral(", duplicate kept out");
    if (cancel || *declined) {
        // The list was taken before the question was answered. That does no harm, since a Tak
        // there changes an item but neither adds nor removes one.
        if (idsAfter != idsBefore)
            return QStringLiteral("a cancelled add changed the items");
        return QString();
    }
    m_panelDirty = false;
    if (idsAfter.size() != idsBefore.size() + 1)
        return QStringLiteral("%1 items after an add, %2 before").arg(idsAfter.size()).arg(idsBefore.size());
    // The ids are sorted, and the new item is taken to have the highest one.
    const qint64 id = idsAfter.last();
    const std::optional<Item> stored = storedItem(id);
    for (int f = 0; f < kFieldCount; ++f) {
        if (!stored || stored->fields[f] != typed.fields[f])
            return QStringLiteral("%1 of the added item %2 was not stored as typed (%3 characters typed)")
                .arg(QLatin1String(kColumns[f]))
                .arg(id)
                .arg(typed.fields[f].size());
    }
    if (stored->rodzajId != typed.rodzajId)
        return QStringLiteral("the added item has kind %1, chosen %2").arg(stored->rodzajId).arg(typed.rodzajId);
    // A folder left from an earlier item of the same id is not inherited.
    if (QFileInfo::exists(nalu::itemPhotoDir(id)))
        return QStringLiteral("the new item %1 starts with a photo folder").arg(id);
    // An id can come back after its item was deleted. Left in the set, it would make checkPhotos
    // report the new item as a deleted one that is still stored.
    m_deleted.erase(id);
    // The new item need not match the search. The cursor is expected on the last row listed,
    // whichever item that is.
    const QList<qint64> shown = shownIds();
    if (!shown.isEmpty() && currentId() != shown.last())
        return QStringLiteral("after an add the cursor is on %1, not on the last row %2").arg(currentId()).arg(shown.last());
    m_stepCounts[QStringLiteral("items added")]++;
    return QString();
}

// Foretells whether leaving the panel brings the question. It compares the widgets with the stored
// row and not with m_panelDirty, because an edit may have drawn no field or typed the text that
// was there before. With editing off or no current item there is nothing to lose.
bool Session::panelDiffers()
{
    const qint64 id = currentId();
    if (!editSwitch()->isChecked() || id == 0)
        return false;
    const std::optional<Item> stored = storedItem(id);
    if (!stored)
        return false;
    for (int f = 0; f < kFieldCount; ++f) {
        if (fieldText(f) != stored->fields[f])
            return true;
    }
    // A stored kind the box does not hold is shown as none.
    const int storedKind = kindBox()->findData(stored->rodzajId) < 0 ? 0 : stored->rodzajId;
    const int shownKind = kindBox()->currentIndex() < 0 ? 0 : kindBox()->currentData().toInt();
    return storedKind != shownKind;
}

// Queues the answers to all that leaving the panel may bring, in the order of appearance: the
// question, then after a Tak either the warning about a missing field or the duplicate question.
// Call it before the action. After the action, either settleQuestion checks the outcome or the
// answers are taken back with reset.
Question Session::queueQuestion()
{
    Question q;
    q.id = currentId();
    const std::optional<Item> stored = storedItem(q.id);
    q.text = QStringLiteral("Zapisać zmiany w przedmiocie „%1”?").arg(stored ? stored->fields[kNameField] : QString());
    if (stored)
        q.storedBefore = *stored;
    const int roll = pick(100);
    // Tak and Nie come in 35 of 100 cases each, Anuluj in the remaining 30.
    q.answer = roll < 35 ? QMessageBox::Yes : roll < 70 ? QMessageBox::No
                                                        : QMessageBox::Cancel;
    for (int f = 0; f < kFieldCount; ++f)
        q.typed.fields << fieldText(f);
    q.typed.rodzajId = kindBox()->currentIndex() < 0 ? 0 : kindBox()->currentData().toInt();
    if (q.answer == QMessageBox::Yes) {
        if (reliability::searchTextInForce(q.typed.fields[kNameField]).isEmpty())
            q.warning = kNameMissing;
        else if (reliability::searchTextInForce(q.typed.fields[kSerialField]).isEmpty())
            q.warning = kSerialMissing;
    }
    // Goes straight to the answerer and not through expectBox: stepMove accepts that no question
    // comes when the cursor stays, and checkBoxes would report such a box as missing.
    q.box = ModalAnswerer::press(q.answer);
    if (!q.warning.isEmpty()) {
        // A missing field is refused before duplicates are looked at, so only one of the two
        // follow-up boxes is queued.
        q.warned = ModalAnswerer::press(QMessageBox::Ok);
    } else if (q.answer == QMessageBox::Yes && duplicateExpected(q.id, q.typed)) {
        q.duplicateRefused = chance(50);
        q.duplicate = ModalAnswerer::press(q.duplicateRefused ? QMessageBox::No : QMessageBox::Yes);
        m_stepCounts[q.duplicateRefused ? QStringLiteral("duplicates kept out") : QStringLiteral("duplicates stored")]++;
    }
    m_action += QStringLiteral(" [asked, answered %1%2]")
                    .arg(q.answer == QMessageBox::Yes ? QStringLiteral("Tak") : q.answer == QMessageBox::No ? QStringLiteral("Nie")
                                                                                                            : QStringLiteral("Anuluj"),
                         q.warning.isEmpty() ? QString() : QStringLiteral(", refused"));
    return q;
}

// Collects the clashes of typed's identifiers with all other rows and then drops the case where
// Tak has already covered them. Both sides are compared in identifierForm, so two spellings with
// the same form clash. A field whose form is empty clashes with nothing.
bool Session::duplicateExpected(qint64 self, const Item &typed)
{
    using reliability::identifierForm;
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data")))
        return false;
    // Field of the item, and the other item's columns (1: serial, 2-3: IMEIs, 4-6: MACs) it is compared with.
    auto sameIn = [&](int field, int first, int last) {
        const QList<uint> mine = identifierForm(typed.fields[field]);
        if (mine.isEmpty())
            return false;
        for (int c = first; c <= last; ++c) {
            // q stands on the row of the other item while this runs, and c counts the columns of
            // the SELECT, in which 0 is the id.
            if (identifierForm(q.value(c).toString()) == mine)
                return true;
        }
        return false;
    };
    std::set<std::pair<int, qint64>> clashes; // the item's field, the other item
    while (q.next()) {
        const qint64 other = q.value(0).toLongLong();
        if (other == self)
            continue;
        for (int f = kSerialField; f < kFieldCount; ++f) {
            // A serial number is compared with serial numbers, an IMEI with both IMEI columns and
            // a MAC with all three MAC columns. An IMEI typed into field 8 thus also clashes with
            // another item's imei_1.
            const bool same = f == kSerialField ? sameIn(f, 1, 1) : f < kFirstMacField ? sameIn(f, 2, 3)
                                                                                       : sameIn(f, 4, 6);
            if (same)
                clashes.emplace(f, other);
        }
    }
    if (clashes.empty())
        return false;
    // Tak said for this item's very identifiers is not asked again, unless
    // another item took one of them since.
    const auto accepted = m_acceptedDuplicates.find(self);
    // A new item has no id under which an answer could be kept, so it is asked about each time.
    // The six identifiers are compared as typed, not in normal form: another spelling of the same
    // number brings the question back.
    if (self == 0 || accepted == m_acceptedDuplicates.end()
        || accepted->second.first != typed.fields.mid(kSerialField))
        return true;
    // Clashes that have gone since the Tak do not matter; a single new pair of field and item
    // brings the question back.
    for (const auto &clash : clashes) {
        if (!accepted->second.second.count(clash))
            return true;
    }
    return false;
}

// Called once the boxes have been seen, so the save may already be in the table. That makes no
// difference, because the item's own row is skipped and the other rows are unchanged. It gathers
// the same pairs as duplicateExpected, which compares them later.
void Session::duplicateAccepted(qint64 self, const Item &typed)
{
    if (self == 0)
        return;
    using reliability::identifierForm;
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data")))
        return;
    std::set<std::pair<int, qint64>> clashes;
    while (q.next()) {
        const qint64 other = q.value(0).toLongLong();
        if (other == self)
            continue;
        for (int f = kSerialField; f < kFieldCount; ++f) {
            const QList<uint> mine = identifierForm(typed.fields[f]);
            if (mine.isEmpty())
                continue;
            // The first and last column for the field: 1 to 1 for the serial number, 2 to 3 for an
            // IMEI and 4 to 6 for a MAC. The choice has to agree with the one in
            // duplicateExpected, or accepted pairs would not match.
            const int first = f == kSerialField ? 1 : f < kFirstMacField ? 2
                                                                         : 4;
            const int last = f == kSerialField ? 1 : f < kFirstMacField ? 3
                                                                        : 6;
            for (int c = first; c <= last; ++c) {
                if (identifierForm(q.value(c).toString()) == mine)
                    clashes.emplace(f, other);
            }
        }
    }
    // Replaces an earlier answer for the item as a whole, so an acceptance of former identifiers
    // does not linger.
    m_acceptedDuplicates[self] = {typed.fields.mid(kSerialField), clashes};
}

// The counterpart of queueQuestion, called after the action. It first compares the boxes that came
// with those foretold and then the effect: a user who stays keeps cursor and texts, a Tak has
// stored the typed texts, a Nie has left the row as it was.
QString Session::settleQuestion(const Question &q)
{
    if (!q.box->seen)
        return QStringLiteral("no question \"%1\" before leaving changed texts").arg(q.text);
    if (q.box->text != q.text)
        return QStringLiteral("asked \"%1\", expected \"%2\"").arg(q.box->text, q.text);
    if (q.box->buttons != (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel))
        return QStringLiteral("the question does not offer Tak / Nie / Anuluj");
    m_stepCounts[q.answer == QMessageBox::Yes      ? (q.warning.isEmpty() ? QStringLiteral("changes saved on leaving")
                                                                          : QStringLiteral("changes refused on leaving"))
                     : q.answer == QMessageBox::No ? QStringLiteral("changes discarded on leaving")
                                                   : QStringLiteral("leavings cancelled")]++;
    if (!q.warning.isEmpty() && (!q.warned->seen || q.warned->text != q.warning))
        return QStringLiteral("a Tak with \"%1\" missing was not refused with its warning").arg(q.warning);
    if (q.duplicate && (!q.duplicate->seen || !q.duplicate->text.endsWith(kStoreAnyway)))
        return QStringLiteral("a Tak storing a duplicate identifier was not asked about it");
    // Noted before the return for a user who stays. A refused duplicate is not an acceptance and
    // leaves the record alone.
    if (q.duplicate && !q.duplicateRefused)
        duplicateAccepted(q.id, q.typed);
    if (q.stays()) {
        // panelDiffers reads widgets and row again: if the texts had been saved or thrown away in
        // spite of the answer, the two would now agree.
        if (!panelDiffers() || currentId() != q.id)
            return QStringLiteral("the changed texts of item %1 are gone after %2").arg(q.id).arg(!q.warning.isEmpty() ? q.warning : q.duplicateRefused ? kStoreAnyway
                                                                                                                                                        : QStringLiteral("Anuluj"));
        return QString();
    }
    // From here on the answer was a Tak that went through or a Nie, and neither leaves unsaved
    // texts on the panel.
    m_panelDirty = false;
    if (q.answer == QMessageBox::Yes)
        return checkStored(q.id, q.typed);
    // Nie: the item keeps what it had.
    const std::optional<Item> stored = storedItem(q.id);
    if (!stored || stored->fields != q.storedBefore.fields || stored->rodzajId != q.storedBefore.rodzajId)
        return QStringLiteral("item %1 changed though its changes were discarded").arg(q.id);
    return QString();
}

QString Session::checkStored(qint64 id, const Item &typed)
{
    const std::optional<Item> stored = storedItem(id);
    if (!stored)
        return QStringLiteral("item %1 is gone after its save").arg(id);
    for (int f = 0; f < kFieldCount; ++f) {
        if (stored->fields[f] != typed.fields[f]) {
            // The message gives the lengths besides the first 80 characters, because a long text
            // that was cut can agree in all that is shown.
            return QStringLiteral("%1 of item %2 stored as \"%3\" (%4 characters), typed \"%5\" (%6 characters)")
                .arg(QLatin1String(kColumns[f]))
                .arg(id)
                .arg(stored->fields[f].left(80))
                .arg(stored->fields[f].size())
                .arg(typed.fields[f].left(80))
                .arg(typed.fields[f].size());
        }
    }
    if (stored->rodzajId != typed.rodzajId)
        return QStringLiteral("kind of item %1 stored as %2, chosen %3").arg(id).arg(stored->rodzajId).arg(typed.rodzajId);
    return QString();
}

QString Session::stepDelete()
{
    const std::optional<CurrentItem> item = m_form->currentItem();
    QAction *remove = action(m_form.get(), "MenuItemUsun");
    if (!item) {
        m_action = QStringLiteral("delete with no current row");
        expectBox(QMessageBox::Ok, kNoCurrentRow);
        remove->trigger();
        return QString();
    }
    const bool yes = chance(65);
    m_action = QStringLiteral("delete item %1, answer %2").arg(item->id).arg(yes ? "Tak" : "Nie");
    // Taken before the trigger, which returns only after the question has been answered and the
    // deletion done.
    const QList<qint64> before = allIds();
    auto box = expectBox(yes ? QMessageBox::Yes : QMessageBox::No,
                         TForm1::deleteQuestion(item->nazwa));
    remove->trigger();
    // SeenBox keeps the buttons and the default of the box, so they can still be compared after it
    // has closed. Nie as default means that a stray Enter deletes nothing.
    if (box->buttons != (QMessageBox::Yes | QMessageBox::No) || box->defaultButton != QMessageBox::No)
        return QStringLiteral("the delete question does not offer Tak/Nie with Nie as default");
    const QList<qint64> after = allIds();
    if (!yes) {
        if (after != before)
            return QStringLiteral("answering Nie changed the items");
        return QString();
    }
    if (after.contains(item->id) || after.size() != before.size() - 1)
        return QStringLiteral("item %1 is still stored after its deletion").arg(item->id);
    // From here on each check looks for folders the item left behind. Its accepted duplicates go
    // too, since the id may be given to another item, and m_deletedThisStep excuses its photo
    // records from the comparison with the state before the step.
    m_deleted.insert(item->id);
    m_acceptedDuplicates.erase(item->id);
    m_deletedThisStep = item->id;
    m_panelDirty = false;
    m_stepCounts[QStringLiteral("items deleted")]++;
    return QString();
}

QString Session::stepPhoto()
{
    PhotoStrip *strip = m_form->photoStrip();
    const std::optional<CurrentItem> item = m_form->currentItem();
    const int slot = 1 + pick(PhotoStrip::kSlots);
    // The slot is set first, then the menu's preparation is called directly. That brings the
    // actions to the state they have when the menu opens, without a real popup that would wait for
    // the mouse.
    strip->setPopupSlot(slot);
    strip->PopupMenu1Popup();
    QAction *zoom = action(strip, "MenuItem9");
    QAction *add = action(strip, "MenuItem6");
    QAction *change = action(strip, "MenuItem7");
    QAction *remove = action(strip, "MenuItem11");
    if (!item) {
        m_action = QStringLiteral("photo menu on slot %1 with no current row").arg(slot);
        if (zoom->isEnabled() || add->isEnabled() || change->isEnabled() || remove->isEnabled())
            return QStringLiteral("the photo menu offers commands while no item is current");
        return QString();
    }
    const bool empty = strip->isSlotEmpty(slot);
    // Adding goes with an empty slot, the other three commands with a filled one. Any other
    // combination is a fault.
    if (add->isEnabled() != empty || change->isEnabled() == empty || remove->isEnabled() == empty
        || zoom->isEnabled() == empty)
        return QStringLiteral("the photo menu of slot %1 (%2) offers the wrong commands")
            .arg(slot)
            .arg(empty ? "empty" : "filled");
    // Naming the item alone excepts nothing in checkPhotos: until a slot is added to
    // m_touchedSlots, all records are still compared. The zoom below therefore must leave every
    // photo as it is.
    m_touchedItem = item->id;
    const QString oldName = strip->slotFileName(slot);

    if (!empty && chance(15)) {
        m_action = QStringLiteral("zoom slot %1 of item %2").arg(slot).arg(item->id);
        auto shown = std::make_shared<QString>();
        ModalAnswerer::handle([=](QWidget *viewer) {
            *shown = viewer->objectName();
            // Three steps forward and one back have to work with a single photo as well as with
            // several. BTClose ends the viewer, without which the trigger would not return.
            for (int i = 0; i < 3; ++i)
                viewer->findChild<QPushButton *>(QStringLiteral("BTNext"))->click();
            viewer->findChild<QPushButton *>(QStringLiteral("BTPrev"))->click();
            viewer->findChild<QPushButton *>(QStringLiteral("BTClose"))->click();
        });
        zoom->trigger();
        runQueued();
        if (*shown != QStringLiteral("TImageShowForm"))
            return QStringLiteral("\"Powiększ\" did not show the viewer");
        return QString();
    }
    if (!empty && chance(35)) {
        m_action = QStringLiteral("delete photo %1 (%2) of item %3").arg(slot).arg(oldName).arg(item->id);
        // Set before the command, so that checkPhotos does not report the vanished record of this
        // slot.
        m_touchedSlots = {slot};
        remove->trigger();
        runQueued();
        if (!strip->isSlotEmpty(slot))
            return QStringLiteral("slot %1 still shows %2 after its deletion").arg(slot).arg(strip->slotFileName(slot));
        m_stepCounts[QStringLiteral("photos deleted")]++;
        return QString();
    }
    const Picture picture = randomPicture();
    // An empty path is what the chooser gives for a cancelled choice; it comes in 5 of 100 cases.
    m_nextPicture = chance(5) ? QString() : picture.path;
    m_action = QStringLiteral("%1 photo %2 of item %3 with %4")
                   .arg(empty ? "add" : "replace")
                   .arg(slot)
                   .arg(item->id)
                   .arg(m_nextPicture.isEmpty() ? QStringLiteral("(cancelled)") : picture.path);
    m_touchedSlots = {slot};
    // A cancelled choice brings no box, so the refusal is queued only when a file is really handed
    // over.
    if (!m_nextPicture.isEmpty() && !picture.isPicture)
        expectBox(QMessageBox::Ok, QStringLiteral("Wybrany plik nie jest obrazem: ") + QFileInfo(picture.path).fileName());
    (empty ? add : change)->trigger();
    runQueued();
    if (m_nextPicture.isEmpty() || !picture.isPicture) {
        if (strip->slotFileName(slot) != oldName)
            return QStringLiteral("slot %1 changed from %2 to %3 though nothing was stored")
                .arg(slot)
                .arg(oldName, strip->slotFileName(slot));
        // Nothing was to be stored, so the slot goes back under the comparison with the state
        // before the step.
        m_touchedSlots.clear();
        return QString();
    }
    // The slot names a file holding exactly the chosen picture.
    QString stored;
    // The name is read from the record and not taken from the picture, because the program may
    // store the file under another name when that one is in use.
    for (const PhotoRecord &r : photoRecords()) {
        if (r.dataId == item->id && r.slot == slot)
            stored = r.name;
    }
    if (stored.isEmpty())
        return QStringLiteral("no record for slot %1 after storing a photo").arg(slot);
    if (strip->slotFileName(slot) != stored)
        return QStringLiteral("slot %1 shows %2, its record names %3").arg(slot).arg(strip->slotFileName(slot), stored);
    // Equal digests show that the bytes were copied unchanged, whatever the file is called now.
    if (reliability::fileDigest(nalu::itemPhotoDir(item->id) + QLatin1Char('/') + stored)
        != reliability::fileDigest(picture.path))
        return QStringLiteral("the file %1 of slot %2 is not the chosen picture").arg(stored).arg(slot);
    m_stepCounts[empty ? QStringLiteral("photos added") : QStringLiteral("photos replaced")]++;
    return QString();
}

QString Session::stepDrop()
{
    PhotoStrip *strip = m_form->photoStrip();
    const std::optional<CurrentItem> item = m_form->currentItem();
    // Without a current item a drop has no target to judge; stepPhoto then checks that the menu
    // offers nothing.
    if (!item)
        return stepPhoto();
    const int slot = 1 + pick(PhotoStrip::kSlots);
    std::vector<Picture> dropped;
    const int count = 1 + pick(3);
    // The same picture may be drawn more than once, in which case each copy needs a slot of its
    // own.
    for (int i = 0; i < count; ++i)
        dropped.push_back(randomPicture());
    QStringList names;
    QList<QUrl> urls;
    for (const Picture &p : dropped) {
        names << QFileInfo(p.path).fileName();
        urls << QUrl::fromLocalFile(p.path);
    }
    m_action = QStringLiteral("drop %1 on slot %2 of item %3").arg(names.join(QStringLiteral(" | "))).arg(slot).arg(item->id);
    m_touchedItem = item->id;

    // What the strip should do: a filled slot takes the first file in place of
    // its photo; an empty one takes them into itself and the empty slots after it.
    std::map<int, const Picture *> expected;
    QStringList refused;
    auto notPicture = [&](const Picture &p) {
        expectBox(QMessageBox::Ok, QStringLiteral("Wybrany plik nie jest obrazem: ") + QFileInfo(p.path).fileName());
    };
    if (!strip->isSlotEmpty(slot)) {
        if (dropped[0].isPicture)
            expected[slot] = &dropped[0];
        else
            notPicture(dropped[0]);
        // A filled slot takes one file. The rest is refused by name, whether it is a picture or
        // not, and even if the first file was none.
        for (size_t i = 1; i < dropped.size(); ++i)
            refused << names[int(i)];
    } else {
        // The strip still shows the state before the drop, so next has to remember which slots the
        // earlier files take. With slots 1 and 3 empty and 2 filled, two pictures dropped on 1 go
        // to 1 and 3.
        int next = slot;
        for (size_t i = 0; i < dropped.size(); ++i) {
            while (next <= PhotoStrip::kSlots && !strip->isSlotEmpty(next))
                ++next;
            // Once the slots have run out, a file is listed as refused without a look at whether
            // it is a picture.
            if (next > PhotoStrip::kSlots) {
                refused << names[int(i)];
                continue;
            }
            // A file that is no picture uses up no slot: next stays, and the following file gets
            // the place.
            if (dropped[i].isPicture)
                expected[next++] = &dropped[i];
            else
                notPicture(dropped[i]);
        }
    }
    // One box names all files left over. It is queued last, after the boxes for files that are no
    // pictures.
    if (!refused.isEmpty())
        expectBox(QMessageBox::Ok, QStringLiteral("Brak wolnego miejsca na zdjęcia. Nie dodano: ") + refused.join(QStringLiteral(", ")));
    // Only the slots that should receive a picture are excepted from the comparison with the
    // former records; a refused file must not have changed anything.
    for (const auto &e : expected)
        m_touchedSlots.insert(e.first);

    ImageView *target = strip->thumbnail(slot);
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // Sent straight to the thumbnail in the order of a real drag, first the enter and then the
    // drop. Both events keep a pointer to mime, which lives until the function ends.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return QStringLiteral("slot %1 refuses a drag of local files").arg(slot);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    runQueued();

    const std::vector<PhotoRecord> records = photoRecords();
    for (const auto &e : expected) {
        QString stored;
        for (const PhotoRecord &r : records) {
            if (r.dataId == item->id && r.slot == e.first)
                stored = r.name;
        }
        if (stored.isEmpty() || strip->slotFileName(e.first) != stored)
            return QStringLiteral("slot %1 shows \"%2\" and its record names \"%3\" after the drop")
                .arg(e.first)
                .arg(strip->slotFileName(e.first), stored);
        if (reliability::fileDigest(nalu::itemPhotoDir(item->id) + QLatin1Char('/') + stored)
            != reliability::fileDigest(e.second->path))
            return QStringLiteral("slot %1 does not hold the dropped %2").arg(e.first).arg(e.second->path);
    }
    m_stepCounts[QStringLiteral("photos dropped")] += int(expected.size());
    return QString();
}

QString Session::stepKinds()
{
    const std::map<qint64, QString> before = kinds();
    const int op = pick(4); // 0 add, 1 rename, 2 delete, 3 only look
    const QString name = chance(8) ? QStringLiteral("   ") : randomText(2, false);
    const bool yes = chance(60);
    // Drawn now and brought into range in the handler, when the number of rows in the window is
    // known.
    const int rowPick = pick(1000);
    auto outcome = std::make_shared<QString>();
    auto warning = std::make_shared<std::shared_ptr<SeenBox>>();
    auto target = std::make_shared<std::pair<qint64, QString>>();
    m_action = QStringLiteral("kinds window: %1 \"%2\"%3")
                   .arg(QStringList{"add", "rename", "delete", "look"}[op], name,
                        op == 2 ? (yes ? QStringLiteral(" Tak") : QStringLiteral(" Nie")) : QString());
    ModalAnswerer::handle([=](QWidget *w) {
        auto *window = qobject_cast<TEditRodzaje *>(w);
        if (!window) {
            *outcome = QStringLiteral("expected the kinds window, got ") + w->objectName();
            w->close();
            return;
        }
        const int rows = window->list()->rowCount();
        // The id and name are noted before the command, because a deleted row can no longer be
        // asked. Adding needs no row.
        if (rows > 0 && op != 0) {
            const int row = rowPick % rows;
            window->grid()->setCurrentSourceRow(row);
            *target = {window->list()->idAt(row), window->list()->nameAt(row)};
        }
        auto fillName = [=](QWidget *dialog) {
            auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"));
            box->setText(name);
            // A blank name is refused with a warning and leaves the dialog open, so Button1 has to
            // close it without storing.
            if (reliability::searchTextInForce(name).isEmpty()) {
                *warning = ModalAnswerer::press(QMessageBox::Ok);
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                dialog->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
                return;
            }
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        };
        if (op == 0) {
            // Queued from within the handler of the kinds window, right before the click that
            // opens the name dialog. That click returns when the inner dialog has closed.
            ModalAnswerer::handle(fillName);
            window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        } else if (op == 1 && rows > 0) {
            ModalAnswerer::handle(fillName);
            window->findChild<QAction *>(QStringLiteral("MenuItem2"))->trigger();
        } else if (op == 2 && rows > 0) {
            ModalAnswerer::press(yes ? QMessageBox::Yes : QMessageBox::No);
            window->findChild<QAction *>(QStringLiteral("MenuItem3"))->trigger();
        }
        *outcome = QStringLiteral("ok");
        window->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    });
    action(m_form.get(), "MenuItem10")->trigger();
    if (*outcome != QStringLiteral("ok"))
        return outcome->isEmpty() ? QStringLiteral("the kinds window never showed") : *outcome;
    const bool blank = reliability::searchTextInForce(name).isEmpty();
    // Renaming opens a dialog only if there was a kind to rename, so without kinds no warning is
    // due.
    if ((op == 0 || (op == 1 && !before.empty())) && blank
        && (!*warning || !(*warning)->seen || (*warning)->text != QStringLiteral("Wpisz nazwę rodzaju.")))
        return QStringLiteral("no warning for an empty kind name");

    std::map<qint64, QString> expected = before;
    if (op == 0 && !blank) {
        const std::map<qint64, QString> after = kinds();
        if (after.size() != before.size() + 1)
            return QStringLiteral("adding a kind left %1 kinds, %2 before").arg(after.size()).arg(before.size());
        // The map is ordered by id, so its last entry is the highest; the test that follows makes
        // sure that this id was not there before.
        const qint64 added = after.rbegin()->first;
        // An added name is expected in the form searchTextInForce gives it, while the rename below
        // is expected as typed, with tabs and line breaks made into spaces.
        if (before.count(added) || after.at(added) != reliability::searchTextInForce(asOneLine(name)))
            return QStringLiteral("the new kind is stored as \"%1\"").arg(after.at(added));
        expected = after;
    } else if (op == 1 && !before.empty() && !blank) {
        expected[target->first] = asOneLine(name);
    } else if (op == 2 && !before.empty() && yes) {
        expected.erase(target->first);
    }
    const std::map<qint64, QString> after = kinds();
    // The maps are compared as a whole, so a change to a kind that was not chosen is found too,
    // and so is a change after Nie or after a blank name.
    if (after != expected)
        return QStringLiteral("the kinds are not what the window was told to store");
    m_stepCounts[QStringLiteral("kind windows")]++;
    return QString();
}

QString Session::stepRestart()
{
    m_action = QStringLiteral("close and start the program again");
    // Destroyed first: the assignment in startProgram builds the new window before it lets go of
    // an old one, and two would exist at once. Unsaved texts are lost here without a question.
    m_form.reset();
    // The answers to duplicate questions last as long as the window.
    m_acceptedDuplicates.clear();
    if (!startProgram())
        return QStringLiteral("the program does not start again");
    return QString();
}

namespace {

// The stored ownership rows and document records, read by the check's own
// connection: item id -> record, and (item, file name) pairs in id order.
struct OwnershipState {
    std::map<qint64, db::ownership::Record> records;
    std::vector<std::pair<qint64, QString>> documents;
};

OwnershipState readOwnership(const QString &connection)
{
    OwnershipState state;
    QSqlQuery q(QSqlDatabase::database(connection));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, data_zdarzenia, "
                              "numer_sprawy, uwagi FROM inw_wlasnosc"))) {
        while (q.next()) {
            db::ownership::Record r;
            // A NULL or an empty text gives an invalid date, which stands for no date.
            r.purchaseDate = QDate::fromString(q.value(1).toString(), Qt::ISODate);
            // The price stays unset for NULL, because 0 is a price of its own and stepOwnership
            // stores it now and then.
            if (!q.value(2).isNull())
                r.priceGrosze = q.value(2).toLongLong();
            r.seller = q.value(3).toString();
            r.warrantyUntil = QDate::fromString(q.value(4).toString(), Qt::ISODate);
            r.status = db::ownership::Status(q.value(5).toInt());
            r.eventDate = QDate::fromString(q.value(6).toString(), Qt::ISODate);
            r.caseNumber = q.value(7).toString();
            r.notes = q.value(8).toString();
            state.records[q.value(0).toLongLong()] = r;
        }
    }
    if (q.exec(QStringLiteral("SELECT data_id, filename FROM inw_dokumenty ORDER BY id"))) {
        while (q.next())
            state.documents.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
    }
    return state;
}

QString fieldDate(const QDate &date)
{
    // An invalid date becomes an empty field, a valid one the form yyyy-MM-dd in which it is also
    // stored.
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

} // namespace

// "Własność i status" on the current item: a valid record saved, a refused
// one, Anuluj, a document added (a picture of another kind or no picture at
// all is refused) or removed (Tak or Nie).
QString Session::stepOwnership()
{
    const std::optional<CurrentItem> item = m_form->currentItem();
    if (!item) {
        m_action = QStringLiteral("ownership with no current row");
        expectBox(QMessageBox::Ok, kNoCurrentRow);
        action(m_form.get(), "actionOwnership")->trigger();
        return QString();
    }
    const OwnershipState before = readOwnership(checkName());
    // An item without a row counts as an empty record, so that before and after can be compared in
    // the same way whether a row exists or not.
    const db::ownership::Record stored = before.records.count(item->id) ? before.records.at(item->id) : db::ownership::Record{};
    std::vector<QString> docsBefore;
    for (const auto &d : before.documents) {
        if (d.first == item->id)
            docsBefore.push_back(d.second);
    }
    // Changed texts on the panel are settled first, as before every command
    // on the item; the dialog that comes after an answer is closed unchanged
    // (a save may have moved the cursor to another item).
    if (panelDiffers()) {
        const Question question = queueQuestion();
        m_action = QStringLiteral("ownership of item %1 with unsaved changes").arg(item->id);
        bool dialogOpened = false;
        // The locals are captured by reference, which works because the trigger below returns only
        // after the dialog has closed.
        ModalAnswerer::handle([&](QWidget *w) {
            dialogOpened = qobject_cast<TWlasnoscForm *>(w) != nullptr;
            w->close();
        });
        action(m_form.get(), "actionOwnership")->trigger();
        if (question.stays() && dialogOpened)
            return QStringLiteral("the ownership dialog opened though the changes were kept");
        // If the user stayed, the dialog did not come and its handler is still queued. Without the
        // reset checkBoxes would report it as a window that never came.
        ModalAnswerer::reset();
        return settleQuestion(question);
    }
    // Of 100 draws, 40 save a record, 15 try a bad price, 25 add a document, 15 remove one and 5
    // just cancel. Without documents the removals become cancels too.
    const int op = pick(100);
    // Starts as the stored record, so a branch that must not change anything has nothing to set.
    // Only the saving branch replaces it; docsWanted works the same way for the documents.
    db::ownership::Record wanted = stored;
    std::vector<QString> docsWanted = docsBefore;
    QString fault;
    bool opened = false;
    ModalAnswerer::handle([&](QWidget *w) {
        auto *d = qobject_cast<TWlasnoscForm *>(w);
        if (!d) {
            fault = QStringLiteral("another window came instead of the ownership dialog");
            w->close();
            return;
        }
        opened = true;
        auto *list = d->findChild<QListWidget *>(QStringLiteral("Dokumenty"));
        if (int(list->count()) != int(docsBefore.size()))
            fault = QStringLiteral("the dialog lists %1 documents, %2 are stored").arg(list->count()).arg(docsBefore.size());
        if (op < 40) {
            // A valid record, typed into every field.
            db::ownership::Record r;
            // Purchase and event dates in the future are refused: these are not.
            const QDate today = QDate::currentDate();
            // From 1 to 9000 days back, so the purchase date is in the past.
            const QDate base = today.addDays(-1 - pick(9000));
            if (chance(80))
                r.purchaseDate = base;
            // One price in ten is 0; the others stay below 2000000000 grosze, which is
            // 20000000.00.
            if (chance(80))
                r.priceGrosze = chance(10) ? 0 : qint64(m_rng.bounded(quint32(2000000000)));
            r.seller = asOneLine(randomText(3, false));
            if (chance(50))
                r.warrantyUntil = base.addYears(2);
            r.status = db::ownership::Status(pick(db::ownership::kStatusCount));
            // A status other than InHands gets an event date each time, InHands in 30 of 100
            // cases. The smaller of the two dates is taken because base plus up to 1999 days can
            // pass today.
            if (r.status != db::ownership::Status::InHands || chance(30))
                r.eventDate = std::min(base.addDays(pick(2000)), today);
            r.caseNumber = asOneLine(randomText(2, false));
            r.notes = randomText(4, false);
            d->findChild<QLineEdit *>(QStringLiteral("DataZakupu"))->setText(fieldDate(r.purchaseDate));
            QString price = r.priceGrosze ? nalu::formatGrosze(*r.priceGrosze) : QString();
            // The same amount in another spelling: a text like "1 234,50" becomes "1234.50". The
            // stored price has to be the same for both.
            if (chance(30))
                price.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
            d->findChild<QLineEdit *>(QStringLiteral("Cena"))->setText(price);
            d->findChild<QLineEdit *>(QStringLiteral("Sklep"))->setText(r.seller);
            d->findChild<QLineEdit *>(QStringLiteral("GwarancjaDo"))->setText(fieldDate(r.warrantyUntil));
            auto *status = d->findChild<QComboBox *>(QStringLiteral("Status"));
            // Looked up by its value, so the order of the entries in the box does not matter.
            status->setCurrentIndex(status->findData(int(r.status)));
            d->findChild<QLineEdit *>(QStringLiteral("DataZdarzenia"))->setText(fieldDate(r.eventDate));
            d->findChild<QLineEdit *>(QStringLiteral("NumerSprawy"))->setText(r.caseNumber);
            d->findChild<QPlainTextEdit *>(QStringLiteral("Uwagi"))->setPlainText(r.notes);
            // Seller and case number are one-line fields: what they show is what is stored.
            r.seller = d->findChild<QLineEdit *>(QStringLiteral("Sklep"))->text();
            r.caseNumber = d->findChild<QLineEdit *>(QStringLiteral("NumerSprawy"))->text();
            d->findChild<QPushButton *>(QStringLiteral("Zapisz"))->click();
            if (d->isVisible())
                fault = QStringLiteral("a valid record was not stored");
            // Taken after the seller and the case number were read back from their fields, so it
            // holds what the dialog was asked to store.
            wanted = r;
            m_action = QStringLiteral("ownership of item %1 saved: %2").arg(item->id).arg(db::ownership::statusLine(r));
            m_stepCounts[QStringLiteral("ownership records saved")]++;
        } else if (op < 55) {
            d->findChild<QLineEdit *>(QStringLiteral("Cena"))->setText(chance(50) ? QStringLiteral("-1") : QStringLiteral("dużo"));
            // The wording of this refusal is left open: an empty text matches any box.
            expectBox(QMessageBox::Ok, QString());
            d->findChild<QPushButton *>(QStringLiteral("Zapisz"))->click();
            if (!d->isVisible())
                fault = QStringLiteral("a bad price was stored");
            // The changed price brings "Zapisać zmiany?" on Anuluj: Nie.
            expectBox(QMessageBox::No, QStringLiteral("Zapisać zmiany?"));
            d->findChild<QPushButton *>(QStringLiteral("Anuluj"))->click();
            if (d->isVisible())
                fault = QStringLiteral("Anuluj answered Nie left the ownership dialog open");
            m_action = QStringLiteral("ownership of item %1: bad price refused").arg(item->id);
        } else if (op < 80) {
            const Picture picture = randomPicture();
            // A BMP is a picture for the photo strip but is refused as a document.
            const bool accepted = picture.isPicture && !picture.path.endsWith(QLatin1String(".bmp"));
            d->setFileChooser([&] { return picture.path; });
            if (!accepted)
                expectBox(QMessageBox::Ok, ownership::notDocumentText(QFileInfo(picture.path).fileName()));
            d->findChild<QPushButton *>(QStringLiteral("DodajDokument"))->click();
            if (accepted) {
                // The new record's name is the only one the list did not have.
                QStringList names;
                for (int i = 0; i < list->count(); ++i)
                    names << list->item(i)->text();
                // Takes out one entry for each document known before. With "a.png" stored and
                // "a.png" and "a (2).png" listed, "a (2).png" remains as the new name.
                for (const QString &name : docsBefore)
                    names.removeOne(name);
                if (names.size() != 1)
                    fault = QStringLiteral("adding a document did not list one new name");
                else
                    docsWanted.push_back(names.first());
                m_stepCounts[QStringLiteral("documents added")]++;
            }
            m_action = QStringLiteral("ownership of item %1: add document %2").arg(item->id).arg(picture.path);
            // Documents are expected to be stored at once: the new record has to be there after
            // Anuluj just as after Zapisz.
            d->findChild<QPushButton *>(chance(50) ? QStringLiteral("Zapisz") : QStringLiteral("Anuluj"))->click();
        } else if (op < 95 && !docsBefore.empty()) {
            const int row = pick(int(docsBefore.size()));
            list->setCurrentRow(row);
            const bool yes = chance(70);
            expectBox(yes ? QMessageBox::Yes : QMessageBox::No,
                      QStringLiteral("Usunąć dokument ") + docsBefore[size_t(row)] + QLatin1Char('?'));
            d->findChild<QPushButton *>(QStringLiteral("UsunDokument"))->click();
            if (yes) {
                // The list and docsBefore are both taken to be in the order of the record ids, so
                // the row number serves for both. The removal counts even though the dialog is
                // then left with Anuluj.
                docsWanted.erase(docsWanted.begin() + row);
                m_stepCounts[QStringLiteral("documents removed")]++;
            }
            m_action = QStringLiteral("ownership of item %1: remove document %2, %3")
                           .arg(item->id)
                           .arg(docsBefore[size_t(row)])
                           .arg(yes ? "Tak" : "Nie");
            d->findChild<QPushButton *>(QStringLiteral("Anuluj"))->click();
        } else {
            m_action = QStringLiteral("ownership of item %1: Anuluj").arg(item->id);
            d->findChild<QPushButton *>(QStringLiteral("Anuluj"))->click();
        }
        // A dialog still open at this point has to be ended, or the trigger that opened it would
        // not return and the fault would not be reported.
        if (d->isVisible())
            d->reject();
    });
    action(m_form.get(), "actionOwnership")->trigger();
    if (!fault.isEmpty())
        return fault;
    if (!opened)
        return QStringLiteral("the ownership dialog did not open");
    const OwnershipState after = readOwnership(checkName());
    const db::ownership::Record now = after.records.count(item->id) ? after.records.at(item->id) : db::ownership::Record{};
    if (now != wanted)
        return QStringLiteral("item %1's ownership is stored as \"%2\", expected \"%3\"")
            .arg(item->id)
            .arg(db::ownership::statusLine(now), db::ownership::statusLine(wanted));
    // Gathered in id order like docsBefore, so the comparison also covers the order, and a new
    // document has to come last.
    std::vector<QString> docsNow;
    for (const auto &d : after.documents) {
        if (d.first == item->id)
            docsNow.push_back(d.second);
    }
    if (docsNow != docsWanted)
        return QStringLiteral("item %1 has %2 document records, expected %3").arg(item->id).arg(docsNow.size()).arg(docsWanted.size());
    return QString();
}

// ---------------------------------------------------------------- checks

// Every ownership row and document record belongs to a stored item, every
// document record names a file in its item's folder, a deleted item left no
// document folder, and the details panel's line says what the current item's
// row says.
QString Session::checkOwnership()
{
    const QList<qint64> ids = allIds();
    const OwnershipState state = readOwnership(checkName());
    for (const auto &r : state.records) {
        if (!ids.contains(r.first))
            return QStringLiteral("the ownership row of item %1 outlived it").arg(r.first);
    }
    for (const auto &d : state.documents) {
        if (!ids.contains(d.first))
            return QStringLiteral("the document record %1 of item %2 outlived it").arg(d.second).arg(d.first);
        // An empty path counts like a missing file: either way the record leads to no document.
        const QString path = ownership::documentPath(d.first, d.second);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return QStringLiteral("the document record %1 of item %2 names no file in its folder").arg(d.second).arg(d.first);
    }
    for (qint64 id : m_deleted) {
        if (QFileInfo::exists(nalu::itemDocumentDir(id)))
            return QStringLiteral("deleted item %1 left its document folder").arg(id);
    }
    const std::optional<CurrentItem> item = m_form->currentItem();
    auto *line = m_form->findChild<QLabel *>(QStringLiteral("LabelStatus"));
    // Without a current item, or without a row for it, the line has to be empty.
    const QString expected = item && state.records.count(item->id) ? db::ownership::statusLine(state.records.at(item->id))
                                                                   : QString();
    // A hidden label counts as empty, whatever text it still holds.
    const QString shown = line->isVisible() ? line->text() : QString();
    if (shown != expected)
        return QStringLiteral("the status line shows \"%1\", item %2's row says \"%3\"")
            .arg(shown)
            .arg(item ? item->id : 0)
            .arg(expected);
    return QString();
}

QString Session::checkGrid()
{
    const QString search = reliability::searchTextInForce(edit(1)->text());
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    // Every row, with the builtin LIKE's answer over the name and every
    // identifier beside it: the search must find what the model finds, and
    // that is never less than LIKE finds.
    q.prepare(QStringLiteral("SELECT id, nazwa, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3, "
                             "(nazwa LIKE :p OR numer_ident LIKE :p OR imei_1 LIKE :p OR imei_2 LIKE :p "
                             "OR mac_1 LIKE :p OR mac_2 LIKE :p OR mac_3 LIKE :p) FROM inw_data ORDER BY id"));
    // The search is bound without escaping, so a % or _ in it works as a wildcard for LIKE. The
    // model has to find at least the same rows.
    q.bindValue(QStringLiteral(":p"), QLatin1Char('%') + search + QLatin1Char('%'));
    if (!q.exec())
        return QStringLiteral("the check's own query failed: ") + q.lastError().text();
    QList<qint64> expected;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        bool found = search.isEmpty() || reliability::searchFinds(search, q.value(1).toString());
        // The serial number, IMEIs and MACs by one rule: as typed, or in normal form.
        for (int c = 2; c <= 7 && !found; ++c)
            found = reliability::identifierFieldFinds(search, q.value(c).toString());
        // If a column is NULL and no other one matches, the whole OR is NULL, which toInt reads as
        // 0, not found.
        if (!search.isEmpty() && q.value(8).toInt() == 1 && !found)
            return QStringLiteral("the database's LIKE finds item %1 for \"%2\", the model of the search does not").arg(id).arg(search);
        if (found)
            expected << id;
    }
    const QList<qint64> shown = shownIds();
    // Compared as lists, so the order of the rows counts as well as which items are shown.
    if (shown != expected) {
        QStringList a, b;
        for (qint64 id : shown)
            a << QString::number(id);
        for (qint64 id : expected)
            b << QString::number(id);
        return QStringLiteral("the grid shows [%1], the search \"%2\" selects [%3]").arg(a.join(' '), search, b.join(' '));
    }
    if (!shown.isEmpty() && !m_form->currentItem())
        return QStringLiteral("the grid lists %1 rows but none is current").arg(shown.size());
    return QString();
}

QString Session::checkDetails()
{
    const std::optional<CurrentItem> item = m_form->currentItem();
    if (item) {
        // The name in the list is compared even while the panel holds unsaved texts, because those
        // must not reach the list before they are saved.
        const QString listed = m_form->listModel()->nameAt(m_form->grid()->currentSourceRow());
        const std::optional<Item> stored = storedItem(item->id);
        if (!stored)
            return QStringLiteral("the current item %1 is not stored").arg(item->id);
        if (listed != stored->fields[kNameField])
            return QStringLiteral("the grid shows a stale name for item %1").arg(item->id);
    }
    if (m_panelDirty)
        return QString();
    Item expected;
    if (item) {
        // Can be dereferenced, since a missing row has already led to a return above.
        expected = *storedItem(item->id);
    } else {
        for (int f = 0; f < kFieldCount; ++f)
            expected.fields << QString();
    }
    for (int f = 0; f < kFieldCount; ++f) {
        if (fieldText(f) != expected.fields[f])
            return QStringLiteral("%1 shows \"%2\" (%3 characters) for item %4, stored \"%5\" (%6 characters)")
                .arg(QLatin1String(kWidgets[f]), fieldText(f).left(60))
                .arg(fieldText(f).size())
                .arg(item ? item->id : 0)
                .arg(expected.fields[f].left(60))
                .arg(expected.fields[f].size());
    }
    const int shownKind = kindBox()->currentIndex() < 0 ? 0 : kindBox()->currentData().toInt();
    // A kind that was deleted may still stand in the item's row. The box does not offer it then
    // and has to show no choice.
    const int expectedKind = kindBox()->findData(expected.rodzajId) >= 0 ? expected.rodzajId : 0;
    if (shownKind != expectedKind)
        return QStringLiteral("the kind box shows kind %1 for item %2 of kind %3").arg(shownKind).arg(item ? item->id : 0).arg(expected.rodzajId);
    return QString();
}

QString Session::checkKindBox()
{
    // The box offers every kind, ordered by name as the database orders it.
    QSqlQuery q(QSqlDatabase::database(checkName()));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj ORDER BY nazwa")))
        return QStringLiteral("the check's kind query failed");
    int i = 0;
    while (q.next()) {
        // The count is tested first, so a box with too few entries is reported instead of being
        // read past its end.
        if (i >= kindBox()->count() || kindBox()->itemData(i).toLongLong() != q.value(0).toLongLong()
            || kindBox()->itemText(i) != q.value(1).toString())
            return QStringLiteral("entry %1 of the kind box is not the stored kind %2").arg(i).arg(q.value(0).toLongLong());
        ++i;
    }
    // The loop finds missing and wrong entries; this finds entries left over after the last stored
    // kind.
    if (i != kindBox()->count())
        return QStringLiteral("the kind box has %1 entries, %2 kinds are stored").arg(kindBox()->count()).arg(i);
    return QString();
}

QString Session::checkPhotos()
{
    const QList<qint64> ids = allIds();
    const std::vector<PhotoRecord> records = photoRecords();
    for (const PhotoRecord &r : records) {
        if (!ids.contains(r.dataId))
            return QStringLiteral("photo record %1 belongs to item %2, which is gone").arg(r.id).arg(r.dataId);
        // The name is joined to the item's folder, so a slash or a lone ".." would lead out of it.
        if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.name == QStringLiteral("..") || r.name == QStringLiteral("."))
            return QStringLiteral("photo record %1 names \"%2\", not a bare file name").arg(r.id).arg(r.name);
        if (r.digest.isEmpty())
            return QStringLiteral("photo record %1 of item %2, slot %3, names %4, which is not in the item's folder")
                .arg(r.id)
                .arg(r.dataId)
                .arg(r.slot)
                .arg(r.name);
    }
    // Every record the step had no business with is as it was, file included.
    for (const PhotoRecord &old : m_before) {
        // 0 when the step deleted nothing, an id that no record is expected to carry.
        if (old.dataId == m_deletedThisStep)
            continue;
        if (old.dataId == m_touchedItem && m_touchedSlots.count(old.slot))
            continue;
        // Looked up by the record's id, so a photo that was deleted and stored again under the
        // same name does not pass for the old one.
        auto now = std::find_if(records.begin(), records.end(), [&](const PhotoRecord &r) { return r.id == old.id; });
        if (now == records.end())
            return QStringLiteral("photo record %1 (item %2, slot %3, %4) vanished").arg(old.id).arg(old.dataId).arg(old.slot).arg(old.name);
        if (now->name != old.name || now->slot != old.slot || now->dataId != old.dataId)
            return QStringLiteral("photo record %1 changed from %2 to %3").arg(old.id).arg(old.name, now->name);
        // The record can be unchanged while its file is not, for instance when a picture for
        // another slot was stored under the same name.
        if (now->digest != old.digest)
            return QStringLiteral("the file %1 of item %2, slot %3, was overwritten by another picture")
                .arg(old.name)
                .arg(old.dataId)
                .arg(old.slot);
    }
    for (qint64 id : m_deleted) {
        if (ids.contains(id))
            return QStringLiteral("deleted item %1 is stored").arg(id);
        if (QFileInfo::exists(nalu::itemPhotoDir(id)))
            return QStringLiteral("deleted item %1 left its photo folder").arg(id);
    }
    return QString();
}

QString Session::checkStrip()
{
    const std::optional<CurrentItem> item = m_form->currentItem();
    if (!item)
        return QString();
    std::map<int, QString> shown;
    for (const PhotoRecord &r : photoRecords()) {
        // A record whose file is missing or whose slot is out of range leaves its place to the
        // placeholder. The records come in id order, so of two for one slot the later one counts.
        if (r.dataId == item->id && r.slot >= 1 && r.slot <= PhotoStrip::kSlots && !r.digest.isEmpty())
            shown[r.slot] = r.name;
    }
    for (int slot = 1; slot <= PhotoStrip::kSlots; ++slot) {
        const QString expected = shown.count(slot) ? shown[slot] : kPlaceholder;
        if (m_form->photoStrip()->slotFileName(slot) != expected)
            return QStringLiteral("slot %1 of item %2 shows %3, its record names %4")
                .arg(slot)
                .arg(item->id)
                .arg(m_form->photoStrip()->slotFileName(slot), expected);
    }
    return QString();
}

QString Session::checkResponsive()
{
    bool turned = false;
    // The call goes through the window's event queue and is carried out only if the loop turns. Up
    // to 5 seconds are allowed for it, in slices of about 5 milliseconds.
    QMetaObject::invokeMethod(
        m_form.get(), [&turned] { turned = true; }, Qt::QueuedConnection);
    QDeadlineTimer deadline(5000);
    while (!turned && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!turned)
        return QStringLiteral("the event loop does not turn");
    if (QWidget *modal = QApplication::activeModalWidget())
        return QStringLiteral("a modal window is left open: ") + modal->objectName();
    return QString();
}

QString Session::checkBoxes()
{
    QString fault;
    for (const ExpectedBox &e : m_expected) {
        if (!e.seen->seen) {
            // Only the first mismatch is kept, and the loop is left rather than the function,
            // because the lists and the queue still have to be cleared below.
            fault = QStringLiteral("expected the box \"%1\", none came").arg(e.text);
            break;
        }
        if (!e.text.isEmpty() && e.seen->text != e.text) {
            fault = QStringLiteral("expected the box \"%1\", got \"%2\"").arg(e.text, e.seen->text);
            break;
        }
    }
    // Cleared whatever the outcome, so that the expectations of one step do not reach the next.
    // For the same reason the list of unexpected windows is taken even if a fault is already
    // known.
    m_expected.clear();
    const QStringList unexpected = m_watch.take();
    if (fault.isEmpty() && !unexpected.isEmpty())
        fault = QStringLiteral("unexpected: ") + unexpected.join(QStringLiteral(" / "));
    // Catches answers queued without expectBox, such as those for dialogs, that no window has
    // used.
    if (fault.isEmpty() && !ModalAnswerer::allDone())
        fault = QStringLiteral("an expected window never came");
    ModalAnswerer::reset();
    return fault;
}

QString Session::checkInvariants()
{
    // A search typed leaves the panel, the photos and the last copy's date for
    // right after the list's paint: the checks look at the settled window.
    if (m_form->detailsPending() && !testsupport::waitFor([this] { return !m_form->detailsPending(); }))
        return QStringLiteral("the details panel still waits for the list's paint");
    // The boxes come first: a window missing or unexpected usually explains what the later checks
    // would find. The event loop is turned next, before the widgets are read. The first fault ends
    // the series.
    for (auto check : {&Session::checkBoxes, &Session::checkResponsive, &Session::checkGrid, &Session::checkDetails,
                       &Session::checkKindBox, &Session::checkPhotos, &Session::checkStrip,
                       &Session::checkOwnership}) {
        const QString fault = (this->*check)();
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

QString Session::describePanel() const
{
    return QStringLiteral("search \"%1\", current item %2, editing %3, %4 rows listed")
        .arg(edit(1)->text())
        .arg(currentId())
        .arg(editSwitch()->isChecked() ? "on" : "off")
        .arg(m_form->listModel()->rowCount());
}

QString Session::run(int steps)
{
    if (!seedData())
        return QStringLiteral("seed %1: the database could not be prepared").arg(m_seed);
    makePictures();
    if (!startProgram())
        return QStringLiteral("seed %1: the program did not start").arg(m_seed);

    struct Weighted {
        int weight;
        QString (Session::*step)();
        const char *name;
    };
    const Weighted table[] = {
        {18, &Session::stepSearch, "search"},
        {22, &Session::stepMove, "move"},
        {20, &Session::stepEdit, "edit"},
        {8, &Session::stepAdd, "add"},
        {6, &Session::stepDelete, "delete"},
        {18, &Session::stepPhoto, "photo"},
        {5, &Session::stepDrop, "drop"},
        {3, &Session::stepKinds, "kinds"},
        {1, &Session::stepRestart, "restart"},
        {6, &Session::stepOwnership, "ownership"},
    };
    // The weights need not add up to 100. They make 107 at present, and the draw adapts to their
    // sum.
    int total = 0;
    for (const Weighted &w : table)
        total += w.weight;

    QElapsedTimer clock;
    clock.start();
    for (m_step = 1; m_step <= steps; ++m_step) {
        int roll = pick(total);
        const Weighted *chosen = &table[0];
        for (const Weighted &w : table) {
            // Walks down the table, taking off each weight that was passed. A roll of 45 loses 18
            // for search and 22 for move; the 5 left is below 20, so the step is edit.
            if (roll < w.weight) {
                chosen = &w;
                break;
            }
            roll -= w.weight;
        }
        // Stands in until the step sets its own description, so a fault that comes early still
        // names the step.
        m_action = QString::fromLatin1(chosen->name);
        // The snapshot and the exceptions are renewed right before the step. What the step does
        // not put into them is held to be unchanged by checkPhotos.
        m_before = photoRecords();
        m_touchedItem = 0;
        m_touchedSlots.clear();
        m_deletedThisStep = 0;
        QElapsedTimer stepClock;
        stepClock.start();
        QString fault = (this->*(chosen->step))();
        // restart returns the time of the step and begins to measure anew, so the next reading
        // covers the checks alone.
        m_stepTime[QString::fromLatin1(chosen->name)] += stepClock.restart();
        // Runs even after a fault in the step, because checkBoxes in it also clears the queued
        // answers. The step's own fault is reported in preference, being nearer to the cause.
        const QString invariant = checkInvariants();
        m_stepTime[QStringLiteral("checks")] += stepClock.elapsed();
        if (fault.isEmpty())
            fault = invariant;
        m_recent << QStringLiteral("  %1: %2").arg(m_step).arg(m_action);
        if (m_recent.size() > 12)
            m_recent.removeFirst();
        if (!fault.isEmpty()) {
            // The four texts go in with a single arg call: a search text that contains something
            // like "%1", inserted by itself, would be filled in by the following call. %1 stands
            // twice in the pattern, and the seed goes into both places.
            return QStringLiteral("seed %1, step %2 (%3): %4\n  state: %5\n  last steps:\n%6\n"
                                  "  replay: NALU_SEED=%1 tests/reliability/tst_randomsession")
                .arg(m_seed)
                .arg(m_step)
                .arg(m_action, fault, describePanel(), m_recent.join(QLatin1Char('\n')));
        }
        // The log is read in every hundredth step only, so a line found there may come from any of
        // the steps since the last look.
        if (m_step % 100 == 0) {
            const QString line = reliability::foreignLogLine(m_home.logPath());
            if (!line.isEmpty())
                return QStringLiteral("seed %1, step %2: the log holds a foreign line: %3").arg(m_seed).arg(m_step).arg(line);
        }
    }
    QStringList counts;
    for (const auto &c : m_stepCounts)
        counts << QStringLiteral("%1 %2").arg(c.second).arg(c.first);
    QStringList times;
    for (const auto &t : m_stepTime)
        times << QStringLiteral("%1 %2 ms").arg(t.first).arg(t.second);
    qInfo("seed %llu: %d steps in %lld ms (%s); %s", static_cast<unsigned long long>(m_seed), steps,
          static_cast<long long>(clock.elapsed()), qPrintable(times.join(QStringLiteral(", "))),
          qPrintable(counts.join(QStringLiteral(", "))));
    return QString();
}

} // namespace

class TestRandomSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Thumbnails go to the temporary home with everything else.
        qunsetenv("XDG_CACHE_HOME");
    }

    void cleanup()
    {
        // Comes first, because a failing QVERIFY2 returns from the function and would leave queued
        // answers to the next test.
        ModalAnswerer::reset();
        QVERIFY2(testsupport::visibleTopLevels().isEmpty(), qPrintable(testsupport::visibleTopLevels().join(',')));
    }

    void randomSession()
    {
        const quint64 seed = reliability::seedFromEnvironment(kFixedSeed);
        const int steps = reliability::intFromEnvironment("NALU_STEPS", kDefaultSteps);
        qInfo("NALU_SEED=%llu NALU_STEPS=%d", static_cast<unsigned long long>(seed), steps);
        TempHome home;
        QString fault;
        {
            // The inner scope ends the session, and with it the window and the check's connection,
            // before a failure is reported and while the home still exists.
            Session session(seed, home);
            fault = session.run(steps);
        }
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault));
    }
};

QTEST_MAIN(TestRandomSession)
#include "tst_randomsession.moc"

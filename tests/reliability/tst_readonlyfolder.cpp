// A data folder that can be read but not written: a copy on read-only media,
// or a permissions mistake. Permission bits do not bind the superuser, so a
// test run as root reads the folder as the unprivileged user "nobody".
#include "programfixture.h"
#include "ownership/documentstore.h"
#include "ownership/wlasnoscform.h"
#include "tests/support/failure.h"

#include "widgets/imageview.h"

#include <QListWidget>
#include <QTemporaryFile>
#include <sys/stat.h>
#include <unistd.h>

using reliability::Program;
using testsupport::ModalAnswerer;

namespace {

// Serves as user id and as group id: the home is given to this pair, and the test later takes both
// on as its effective ids.
constexpr uid_t kNobody = 65534;

// False when chmod fails, for instance on a missing path. A symbolic link is followed, so the mode
// lands on its target.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Folders and files under root get modes no one but the owner can write with.
bool closeForWriting(const QString &root, mode_t folders, mode_t files)
{
    // The iterator below never returns the root itself, so it gets its mode here. Closing it first
    // does not stop the walk, because both folder modes in use (0755 and 0555) keep the read and
    // search bits.
    bool ok = setMode(root, folders);
    // Hidden and System bring in dot files and special entries, which would otherwise keep their
    // old modes. NoDotAndDotDot keeps chmod away from the parent folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // setMode stands left of && so that it runs even after an earlier failure: one bad entry
        // makes the result false, but the rest are still closed.
        ok = setMode(path, QFileInfo(path).isDir() ? folders : files) && ok;
    }
    return ok;
}

} // namespace

class TestReadOnlyFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> program;
    // True from the switch to "nobody" until cleanup has taken root back. It stays false in a run
    // by an ordinary user, where there are no ids to restore.
    bool asNobody = false;

    // Runs one command and expects a single critical box with the read-only message. The answer is
    // armed before the command, since a modal box holds the command until it is closed. A failed
    // check returns from this helper only; the calling test goes on to its next step.
    void refused(const std::function<void()> &command, const char *what)
    {
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        command();
        QVERIFY2(box->seen, what);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(QStringLiteral("Folder danych ") + program->home->dataDir()
                                      + QStringLiteral(" jest tylko do odczytu. Polecenie nie zostało wykonane.")),
                 qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + box->text));
        QVERIFY2(ModalAnswerer::allDone(), what);
    }

private slots:
    // Without this variable the cache falls back to a folder under the home, so thumbnails go to
    // the test's own home and not to a cache set by the caller's environment.
    void initTestCase() { qunsetenv("XDG_CACHE_HOME"); }
    void init() { program = std::make_unique<Program>(); }
    void cleanup()
    {
        // The program is closed while the ids are still those it ran with. Only the effective ids
        // were changed, so the process may still go back to 0. Cleanup also runs after a failed
        // test, so the next one does not start as "nobody".
        reliability::closeProgram(program);
        if (asNobody) {
            QCOMPARE(::seteuid(0), 0);
            QCOMPARE(::setegid(0), 0);
            asNobody = false;
        }
    }

    // The program starts and shows everything, says it is read-only, and
    // refuses every command that writes, with one message; the folder stays
    // as it was, byte for byte.
    void everyWriteIsRefused()
    {
        // A data folder with two items, a photo and a kind, made by the program.
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}));
        // The first session runs while the folder is still writable, so that item 1 gets its photo
        // and its document through the program's own code. It is stopped before any mode changes.
        QVERIFY(program->start());
        const QString picture = program->home->path() + QStringLiteral("/obrazy/rower.png");
        QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(30, 20, "PNG")).isEmpty());
        QVERIFY(program->addPhoto(1, picture));
        const QString receipt = program->home->path() + QStringLiteral("/obrazy/paragon.pdf");
        QVERIFY(!reliability::writeBytes(receipt, "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n").isEmpty());
        NALU_VERIFY_DONE(ownership::addDocumentFile(1, receipt));
        program->stop();

        const QString dataDir = program->home->dataDir();
        if (::geteuid() == 0) {
            // The home (for the thumbnail cache) becomes nobody's; the data
            // folder stays root's, readable by all.
            QCOMPARE(::chown(QFile::encodeName(program->home->path()).constData(), kNobody, kNobody), 0);
            QVERIFY(setMode(program->home->path(), 0755));
            QVERIFY(closeForWriting(dataDir, 0755, 0644));
            // The group goes first: once the user id is no longer 0, the process may not take on a
            // new group. Supplementary groups stay as they were, which does not matter here, as
            // 0755 and 0644 give a group no write bit.
            QCOMPARE(::setegid(kNobody), 0);
            QCOMPARE(::seteuid(kNobody), 0);
            asNobody = true;
        } else {
            // Here the tester owns the files, so the owner's write bit has to go too: 0755 becomes
            // 0555 and 0644 becomes 0444.
            QVERIFY(closeForWriting(dataDir, 0555, 0444));
        }
        {
            // Proves the precondition by trying to create a file. If the file system ignored the
            // modes, the refusals below would be tested on a writable folder. It comes before the
            // snapshot, so a probe file cannot become part of it.
            QTemporaryFile probe(dataDir + QStringLiteral("/probe-XXXXXX"));
            QVERIFY2(!probe.open(), "the data folder can still be written");
        }
        const auto before = reliability::snapshot(dataDir);

        QVERIFY(program->start());
        QVERIFY2(program->form->windowTitle().contains(QStringLiteral("tylko do odczytu")),
                 qPrintable(program->form->windowTitle()));
        QCOMPARE(program->form->listModel()->rowCount(), 2);
        QCOMPARE(program->currentId(), 1);
        QCOMPARE(program->memo(1)->toPlainText(), QStringLiteral("Rower"));
        QCOMPARE(program->strip()->slotFileName(1), QStringLiteral("rower.png"));
        QVERIFY(program->strip()->thumbnail(1)->hasImage());

        // Save.
        QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
        // Editing can still be switched on and text typed; the refusal comes only when the change
        // is to be stored.
        QVERIFY(program->editSwitch()->isChecked());
        program->memo(1)->setPlainText(QStringLiteral("Rower zmieniony"));
        refused([&] { QTest::mouseClick(program->button("Button2"), Qt::LeftButton); }, "save");
        QTest::mouseClick(program->button("Button3"), Qt::LeftButton);

        // Add, through the dialog.
        std::shared_ptr<testsupport::SeenBox> addRefused;
        std::shared_ptr<testsupport::SeenBox> dropped;
        // The handler is registered before the click, because the click does not return while the
        // dialog is open. The two boxes are kept outside it and checked afterwards; they stay null
        // if the handler never ran, hence the null tests.
        ModalAnswerer::handle([&](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Kajak"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            addRefused = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // The typed item is thrown away only when the user says so.
            dropped = ModalAnswerer::press(QMessageBox::No);
            dialog->close();
        });
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        QVERIFY(dropped && dropped->seen);
        QVERIFY(addRefused && addRefused->seen);
        QVERIFY2(addRefused->text.startsWith(QStringLiteral("Folder danych ") + dataDir + QStringLiteral(" jest tylko do odczytu.")),
                 qPrintable(addRefused->text));

        // Delete: refused before the question.
        refused([&] { program->action("MenuItemUsun")->trigger(); }, "delete");

        // The photo commands and a drop.
        const QString other = program->home->path() + QStringLiteral("/inne.png");
        QVERIFY(!QFileInfo::exists(other));
        // addPhoto is expected to return true even though the photo is refused: its result does
        // not tell whether anything was stored.
        refused([&] { QVERIFY(program->addPhoto(2, picture)); }, "photo add");
        refused([&] { QVERIFY(program->replacePhoto(1, picture)); }, "photo replace");
        refused([&] { QVERIFY(program->deletePhoto(1)); }, "photo delete");
        // Two files dropped together are one command, with one answer armed for both.
        refused([&] { program->strip()->dropFiles(2, {picture, picture}); }, "drop");
        refused([&] { program->strip()->dropFiles(1, {picture}); }, "drop on a photo");

        // The kinds window: add, rename, delete.
        std::shared_ptr<testsupport::SeenBox> kindAdd, kindDelete;
        ModalAnswerer::handle([&](QWidget *window) {
            // The inner handler waits for the dialog that Button2 of the window opens, so it must
            // be in place before that click.
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Kajak"));
                kindAdd = ModalAnswerer::press(QMessageBox::Ok);
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                dialog->close();
            });
            window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // Unlike deleting an item, deleting a kind asks first: Yes meets the question, then Ok
            // meets the refusal. The answers are armed in that order.
            ModalAnswerer::press(QMessageBox::Yes);
            kindDelete = ModalAnswerer::press(QMessageBox::Ok);
            window->findChild<QAction *>(QStringLiteral("MenuItem3"))->trigger();
            window->close();
        });
        QVERIFY(program->triggerAction("MenuItem10"));
        for (const auto &box : {kindAdd, kindDelete}) {
            QVERIFY(box && box->seen);
            QVERIFY2(box->text.startsWith(QStringLiteral("Folder danych ") + dataDir + QStringLiteral(" jest tylko do odczytu.")),
                     qPrintable(box->text));
        }
        QVERIFY(ModalAnswerer::allDone());

        // "Własność i status": it opens and shows, but stores nothing, and its
        // documents are neither added nor removed.
        std::shared_ptr<testsupport::SeenBox> ownSave, docAdd, docRemove, ownClose;
        // No list can have -1 rows, so the comparison with 1 below also fails if the expected
        // dialog never came.
        int shownDocuments = -1;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<TWlasnoscForm *>(w);
            // Another kind of window is closed at once, so that the command which opened it
            // returns and the test fails on the count instead of hanging.
            if (!dialog) {
                w->close();
                return;
            }
            shownDocuments = dialog->findChild<QListWidget *>(QStringLiteral("Dokumenty"))->count();
            dialog->findChild<QLineEdit *>(QStringLiteral("Cena"))->setText(QStringLiteral("10"));
            ownSave = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QPushButton *>(QStringLiteral("Zapisz"))->click();
            // Stands in for the file dialog, which the test could not fill in. It has to be set
            // before DodajDokument is clicked.
            dialog->setFileChooser([&] { return receipt; });
            docAdd = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QPushButton *>(QStringLiteral("DodajDokument"))->click();
            docRemove = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QPushButton *>(QStringLiteral("UsunDokument"))->click();
            // The typed price brings "Zapisać zmiany?": Nie.
            ownClose = ModalAnswerer::press(QMessageBox::No);
            dialog->reject();
        });
        program->moveTo(1);
        QVERIFY(program->triggerAction("actionOwnership"));
        // The one document is the receipt attached in the first session.
        QCOMPARE(shownDocuments, 1);
        for (const auto &box : {ownSave, docAdd, docRemove}) {
            QVERIFY(box && box->seen);
            QVERIFY2(box->text.startsWith(QStringLiteral("Folder danych ") + dataDir + QStringLiteral(" jest tylko do odczytu.")),
                     qPrintable(box->text));
        }
        QVERIFY(ownClose && ownClose->seen);
        QCOMPARE(ownClose->text, QStringLiteral("Zapisać zmiany?"));
        QVERIFY(ModalAnswerer::allDone());

        // Stopped before the comparison, so that anything written while closing would show up as
        // well.
        program->stop();
        QVERIFY(reliability::snapshot(dataDir) == before);
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestReadOnlyFolder)
#include "tst_readonlyfolder.moc"

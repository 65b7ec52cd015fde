// Stored photos that are no regular files: a named pipe, or a link to one,
// under a photo's name. Opening a pipe for reading waits until somebody opens
// it for writing, so a program that opens one never starts.
#include "programfixture.h"

#include "photos/imageshow.h"
#include "widgets/imageview.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using reliability::Program;
using testsupport::ModalAnswerer;

namespace {

// Watches named pipes from a thread of its own. Whenever a reader has one
// open, it opens it for writing and closes it at once, so that the reader gets
// the end of the file and goes on: a test of a program that waits on the pipe
// fails instead of hanging.
class PipeWatch {
public:
    explicit PipeWatch(const QStringList &pipes)
    {
        for (const QString &pipe : pipes)
            m_pipes.push_back(QFile::encodeName(pipe).toStdString());
        m_thread = std::thread([this] {
            while (!m_stop) {
                for (const std::string &pipe : m_pipes) {
                    // Without a reader this fails at once (ENXIO) and changes nothing.
                    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        m_readerSeen = true;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool readerSeen() const { return m_readerSeen; }

private:
    std::vector<std::string> m_pipes;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerSeen{false};
    std::thread m_thread;
};

bool addRecord(const testsupport::TempHome &home, qint64 item, int slot, const QString &name)
{
    bool ok = false;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("records"));
        c.setDatabaseName(home.dbPath());
        if (c.open()) {
            QSqlQuery q(c);
            q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, ?, ?)"));
            q.addBindValue(item);
            q.addBindValue(name);
            q.addBindValue(slot);
            ok = q.exec();
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("records"));
    return ok;
}

} // namespace

class TestPhotoPipes : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> program;

private slots:
    void initTestCase() { qunsetenv("XDG_CACHE_HOME"); }
    void init() { program = std::make_unique<Program>(); }
    void cleanup() { reliability::closeProgram(program); }

    void pipeUnderAPhotoName_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("link to a pipe in the item's folder") << "link inside";
        QTest::newRow("link to a pipe elsewhere") << "link outside";
    }

    // The pipe counts as a missing photo: the program starts, the strip shows
    // the other photos and an empty slot for it, the viewer says the file is
    // missing, and a picture chosen under the pipe's name is stored beside it.
    // Nothing ever opens the pipe.
    void pipeUnderAPhotoName()
    {
        QFETCH(QString, how);
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}));
        const QString folder = program->itemDir(1);
        QVERIFY(QDir().mkpath(folder));
        for (int slot : {1, 3}) {
            const QString name = QStringLiteral("foto%1.png").arg(slot);
            QVERIFY(!reliability::writeBytes(folder + QLatin1Char('/') + name,
                                             reliability::noisePicture(30, 20, "PNG", quint32(slot)))
                         .isEmpty());
            QVERIFY(addRecord(*program->home, 1, slot, name));
        }
        const QString named = folder + QStringLiteral("/rura.png");
        QString pipe = named;
        if (how == QLatin1String("link inside"))
            pipe = folder + QStringLiteral("/.rura");
        else if (how == QLatin1String("link outside"))
            pipe = program->home->path() + QStringLiteral("/rura");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (pipe != named)
            QVERIFY(QFile::link(pipe, named));
        QVERIFY(addRecord(*program->home, 1, 2, QStringLiteral("rura.png")));

        PipeWatch watch({pipe});

        // Start-up shows the first item's photos.
        QVERIFY(program->start());
        const auto records = program->records(1);
        QCOMPARE(records.size(), 3);
        QCOMPARE(program->currentId(), 1);
        QCOMPARE(program->strip()->slotFileName(1), QStringLiteral("foto1.png"));
        QCOMPARE(program->strip()->slotFileName(2), QStringLiteral("nofo.png"));
        QCOMPARE(program->strip()->slotFileName(3), QStringLiteral("foto3.png"));
        QVERIFY(program->strip()->thumbnail(3)->hasImage());

        // The viewer, stepping onto the pipe's slot.
        {
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            TImageShowForm viewer;
            viewer.Init(1, 2, QStringLiteral("Rower"));
            QVERIFY(box->seen);
            QCOMPARE(box->text, QStringLiteral("Brak pliku: ") + named);
        }

        // A picture of the pipe's name, chosen to replace the first photo.
        const QString chosen = program->home->path() + QStringLiteral("/obrazy/rura.png");
        QVERIFY(!reliability::writeBytes(chosen, reliability::noisePicture(40, 30, "PNG", 9)).isEmpty());
        QVERIFY(program->replacePhoto(1, chosen));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(program->strip()->slotFileName(1), QStringLiteral("rura (2).png"));
        QCOMPARE(reliability::fileDigest(folder + QStringLiteral("/rura (2).png")), reliability::fileDigest(chosen));

        // And once more from the start.
        program->stop();
        QVERIFY(program->start());
        QCOMPARE(program->strip()->slotFileName(2), QStringLiteral("nofo.png"));
        QCOMPARE(program->strip()->slotFileName(3), QStringLiteral("foto3.png"));

        QVERIFY2(!watch.readerSeen(), "the program opened the pipe");
        QVERIFY(QFileInfo(named).exists() || QFileInfo(named).isSymLink());
        QCOMPARE(program->records(1).value(1), records.value(1));
    }
};

QTEST_MAIN(TestPhotoPipes)
#include "tst_photopipes.moc"

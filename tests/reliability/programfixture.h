#pragma once

// The real main window on a private home, with the photo commands driven as
// the pop-up menu drives them and plain looks at the disk and the database.

#include "modalwatch.h"
#include "sessiontools.h"
#include "tests/app/fixture.h"

#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "photos/photostrip.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <map>

namespace reliability {

class Program : public testsupport::MainWindowFixture {
public:
    Program() { home = std::make_unique<testsupport::TempHome>(); }
    ~Program() { stop(); }

    bool seed(const QList<SeedItem> &items) { return seedDatabase(*home, items); }

    bool start()
    {
        if (!startWindow())
            return false;
        form->photoStrip()->setFileChooser([this] { return chosen; });
        return true;
    }

    void stop() { form.reset(); }

    PhotoStrip *strip() const { return form->photoStrip(); }

    qint64 currentId() const
    {
        const auto item = form->currentItem();
        return item ? item->id : 0;
    }

    // Runs a slot command of the thumbnails' pop-up menu as the user does:
    // the menu is prepared for the slot, and a disabled command does nothing.
    // Returns false when the command was disabled.
    bool slotCommand(int slot, const char *menuItem, const QString &picture = QString())
    {
        chosen = picture;
        strip()->setPopupSlot(slot);
        strip()->PopupMenu1Popup();
        QAction *command = strip()->findChild<QAction *>(QString::fromLatin1(menuItem));
        if (!command || !command->isEnabled())
            return false;
        command->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return true;
    }
    bool addPhoto(int slot, const QString &picture) { return slotCommand(slot, "MenuItem6", picture); }
    bool replacePhoto(int slot, const QString &picture) { return slotCommand(slot, "MenuItem7", picture); }
    bool deletePhoto(int slot) { return slotCommand(slot, "MenuItem11"); }

    QString itemDir(qint64 id) const { return nalu::itemPhotoDir(id); }

    // (slot, file name) of every photo record of the item, in the table's order.
    QList<std::pair<int, QString>> records(qint64 item) const
    {
        QList<std::pair<int, QString>> all;
        QSqlQuery q(db::readConnection());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT image_order, filename FROM inw_images WHERE data_id = ? ORDER BY id"));
        q.addBindValue(item);
        if (q.exec()) {
            while (q.next())
                all << std::make_pair(q.value(0).toInt(), q.value(1).toString());
        }
        return all;
    }

    int count(const QString &sql) const { return dbValue(sql).toInt(); }

    QString chosen;
    // Boxes nobody expected are closed and kept here for the test to see.
    UnexpectedModalWatch unexpected;
};

// Ends one test case's program: no modal answer is left queued, no box came
// that nobody expected, and no window is left open.
inline void closeProgram(std::unique_ptr<Program> &program)
{
    testsupport::ModalAnswerer::reset();
    const QStringList unexpected = program->unexpected.take();
    program.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(QStringLiteral("unexpected: ") + unexpected.join(QStringLiteral(" / "))));
    QVERIFY2(testsupport::visibleTopLevels().isEmpty(), qPrintable(testsupport::visibleTopLevels().join(',')));
}

// Every file and folder under root (hidden ones too) with a digest of each
// file's bytes: two snapshots are equal when nothing under root changed.
inline std::map<QString, QByteArray> snapshot(const QString &root)
{
    std::map<QString, QByteArray> all;
    if (QFileInfo(root).isFile()) {
        all[QString()] = fileDigest(root);
        return all;
    }
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        all[path.mid(root.size())] = info.isDir() ? QByteArray("<folder>") : fileDigest(path);
    }
    return all;
}

inline QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

using pictures::noisePicture;

} // namespace reliability

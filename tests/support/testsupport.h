#pragma once

// The part of the fixture layer that drives windows (nalu_testsupport_gui), on
// top of the one without a window.

#include "tests/support/testhome.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;

namespace testsupport {

// The child of window with the given object name, or null with a warning
// naming what was looked for (a renamed widget then shows up as such, not
// as a crash further on).
template <typename T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// What a message box that was answered looked like.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString focusObjectName; // object name of the widget focused when the box closed
};

// Answers modal windows from a timer while the code under test blocks in exec().
// Actions are queued: the first queued action takes the first modal window that
// appears, the next one the next, and so on.
class ModalAnswerer {
public:
    // Press a button of the next QMessageBox and record what it showed.
    static std::shared_ptr<SeenBox> press(QMessageBox::StandardButton button);
    // Press a key (for example Qt::Key_Return) in the next QMessageBox.
    static std::shared_ptr<SeenBox> pressKey(int key);
    // Run an arbitrary action on the next modal widget (a QDialog of ours, say).
    static void handle(std::function<void(QWidget *)> action);
    // True when every queued action has run.
    static bool allDone();
    // Drops unrun actions (call from cleanup()).
    static void reset();
};

// Where a file dialog starts, with or without a Documents folder in HOME:
// made (or checked absent) and the working folder moved to `workingDir` on
// construction, put back on destruction. answerNextDialog() records the
// folder the next file dialog shows and closes it.
class FileDialogStart {
public:
    FileDialogStart(bool documents, const QString &workingDir);
    ~FileDialogStart();
    void answerNextDialog();
    bool ready() const { return m_ready; }
    QString shown() const { return *m_seen; }
    // Documents when there is one, HOME otherwise.
    QString expected() const;

private:
    bool m_documents;
    bool m_ready = false;
    QString m_startedFrom;
    std::shared_ptr<QString> m_seen = std::make_shared<QString>();
};

// Every visible top-level widget, for checking that a test closed what it opened.
QStringList visibleTopLevels();

} // namespace testsupport

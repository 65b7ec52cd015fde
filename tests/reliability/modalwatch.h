#pragma once

// The reliability tests' watchdog for message boxes nobody expected.

#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace reliability {

// Closes any modal window that stays up while the ModalAnswerer has nothing
// queued for it, and remembers what it said: a box a test did not expect is
// a finding, not a reason to hang.
class UnexpectedModalWatch {
public:
    UnexpectedModalWatch()
    {
        m_timer.setInterval(25);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    QStringList take()
    {
        QStringList seen = m_seen;
        m_seen.clear();
        return seen;
    }

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !testsupport::ModalAnswerer::allDone()) {
            m_last = nullptr;
            m_ticks = 0;
            return;
        }
        if (modal != m_last) {
            m_last = modal;
            m_ticks = 0;
        }
        if (++m_ticks < 12)
            return;
        m_ticks = 0;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            m_seen << QStringLiteral("[%1] %2").arg(box->windowTitle(), box->text());
        else
            m_seen << QStringLiteral("[%1] window left open").arg(modal->objectName());
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_ticks = 0;
    QStringList m_seen;
};

} // namespace reliability

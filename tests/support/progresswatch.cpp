/*
 * Polls from a timer for a progress dialog under the root widget, noting whether it was seen and
 * optionally pressing its cancel button. The timer fires only while the watched work lets the
 * event loop run.
 */
#include "tests/support/progresswatch.h"
#include "ui/progress.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace testsupport {

namespace {
constexpr int kUsualShowDelayMs = 500;
}

ProgressWatch::ProgressWatch(QWidget *root, const QString &objectName, bool pressAnuluj,
                             std::function<void()> eachTurn)
    : m_root(root), m_objectName(objectName), m_pressAnuluj(pressAnuluj), m_eachTurn(std::move(eachTurn))
{
    // With no delay, even short work shows a dialog to press; stop() puts the usual delay back.
    nalu::setProgressShowDelay(pressAnuluj ? 0 : kUsualShowDelayMs);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    m_timer.start();
}

ProgressWatch::~ProgressWatch()
{
    stop();
}

void ProgressWatch::stop()
{
    m_timer.stop();
    nalu::setProgressShowDelay(kUsualShowDelayMs);
}

void ProgressWatch::turn()
{
    auto *progress = m_root ? m_root->findChild<QProgressDialog *>(m_objectName) : nullptr;
    if (!progress)
        return;
    // Turns count, and the callback runs, even while the dialog exists but is still hidden.
    ++m_turns;
    if (m_eachTurn)
        m_eachTurn();
    if (!progress->isVisible())
        return;
    m_shown = true;
    // One press is enough; until a matching button is found, later turns try again.
    if (!m_pressAnuluj || m_pressed)
        return;
    for (QPushButton *button : progress->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Anuluj")) {
            QTest::mouseClick(button, Qt::LeftButton);
            m_pressed = true;
        }
    }
}

} // namespace testsupport

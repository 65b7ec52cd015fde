#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace testsupport {

// Watches, every 10 ms while the event loop turns, for the progress dialog
// objectName under root while work runs behind it: counts the turns it was
// there (so the work ran off the window's thread), notes whether it showed,
// runs eachTurn on every such turn, and presses its Anuluj once when
// pressAnuluj. With pressAnuluj the dialog shows at once, so that a fast
// machine cannot end the work before there is an Anuluj to press.
class ProgressWatch {
public:
    ProgressWatch(QWidget *root, const QString &objectName, bool pressAnuluj,
                  std::function<void()> eachTurn = {});
    ~ProgressWatch();
    ProgressWatch(const ProgressWatch &) = delete;
    ProgressWatch &operator=(const ProgressWatch &) = delete;

    void stop();
    int turns() const { return m_turns; }
    bool shown() const { return m_shown; }
    bool pressed() const { return m_pressed; }

private:
    void turn();

    QPointer<QWidget> m_root;
    QString m_objectName;
    bool m_pressAnuluj;
    std::function<void()> m_eachTurn;
    QTimer m_timer;
    int m_turns = 0;
    bool m_shown = false;
    bool m_pressed = false;
};

} // namespace testsupport

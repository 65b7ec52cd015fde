#include "tests/support/testhome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace testsupport {

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME")),
      m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir()));
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    QDir(cacheDir()).removeRecursively();
    if (m_hadCache)
        qputenv("XDG_CACHE_HOME", m_oldCache);
    else
        qunsetenv("XDG_CACHE_HOME");
}

QString TempHome::dataDir() const { return m_dir.path() + QStringLiteral("/nalu"); }
QString TempHome::fotoDir() const { return dataDir() + QStringLiteral("/foto"); }
QString TempHome::dbPath() const { return dataDir() + QStringLiteral("/nalu_zaro.db"); }
QString TempHome::logPath() const { return dataDir() + QStringLiteral("/nalu.log"); }
// Beside the home, not in it: a listing of the home then shows only what the
// program put there, and it is not the default ~/.cache, so a test can tell
// the variable was honoured.
QString TempHome::cacheDir() const { return m_dir.path() + QStringLiteral("-cache"); }

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

} // namespace testsupport

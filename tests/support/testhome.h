#pragma once

// The part of the fixture layer without a window: a private home for one test
// case and waiting on the event loop. Tests of the libraries without a window
// link only this (nalu_testsupport_core).

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// Points HOME at a fresh temporary folder for the lifetime of the object,
// so that the program's data folder (~/nalu) is private to one test case,
// and XDG_CACHE_HOME at a folder of its own beside it, so that thumbnails
// stay private too.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString dataDir() const;  // <home>/nalu
    QString fotoDir() const;  // <home>/nalu/foto
    QString dbPath() const;   // <home>/nalu/nalu_zaro.db
    QString logPath() const;  // <home>/nalu/nalu.log
    QString cacheDir() const; // <home>-cache, the XDG_CACHE_HOME of the case

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldCache;
    bool m_hadCache;
};

// Runs the event loop until cond() holds or timeoutMs passes; returns cond().
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 5000);

} // namespace testsupport

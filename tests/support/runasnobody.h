#pragma once

#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Root writes into any folder, so a test of a write refused by a read-only
// folder would prove nothing when the tests run as root. While this object
// lives, a root process acts as the unprivileged user "nobody"; it changes
// nothing for anybody else. The home is opened to everyone first (as a home
// normally is readable), so that nobody can read the data and photos in it.
class RunAsNobody {
public:
    static constexpr uid_t kNobody = 65534;

    explicit RunAsNobody(const QString &home)
    {
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        QStringList dirs{home};
        QDirIterator it(home, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            dirs << it.next();
        for (const QString &dir : dirs) {
            if (::chmod(QFile::encodeName(dir).constData(), 0755) != 0)
                return;
        }
        if (::setegid(kNobody) != 0)
            return;
        if (::seteuid(kNobody) != 0) {
            ::setegid(0);
            return;
        }
        m_switched = true;
        m_ok = true;
    }
    ~RunAsNobody()
    {
        if (m_switched) {
            ::seteuid(0);
            ::setegid(0);
        }
    }
    RunAsNobody(const RunAsNobody &) = delete;
    RunAsNobody &operator=(const RunAsNobody &) = delete;

    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    bool m_switched = false;
};

} // namespace testsupport

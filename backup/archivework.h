#pragma once

#include "backup/enginetexts.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// What the archive's writing, reading and snapshot code share inside the
// library: a failure thrown inside a run and turned into its result at the
// run's edge, and the small helpers every part uses.
namespace backup::work {

struct Failure {
    QString text;
    bool cancelled = false;
};

[[noreturn]] inline void fail(const QString &text)
{
    throw Failure{text, false};
}

[[noreturn]] inline void cancelled()
{
    throw Failure{QStringLiteral("Przerwano."), true};
}

inline QString systemText(int code)
{
    return systemErrorText(code);
}

inline QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A descriptor closed at the end of its scope; a negative one is left alone.
struct Closer {
    int fd;
    ~Closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace backup::work

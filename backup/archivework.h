#pragma once

#include "backup/enginetexts.h"
#include "core/error.h"
#include "core/workcontrol.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// What the archive's writing, reading and snapshot code share inside the
// library: how a run fails or stops, and the small helpers every part uses.
namespace backup::work {

[[noreturn]] inline void fail(const QString &text)
{
    throw nalu::Error(text);
}

[[noreturn]] inline void cancelled()
{
    throw nalu::Cancelled();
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

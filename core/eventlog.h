#pragma once

#include <QString>

// Appends "yyyy-mm-dd hh:nn:ss | message" and CR LF to the log at path (UTF-8,
// no BOM). The file is opened and closed for this one line. Throws nalu::Error
// when the file cannot be opened or written.
void WriteLog(const QString &message, const QString &path);

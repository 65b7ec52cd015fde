#pragma once

#include <QByteArray>
#include <QVector>

namespace card {

// The modules of a QR code, row by row; dark is true.
struct QrCode {
    int width = 0;
    QVector<bool> modules;
    bool isNull() const { return width == 0; }
    bool dark(int x, int y) const { return modules[y * width + x]; }
};

// Encodes the bytes (8-bit mode, error correction level M); a null code when
// they do not fit the largest symbol.
QrCode encodeQr(const QByteArray &bytes);

} // namespace card

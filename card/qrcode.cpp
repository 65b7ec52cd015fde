#include "card/qrcode.h"

#include <qrencode.h>

namespace card {

QrCode encodeQr(const QByteArray &bytes)
{
    QrCode code;
    if (bytes.isEmpty())
        return code;
    // Data with a zero byte cannot go through the string interface.
    QRcode *symbol = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       0, QR_ECLEVEL_M);
    if (!symbol)
        return code;
    code.width = symbol->width;
    code.modules.resize(symbol->width * symbol->width);
    for (int i = 0; i < code.modules.size(); ++i)
        code.modules[i] = symbol->data[i] & 1;
    QRcode_free(symbol);
    return code;
}

} // namespace card

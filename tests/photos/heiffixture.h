#pragma once

// HEIC files made on the spot with libheif's own encoder: a picture of four
// coloured quarters, stored with a container rotation/mirroring (written by
// libheif as irot/imir boxes from an EXIF-style orientation number), and
// optionally an embedded preview and an EXIF block of its own.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <libheif/heif.h>

#include <cstring>

namespace heiffixture {

// Stored (before any turn) quarters: top-left red, top-right green,
// bottom-left blue, bottom-right yellow.
inline QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const QColor c = !bottom ? (right ? QColor(Qt::green) : QColor(Qt::red))
                                     : (right ? QColor(Qt::yellow) : QColor(Qt::blue));
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

// A little-endian TIFF block holding only the Orientation tag, as phones put
// into the EXIF of their HEIC photos beside the container's own rotation.
inline QByteArray exifOrientation(quint16 orientation)
{
    QByteArray tiff("II\x2A\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                   // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // Orientation, SHORT, count 1
    tiff += char(orientation & 0xFF);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0\0\0\0\0", 6); // padding, no next IFD
    return tiff;
}

struct Options {
    int orientation = 1; // 1..8, as EXIF numbers them
    int previewEdge = 0; // embedded preview's longer side, 0 for none
    int exif = 0;        // EXIF Orientation to add, 0 for no EXIF
    int quality = 90;
    const char *preset = nullptr; // x265 speed preset, e.g. "ultrafast"
};

inline heif_image *toHeif(const QImage &source)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
        != heif_error_Ok)
        return nullptr;
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return image;
}

inline heif_error writeToBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The encoded file, or empty bytes when libheif could not make it. `preview`
// is an own picture scaled down into the embedded preview instead of the photo.
inline QByteArray encode(const QImage &picture, const Options &options = Options(),
                         const QImage &preview = QImage())
{
    heif_init(nullptr);
    QByteArray bytes;
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = toHeif(picture);
    heif_encoding_options *encoding = heif_encoding_options_alloc();
    encoding->image_orientation = heif_orientation(options.orientation);
    heif_image_handle *handle = nullptr;
    bool ok = image && heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, options.quality);
        if (options.preset)
            heif_encoder_set_parameter(encoder, "preset", options.preset);
        ok = heif_context_encode_image(context, image, encoder, encoding, &handle).code == heif_error_Ok;
    }
    if (ok && options.previewEdge > 0) {
        heif_image_handle *thumb = nullptr;
        heif_image *own = preview.isNull() ? nullptr : toHeif(preview);
        ok = heif_context_encode_thumbnail(context, own ? own : image, handle, encoder, encoding, options.previewEdge,
                                           &thumb)
                    .code
                == heif_error_Ok
            && thumb;
        if (own)
            heif_image_release(own);
        if (thumb)
            heif_image_handle_release(thumb);
    }
    if (ok && options.exif > 0) {
        const QByteArray exif = exifOrientation(quint16(options.exif));
        ok = heif_context_add_exif_metadata(context, handle, exif.constData(), int(exif.size())).code
            == heif_error_Ok;
    }
    if (ok) {
        heif_writer writer{1, &writeToBytes};
        ok = heif_context_write(context, &writer, &bytes).code == heif_error_Ok;
    }
    if (handle)
        heif_image_handle_release(handle);
    heif_encoding_options_free(encoding);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok ? bytes : QByteArray();
}

} // namespace heiffixture

/*
 * Decodes HEIC/HEIF pictures for QImageReader through libheif. The plugin recognises the format
 * and creates a handler, which reads the whole device into memory on the first request for the
 * size or the pixels and keeps the parsed file. Size queries and decoding share that one parse and
 * its remembered result. A reduced size set before reading lets an embedded preview stand in for
 * the full picture, with the full picture as the fallback.
 */
#include "photos/heifplugin.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Plugins of libheif (the HEVC decoder) register on the first call; one call
// for the life of the program, never undone, as threads decode at once.
void initLibheif()
{
    // The initialiser of a local static runs once even when several threads arrive together; the
    // others wait until heif_init has returned.
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

// These deleters tie libheif's C objects to unique_ptr, so every early return below releases what
// was acquired so far.
struct ContextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

} // namespace

// Member order matters: destruction runs backwards, so the handle goes first, then the context,
// and the bytes they read from last. The type stays outside the unnamed namespace because the
// header declares it.
struct HeifFile {
    QByteArray data; // the context reads from it without a copy
    Context context;
    Handle primary;
};

namespace {

bool open(QByteArray data, HeifFile *out)
{
    initLibheif();
    out->data = std::move(data);
    out->context.reset(heif_context_alloc());
    if (!out->context)
        return false;
    // The context keeps a pointer into out->data, so those bytes must not be changed or replaced
    // while the context lives.
    heif_error error = heif_context_read_from_memory_without_copy(out->context.get(), out->data.constData(),
                                                                  size_t(out->data.size()), nullptr);
    if (error.code != heif_error_Ok)
        return false;
    heif_image_handle *handle = nullptr;
    error = heif_context_get_primary_image_handle(out->context.get(), &handle);
    if (error.code != heif_error_Ok || !handle)
        return false;
    out->primary.reset(handle);
    return true;
}

// The embedded preview phones store beside the photo, when it is at least as
// large as wanted and of the same shape; decoding it instead of twelve
// megapixels makes a thumbnail cheap.
Handle previewFor(heif_image_handle *primary, const QSize &wanted)
{
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0 || !wanted.isValid())
        return nullptr;
    // Width over height, so 4032 by 3024 gives about 1.333, and the one per cent tolerance below
    // accepts roughly 1.320 to 1.347.
    const double shape = double(heif_image_handle_get_width(primary)) / heif_image_handle_get_height(primary);
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Handle best;
    for (heif_item_id id : ids) {
        heif_image_handle *thumb = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &thumb).code != heif_error_Ok || !thumb)
            continue;
        // Owned from here on, so a preview rejected by a check below is released at the end of its
        // round.
        Handle candidate(thumb);
        const int w = heif_image_handle_get_width(thumb);
        const int h = heif_image_handle_get_height(thumb);
        if (w < wanted.width() || h < wanted.height() || h <= 0)
            continue;
        // A preview of another crop or turn would show another picture.
        if (std::abs(double(w) / h - shape) > 0.01 * shape)
            continue;
        // The narrowest preview that is still large enough wins, as it costs least to decode.
        if (!best || w < heif_image_handle_get_width(best.get()))
            best = std::move(candidate);
    }
    return best;
}

QImage decodeHandle(heif_image_handle *handle)
{
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    // The target formats hold 8 bits per channel, so deeper pictures are converted while decoding.
    // If the allocation failed, the null pointer makes libheif use its defaults.
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image *raw = nullptr;
    const heif_error error = heif_decode_image(handle, &raw, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               options.get());
    // Ownership is taken before the error is checked, so an image is released on either path.
    Image decoded(raw);
    if (error.code != heif_error_Ok || !decoded)
        return QImage();
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return QImage();
    // Rows are copied one by one because the two strides may differ: at 101 pixels of RGB a row
    // has 303 bytes, while QImage pads it to 304.
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);
    return image;
}

} // namespace

// Constructor and destructor are defined here, where HeifFile is complete, because unique_ptr
// needs the full type to delete it.
HeifHandler::HeifHandler() = default;
HeifHandler::~HeifHandler() = default;

bool HeifHandler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    // Peeking leaves the bytes in the device for the real read or for another format's check.
    // Twelve bytes cover the size, type and main brand of the leading file type box.
    const QByteArray head = device->peek(64);
    if (head.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()))
        == heif_filetype_yes_supported;
}

bool HeifHandler::canRead() const
{
    // Once the header was read the device is consumed and peeking would find nothing, so the
    // remembered result answers instead.
    if (m_headerRead)
        return m_headerOk;
    if (!canRead(device()))
        return false;
    setFormat("heic");
    return true;
}

bool HeifHandler::readHeader()
{
    if (m_headerRead)
        return m_headerOk;
    // Set before any attempt, so a failure is remembered too: readAll has emptied the device, and
    // a second try could not succeed.
    m_headerRead = true;
    if (!device())
        return false;
    m_file = std::make_unique<HeifFile>();
    if (!open(device()->readAll(), m_file.get()))
        return false;
    m_size = QSize(heif_image_handle_get_width(m_file->primary.get()),
                   heif_image_handle_get_height(m_file->primary.get()));
    m_headerOk = m_size.isValid();
    return m_headerOk;
}

bool HeifHandler::read(QImage *image)
{
    if (!readHeader())
        return false;
    // Without a usable scaled size the picture comes out at its full size, and the search for a
    // preview is skipped.
    QSize wanted = m_scaledSize.isValid() && !m_scaledSize.isEmpty() ? m_scaledSize : m_size;
    QImage decoded;
    if (wanted != m_size) {
        if (Handle preview = previewFor(m_file->primary.get(), wanted))
            decoded = decodeHandle(preview.get());
    }
    // Reached with a null image when no preview fitted or the chosen one failed to decode.
    if (decoded.isNull())
        decoded = decodeHandle(m_file->primary.get());
    if (decoded.isNull())
        return false;
    // The caller gets exactly the size it set, even if that distorts the shape. For a wanted 320
    // by 240, a 512 by 384 preview is decoded and then shrunk.
    if (decoded.size() != wanted)
        decoded = decoded.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = decoded;
    return !image->isNull();
}

QVariant HeifHandler::option(ImageOption option) const
{
    switch (option) {
    case Size:
        // Asking for the size parses the file on first use, which changes members, hence the cast
        // in a const method. The size given is the full one, whatever scaled size is set.
        if (const_cast<HeifHandler *>(this)->readHeader())
            return m_size;
        return QVariant();
    case ScaledSize:
        return m_scaledSize;
    default:
        return QVariant();
    }
}

void HeifHandler::setOption(ImageOption option, const QVariant &value)
{
    // Other options are ignored. A value that holds no size yields an invalid QSize, which read()
    // treats as full size.
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}

bool HeifHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize;
}

QImageIOPlugin::Capabilities HeifPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    // A named format is answered by name alone, without touching the device; the content is
    // examined only when no name is given.
    if (format == "heic" || format == "heif")
        return CanRead;
    if (!format.isEmpty())
        return {};
    if (device && device->isOpen() && device->isReadable() && HeifHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler *HeifPlugin::create(QIODevice *device, const QByteArray &format) const
{
    // The caller takes ownership of the handler. An empty format means the content check chose
    // this plugin, so a name is filled in.
    auto *handler = new HeifHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}

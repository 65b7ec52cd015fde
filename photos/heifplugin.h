#pragma once

// Reads HEIC/HEIF pictures (what phones save) through libheif, so that every
// place decoding through QImageReader takes them like any other picture.
//
// libheif applies the container's own rotation, mirroring and crop while
// decoding, so the handler reports sizes after those and offers no further
// transformation: QImageReader's automatic transform must not turn the picture
// a second time by an EXIF orientation the container already stands for.

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>

#include <memory>

struct HeifFile;

class HeifHandler : public QImageIOHandler {
public:
    HeifHandler();
    ~HeifHandler() override;
    bool canRead() const override;
    bool read(QImage *image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the bytes look like a HEIF file libheif can read.
    static bool canRead(QIODevice *device);

private:
    bool readHeader();

    std::unique_ptr<HeifFile> m_file;
    QSize m_size;
    QSize m_scaledSize;
    bool m_headerRead = false;
    bool m_headerOk = false;
};

class HeifPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heifplugin.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

// Brings the HEIC/HEIF reader into every program that links the photo code, so
// that QImageReader finds it without a plugin folder.
#include <QtPlugin>

Q_IMPORT_PLUGIN(HeifPlugin)

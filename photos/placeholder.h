#pragma once

#include <QPolygon>
#include <QString>

// Edges of a box as the drawing uses them: right and bottom are the far
// coordinates themselves, not the last pixel inside (unlike QRect).
struct PlaceholderBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Every number the "no photo" picture is drawn from, for an image of a given
// size. Kept apart from the drawing so the proportions can be checked exactly.
struct PlaceholderGeometry {
    int side = 0;  // S: side of the frame square
    int inset = 0; // T: picture area inside the frame
    int centreX = 0;
    int centreY = 0;
    int half = 0; // S div 2
    PlaceholderBox frame;
    PlaceholderBox area; // holds the peaks and the sun, not drawn itself
    QPolygon mountains;  // five vertices, closed from the last to the first
    PlaceholderBox sun;  // bounding box of the sun's ellipse
    int captionPoints = 0;
    int captionPixels = 0; // captionPoints at 96 dots per inch
    int captionTop = 0;
};

PlaceholderGeometry placeholderGeometry(qint32 width, qint32 height);

// Draws the picture shown in empty photo slots and writes it to path as a
// 16-bit RGB PNG, replacing an existing file, and logs the outcome. Returns
// false when drawing or writing failed (the failure is logged). Throws
// nalu::Error when even the failure cannot be logged.
bool GenerateNoPhotoImage(const QString &path, qint32 width, qint32 height);

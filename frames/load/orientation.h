#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/frame.h"

// The orientation tag of photos (TIFF tag 0x0112 in IFD0 of the Exif data, as cameras and
// phones write it into a JPEG's APP1 segment or a PNG's eXIf chunk), so that a photo taken
// upright is loaded upright. Nothing here raises: a missing, damaged or absurd tag reads as
// orientation 1, the picture as stored.
namespace frames {

// The Exif orientation 1 .. 8 of a JPEG or PNG file: 1 stored upright, 2 mirrored left to
// right, 3 turned 180°, 4 mirrored top to bottom, 5 mirrored along the main diagonal, 6 to be
// turned 90° clockwise, 7 mirrored along the other diagonal, 8 to be turned 90° counter-
// clockwise. 1 for any other data and for any tag that is not a single SHORT of 1 .. 8.
int ReadOrientation(std::span<const std::byte> data);

// The picture turned and mirrored as `orientation` (from ReadOrientation) says, so that it
// shows upright: orientations 5 to 8 swap width and height, which keeps it within the size
// limits since they treat both sides alike. Any other value returns the picture unchanged.
// Throws ELimitExceeded when the turned copy cannot be held.
Picture UprightPicture(Picture picture, int orientation);

}  // namespace frames

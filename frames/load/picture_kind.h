#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "frames/frame.h"

// The kind of a picture told from its first bytes, for data that comes without a name
// (standard input) and for saying what a file whose extension lies really holds.
namespace frames {

enum class PictureKind { Unknown, Png, Jpeg, Bmp, Gif };

// The kind whose signature starts the data: PNG's 8 bytes, JPEG's SOI and a marker, "BM",
// "GIF87a"/"GIF89a". Unknown for anything else, short data included.
PictureKind SniffPictureKind(std::span<const std::byte> data);

// "PNG", "JPEG", "BMP", "GIF"; empty for Unknown.
std::string_view PictureKindName(PictureKind kind);

// Decodes with the decoder of `kind` (not Unknown) and turns a tagged photo upright, as
// LoadPicture does; throws what that decoder throws.
Picture DecodePictureOfKind(PictureKind kind, std::span<const std::byte> data);

}  // namespace frames

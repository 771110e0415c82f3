#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "frames/frame.h"

// The kind of a picture told from its first bytes, for data that comes without a name
// (standard input) and for saying what a file whose extension lies really holds.
namespace frames {

enum class PictureKind { Unknown, Png, Jpeg, Bmp, Gif };

// The kind whose signature starts the data: PNG's 8 bytes, JPEG's SOI and a marker, "BM",
// "GIF87a"/"GIF89a". Unknown for anything else, short data included.
PictureKind SniffPictureKind(std::span<const std::byte> data);

// The kind a file name asks for: its extension (what follows the last dot of the file name)
// png, jpg, jpeg, bmp or gif in any letter case; Unknown for any other.
PictureKind PictureKindOfExtension(const std::filesystem::path& path);

// "PNG", "JPEG", "BMP", "GIF"; empty for Unknown.
std::string_view PictureKindName(PictureKind kind);

// What a file that failed to load really holds, when its first bytes say it is a picture of
// another kind than its extension asks for: "（中身は PNG 画像です）"; empty otherwise, and for
// anything but a regular file (peeking into a named pipe would wait for a writer). Reads at
// most 16 bytes; never throws.
std::string KindHint(const std::filesystem::path& path);

// Decodes with the decoder of `kind` (not Unknown) and turns a tagged photo upright, as
// LoadPicture does; throws what that decoder throws. What the decoder noticed goes into
// `notes` when given. `alpha` says what PNG and GIF do with their transparency; JPEG has none,
// and the fourth byte of a BMP is never taken as alpha.
Picture DecodePictureOfKind(PictureKind kind, std::span<const std::byte> data,
                            PictureNotes* notes = nullptr,
                            PictureAlpha alpha = PictureAlpha::OverBlack);

// A failure to load the file `path` as the user should read it: `message` led by the name
// the user knows the file by (`shownName`), unless the message names the path already, and
// followed by KindHint where the failure is the decoder's (`decoding`).
std::string LoadFailureText(const std::filesystem::path& path, std::string_view shownName,
                            std::string_view message, bool decoding);

}  // namespace frames

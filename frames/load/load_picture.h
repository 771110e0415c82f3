#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "frames/frame.h"

// Picture loading: one decoder per file kind, chosen by extension without regard to case.
// Every decoder returns an opaque picture (alpha 255 everywhere, unless asked to keep the
// picture's transparency: PictureAlpha) of at least 0 x 0 pixels and
// throws a frames::Error (or a subclass) with a message for the user on any bad input. No
// decoder reads outside its buffer or allocates before checking the declared size against
// kMaxPicturePixels / kMaxPictureSide.
namespace frames {

// Reads a whole regular file (not a device, pipe or folder) of at most kMaxInputFileBytes.
// Throws Error "ファイル "<path>" を開けません。<reason>" when it cannot.
std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path);

// Chooses the decoder by extension: png, jpg, jpeg, bmp, gif (any case). An unknown
// extension raises EInvalidGraphic "画像のファイル拡張子 (.<ext>) が不明です". What the
// decoder noticed goes into `notes` when given; `alpha` as for DecodePictureOfKind.
Picture LoadPicture(const std::filesystem::path& path, PictureNotes* notes = nullptr,
                    PictureAlpha alpha = PictureAlpha::OverBlack);

// Everything LoadPicture checks before it reads the file, with the same messages: a known
// extension, a regular file that can be opened for reading, within kMaxInputFileBytes. For
// checking a long list of inputs before the first is decoded; reads nothing.
void CheckPictureFile(const std::filesystem::path& path);

}  // namespace frames

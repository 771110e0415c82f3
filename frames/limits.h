#pragma once

#include <cstdint>

// Every size limit of the tool lives here, so that what is accepted and what is refused can
// be read (and tested) in one place. Each refusal raises ELimitExceeded with a message that
// names the limit.
namespace frames {

// Largest picture a decoder will produce, counted in declared pixels before anything is
// allocated: 2^28 pixels are 1 GiB as 32-bit pixels.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;

// Largest width or height of a picture; the frame arithmetic stays in 32-bit integers.
inline constexpr std::int32_t kMaxPictureSide = 1 << 20;

// A small file may not declare a huge picture: beyond kMaxPicturePixelsAnyFile pixels, a
// picture may declare at most kMaxPicturePixelsPerByte pixels per byte of its file. No real
// encoder packs more (a 1-bit PNG at zlib's best ratio holds about 8300 pixels per byte, an
// LZW run in a GIF about 2700), while a file of a hundred bytes claiming 16384 x 16384 would
// otherwise cost a gigabyte and seconds before its data turned out to be missing.
inline constexpr std::int64_t kMaxPicturePixelsAnyFile = std::int64_t{1} << 22;
inline constexpr std::int64_t kMaxPicturePixelsPerByte = 16384;

// Each scan of a progressive JPEG is a pass over the whole picture, so a file of a few
// kilobytes repeating empty scans over a large picture costs minutes. Scans are held to
// kMaxJpegScans, and scans x pixels to kMaxJpegScanPixels (half a second or so of decoding):
// 1000 scans up to 4 Mpx, 16 at kMaxPicturePixels. Real encoders write about ten.
inline constexpr std::int32_t kMaxJpegScans = 1000;
inline constexpr std::int64_t kMaxJpegScanPixels = std::int64_t{1} << 32;

// Files are read whole into memory before decoding.
inline constexpr std::int64_t kMaxInputFileBytes = std::int64_t{1} << 30;

// GIF stores widths and heights in 16 bits.
inline constexpr std::int32_t kMaxCanvasSide = 65535;

// The player composes the logical screen in memory, and decodes one frame at a time; ReadGif,
// which holds every frame's indices at once, also bounds their total.
inline constexpr std::int64_t kMaxPlayerScreenPixels = std::int64_t{1} << 26;
inline constexpr std::int64_t kMaxPlayerTotalPixels = std::int64_t{1} << 28;
// The player and --info keep a record of every frame. The writers write no more frames than
// this, so every GIF we write can be viewed and inspected.
inline constexpr std::int32_t kMaxPlayerFrames = 20000;

}  // namespace frames

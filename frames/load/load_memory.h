#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether a load's frames fit into memory, asked before the first frame is built: every frame
// is held uncompressed, so a few hundred large pictures would otherwise drive the machine into
// swap or the out-of-memory killer halfway through.
namespace frames {

// Bytes that `files` frames of canvasWidth x canvasHeight (both >= 0) take: area x 4 x files,
// held at UINT64_MAX instead of wrapping.
std::uint64_t LoadMemoryBytes(std::int32_t canvasWidth, std::int32_t canvasHeight,
                              std::uint64_t files);

// The "MemAvailable:" figure of a /proc/meminfo text, in bytes; none when the line is missing
// or malformed.
std::optional<std::uint64_t> ParseMemAvailable(std::string_view meminfo);

// Memory the system can give without swapping: MemAvailable of /proc/meminfo, or free physical
// pages where the kernel does not report it (older than 3.14, or no /proc); none when neither
// is known, and then no load is refused.
std::optional<std::uint64_t> AvailableMemoryBytes();

// A size as messages give it: whole megabytes below a gigabyte, gigabytes with one decimal
// from there ("796 MB", "1.6 GB"; 1 MB = 2^20 bytes). Rounded up or down as asked, so that a
// refusal never names less than it needs nor more than there is.
std::string MemorySizeText(std::uint64_t bytes, bool roundUp);

// Throws ELimitExceeded naming the needed and the available size when `files` frames of the
// canvas need more than `available` bytes; does nothing when `available` is unknown.
void CheckLoadMemory(std::int32_t canvasWidth, std::int32_t canvasHeight, std::uint64_t files,
                     std::optional<std::uint64_t> available);

// Throws ELimitExceeded naming the needed and the available size when `copies` more frames of
// the canvas, copies of frames already held, need more than `available` bytes; does nothing
// when `available` is unknown. Asked before the first copy is made, as for a load.
void CheckCopyMemory(std::int32_t canvasWidth, std::int32_t canvasHeight, std::uint64_t copies,
                     std::optional<std::uint64_t> available);

// Throws ELimitExceeded naming the needed and the available size when `frames` frames cut to
// cropWidth x cropHeight, held beside the whole frames so that the crop can be taken back,
// need more than `available` bytes; does nothing when `available` is unknown. Asked before the
// first frame is cut.
void CheckCropMemory(std::int32_t cropWidth, std::int32_t cropHeight, std::uint64_t frames,
                     std::optional<std::uint64_t> available);

}  // namespace frames

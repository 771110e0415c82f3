#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed values of the GIF89a format, named once for everything that writes, reads or plays
// GIF files: the writers put them into files, the reader and the player look for them.
namespace frames::gif {

// Header (section 17): signature and version in one.
inline constexpr std::string_view kSignature = "GIF89a";

// The byte that opens each block after the logical screen (sections 20, 23 to 27).
inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kTrailer = 0x3B;

// The label after the extension introducer.
inline constexpr std::uint8_t kPlainTextLabel = 0x01;       // section 25
inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;  // section 23
inline constexpr std::uint8_t kCommentLabel = 0xFE;         // section 24
inline constexpr std::uint8_t kApplicationLabel = 0xFF;     // section 26

// Data go in sub-blocks of up to 255 bytes, each after its length byte; a length of 0, the
// block terminator, ends them (sections 15, 16).
inline constexpr std::size_t kMaxSubBlockBytes = 255;
inline constexpr std::uint8_t kBlockTerminator = 0;

// What a player does with a frame's rectangle before it draws the next frame (section 23).
// Only 0 to 3 are defined; a file may hold any value of the 3 bits, which players treat as 0.
enum class Disposal : std::uint8_t {
  kUnspecified = 0,        // none asked for: players leave the frame as kLeave does
  kLeave = 1,              // "do not dispose": the next frame is drawn over this one
  kRestoreBackground = 2,  // the rectangle shows the background again
  kRestorePrevious = 3,    // the rectangle shows again what it showed before this frame
};

// The graphic control extension's one sub-block (section 23): packed fields, delay in
// hundredths of a second (16 bits), transparent colour index.
inline constexpr std::uint8_t kGraphicControlBytes = 4;

// Its packed fields: the disposal method in bits 2 to 4, the user input flag (never set by
// us) in bit 1, the transparency flag in bit 0.
constexpr std::uint8_t PackControlFields(Disposal disposal, bool transparent) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(disposal) & 0x07u) << 2 |
                                   (transparent ? 1u : 0u));
}
constexpr Disposal UnpackDisposal(std::uint8_t packed) {
  return static_cast<Disposal>((packed >> 2) & 0x07u);
}
constexpr bool UnpackTransparent(std::uint8_t packed) { return (packed & 0x01u) != 0; }

// The image descriptor's packed fields (section 20): a local colour table follows, of
// 2^(size + 1) entries with the size in the low 3 bits.
inline constexpr std::uint8_t kLocalColourTableFlag = 0x80;
inline constexpr std::uint8_t kInterlaceFlag = 0x40;

// The looping application extension (section 26 gives the block; Netscape gave the content):
// an 11-byte identifier with authentication code, then one 3-byte sub-block of id 1 and the
// loop count, 16 bits, 0 for forever. Some files name it ANIMEXTS1.0, with the same content:
// readers take both names, the writers write NETSCAPE2.0.
inline constexpr std::uint8_t kApplicationIdentifierBytes = 11;
inline constexpr std::string_view kLoopApplication = "NETSCAPE2.0";
inline constexpr std::string_view kLoopApplicationAlias = "ANIMEXTS1.0";
static_assert(kLoopApplication.size() == kApplicationIdentifierBytes &&
              kLoopApplicationAlias.size() == kApplicationIdentifierBytes);
inline constexpr std::uint8_t kLoopSubBlockBytes = 3;
inline constexpr std::uint8_t kLoopSubBlockId = 1;

}  // namespace frames::gif

#include "frames/load/picture_limits.h"

#include <algorithm>
#include <string>

#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/limits.h"

namespace frames {

void CheckPictureSize(std::string_view what, std::uint64_t width, std::uint64_t height) {
  const auto side = static_cast<std::uint64_t>(kMaxPictureSide);
  // Sides first, so the product below cannot overflow.
  if (width <= side && height <= side &&
      width * height <= static_cast<std::uint64_t>(kMaxPicturePixels)) {
    return;
  }
  throw ELimitExceeded(std::string(what) + "が大きすぎます（" + SizeText(width, height) +
                       "、上限は一辺 " + std::to_string(kMaxPictureSide) + " ピクセル、全体で " +
                       std::to_string(kMaxPicturePixels) + " ピクセル）");
}

std::int64_t MaxDeclaredPixels(std::size_t fileBytes) {
  // Compared in 64 bits without overflow: a file is at most kMaxInputFileBytes long in the
  // tool, but the span handed in may be anything.
  const std::uint64_t perByteLimit =
      static_cast<std::uint64_t>(kMaxPicturePixels / kMaxPicturePixelsPerByte);
  if (fileBytes >= perByteLimit) return kMaxPicturePixels;
  return std::max(kMaxPicturePixelsAnyFile,
                  static_cast<std::int64_t>(fileBytes) * kMaxPicturePixelsPerByte);
}

void CheckDeclaredPixels(std::string_view what, std::uint64_t width, std::uint64_t height,
                         std::size_t fileBytes) {
  // Divided rather than multiplied, so any two sides compare without overflow.
  const auto limit = static_cast<std::uint64_t>(MaxDeclaredPixels(fileBytes));
  if (width == 0 || height <= limit / width) return;
  throw ELimitExceeded(std::string(what) + "の大きさ " + SizeText(width, height) +
                       " に対してファイルが小さすぎます（" + std::to_string(fileBytes) +
                       " バイト。" + std::to_string(kMaxPicturePixelsAnyFile) +
                       " ピクセルを超える画像は 1 バイトあたり " +
                       std::to_string(kMaxPicturePixelsPerByte) + " ピクセルまで）");
}

}  // namespace frames

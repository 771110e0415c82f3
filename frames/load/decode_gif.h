#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/frame.h"
#include "frames/load/read_gif.h"

namespace frames {

// GIF: the logical screen, with the first image drawn where it lies; its transparent pixels
// and any uncovered area stay black. Wrong signature: Error "GIF のシグネチャが無効です".
Picture DecodeGifPicture(std::span<const std::byte> data);
// The same, where `alpha` is Kept: its transparent pixels and uncovered area all four bytes 0.
Picture DecodeGifPictureWithAlpha(std::span<const std::byte> data, PictureAlpha alpha);

// True when the image has pixels to draw: a size of at least 1 x 1 and one index per pixel.
bool GifImageHasPixels(const GifImageRecord& image);

// A rectangle of the logical screen, in pixels; right and bottom exclusive.
struct ScreenArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The part of a screenWidth x screenHeight screen (each >= 0) that an image covers: its
// place and size clipped to the screen, empty (no width or no height) when it lies outside.
ScreenArea ClipToScreen(const GifImageRecord& image, std::int32_t screenWidth,
                        std::int32_t screenHeight);

// Draws one image onto a picture of the logical screen's size at the image's place, clipped to
// the picture. Colours come from the image's local table, else from globalTable; an index
// beyond the table draws black. With useTransparency, pixels of the image's transparent index
// leave what is beneath; without it they draw their table colour. Every drawn pixel gets alpha
// 255. An image whose indices do not match its size draws nothing.
void DrawGifImage(Frame& target, const GifImageRecord& image,
                  std::span<const RgbColour> globalTable, bool useTransparency);

// As above, with the image's indices given apart from its record (which then need have none):
// width x height of them in row order, else nothing is drawn.
void DrawGifImage(Frame& target, const GifImageRecord& image, std::span<const std::uint8_t> indices,
                  std::span<const RgbColour> globalTable, bool useTransparency);

}  // namespace frames

#pragma once

#include <cstddef>
#include <span>

#include "frames/frame.h"
#include "frames/load/read_gif.h"

namespace frames {

// GIF: the logical screen, with the first image drawn where it lies; its transparent pixels
// and any uncovered area stay black. Wrong signature: Error "GIF のシグネチャが無効です".
Picture DecodeGifPicture(std::span<const std::byte> data);

// True when the image has pixels to draw: a size of at least 1 x 1 and one index per pixel.
bool GifImageHasPixels(const GifImageRecord& image);

// Draws one image onto a picture of the logical screen's size at the image's place, clipped to
// the picture. Colours come from the image's local table, else from globalTable; an index
// beyond the table draws black. With useTransparency, pixels of the image's transparent index
// leave what is beneath; without it they draw their table colour. Every drawn pixel gets alpha
// 255. An image whose indices do not match its size draws nothing.
void DrawGifImage(Frame& target, const GifImageRecord& image,
                  std::span<const RgbColour> globalTable, bool useTransparency);

}  // namespace frames

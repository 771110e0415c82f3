#include "frames/write/dither.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frames/write/detail/nearest_colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames {
namespace {

using detail::NearestColour;
using detail::Simd;

// Blue, green, red and a spare lane, in the order of a pixel's bytes, in sixteenths of a unit.
// 16 bits are plenty: what reaches a pixel stays within -4016 .. 4016 (the most an error of
// 255 units passes on), and two rows of a 65535-pixel-wide frame fit in a megabyte, a
// 1920-pixel one in the first-level cache.
struct alignas(8) ChannelErrors {
  std::int16_t value[4] = {0, 0, 0, 0};
};

// Errors are carried in sixteenths of a unit, fractions and all, so that a smooth gradient
// between two palette entries gets the mix of both that its colour calls for, not one entry
// standing in bands. Each error is passed on less a quarter of it, a quarter of at most 4
// units: carrying every error whole sprinkles photographs with a busier pattern, further from
// the source and costlier to compress, while a leak of a fixed part of the error, uncapped,
// shifts colours that lie far from every entry (a flat colour among black, white and the
// primaries would settle on a mix several units off its own).
constexpr int kFraction = 16;
constexpr std::int32_t kMostKept = 4 * kFraction;

// The part of an error (in sixteenths, from -4080 to 4080) passed on: all but a quarter of it,
// the quarter rounded down and at most kMostKept.
std::int32_t PassedOn(std::int32_t error) {
  const std::int32_t magnitude = std::abs(error);
  const std::int32_t passed = magnitude - std::min(magnitude / 4, kMostKept);
  return error < 0 ? -passed : passed;
}

// One step of the error diffusion for an opaque pixel: takes the error carried to `here` from
// the row above (and sets it back to 0) plus `carry` from the pixel before, picks the entry
// nearest to the held colour rounded to whole units and passes on the shares 7, 3, 5 and 1
// (/16) of what PassedOn leaves of the held colour's own error, each rounded toward zero to
// whole sixteenths. `chosen` holds the entries in sixteenths.
std::uint8_t DiffusePixel(const std::uint8_t* pixel, ChannelErrors* here, ChannelErrors* under,
                          std::ptrdiff_t step, NearestColour& nearest,
                          std::span<const ChannelErrors> chosen, ChannelErrors& carry) {
  std::int32_t held[3];
  std::int32_t rounded[3];
  for (int c = 0; c < 3; ++c) {
    held[c] =
        std::clamp(pixel[c] * kFraction + here->value[c] + carry.value[c], 0, 255 * kFraction);
    rounded[c] = (held[c] + kFraction / 2) / kFraction;
    here->value[c] = 0;
  }
  const std::uint8_t index = nearest.Find(rounded[2], rounded[1], rounded[0]);
  for (int c = 0; c < 3; ++c) {
    const std::int32_t e = PassedOn(held[c] - chosen[index].value[c]);
    const auto add = [c](ChannelErrors& target, std::int32_t share) {
      target.value[c] = static_cast<std::int16_t>(target.value[c] + share);
    };
    carry.value[c] = static_cast<std::int16_t>(e * 7 / 16);
    add(under[-step], e * 3 / 16);
    add(under[0], e * 5 / 16);
    add(under[step], e * 1 / 16);
  }
  return index;
}

#if defined(__SSE2__)
// DiffusePixel in SSE2, all three channels at once.
std::uint8_t DiffusePixelSse2(const std::uint8_t* pixel, ChannelErrors* here, ChannelErrors* under,
                              std::ptrdiff_t step, NearestColour& nearest,
                              std::span<const ChannelErrors> chosen, __m128i& carry) {
  std::uint32_t bgra = 0;
  std::memcpy(&bgra, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const ChannelErrors* e) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
  };
  const auto store = [](ChannelErrors* e, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(e), v);
  };
  const __m128i source = _mm_slli_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<std::int32_t>(bgra & 0x00FFFFFFu)), zero), 4);
  const __m128i sum = _mm_add_epi16(source, _mm_add_epi16(load(here), carry));
  store(here, zero);
  // Blue, green, red and 0 in whole units: the colour as Find takes it. The saturating pack
  // holds each channel to 0 .. 255, as holding the sum to 0 .. 4080 first would, so the
  // search need not wait for that.
  const auto colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(
      _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(kFraction / 2)), 4), zero)));
  const __m128i held = _mm_min_epi16(_mm_max_epi16(sum, zero), _mm_set1_epi16(255 * kFraction));
  const std::uint8_t index = nearest.Find(colour);
  const __m128i error = _mm_sub_epi16(held, load(&chosen[index]));
  // PassedOn on the magnitude, then each share rounded toward zero: the high half of what
  // is passed on (at most 4016) x weight x 4096, given the error's sign back.
  const __m128i sign = _mm_srai_epi16(error, 15);
  const __m128i magnitude = _mm_max_epi16(error, _mm_sub_epi16(zero, error));
  const __m128i passed =
      _mm_sub_epi16(magnitude, _mm_min_epi16(_mm_srli_epi16(magnitude, 2),
                                             _mm_set1_epi16(static_cast<std::int16_t>(kMostKept))));
  const auto share = [&](std::int16_t weight) {
    const __m128i part =
        _mm_mulhi_epu16(passed, _mm_set1_epi16(static_cast<std::int16_t>(weight * 4096)));
    return _mm_sub_epi16(_mm_xor_si128(part, sign), sign);
  };
  const auto add = [&](ChannelErrors* target, __m128i value) {
    store(target, _mm_add_epi16(load(target), value));
  };
  carry = share(7);
  add(under - step, share(3));
  add(under, share(5));
  add(under + step, share(1));
  return index;
}
#endif

template <typename Carry>
using DiffuseStep = std::uint8_t (*)(const std::uint8_t*, ChannelErrors*, ChannelErrors*,
                                     std::ptrdiff_t, NearestColour&, std::span<const ChannelErrors>,
                                     Carry&);

// The step is a template argument so that it is inlined into the loop over the pixels. The
// share for the next pixel along the row is carried from step to step in registers, not
// through the row in memory, which would hold up every pixel until the one before had
// stored it; what the row holds comes from the row above only.
template <typename Carry, DiffuseStep<Carry> kDiffuse>
void DiffuseRows(const Frame& frame, NearestColour& nearest, std::span<const ChannelErrors> chosen,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices) {
  const std::int32_t width = frame.Width();
  const std::int32_t height = frame.Height();
  // Carried errors of this row and the next, with one spare pixel at either end so that the
  // edges need no tests. Each entry is set back to 0 once read, so the row is clean by the
  // time it serves as the next one.
  const std::size_t rowLength = static_cast<std::size_t>(width) + 2;
  std::vector<ChannelErrors> current(rowLength);
  std::vector<ChannelErrors> below(rowLength);

  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.Row(y).data();
    std::uint8_t* out =
        indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const bool forward = y % 2 == 0;
    const std::ptrdiff_t step = forward ? 1 : -1;
    Carry carry{};
    for (std::int32_t i = 0; i < width; ++i) {
      const std::int32_t x = forward ? i : width - 1 - i;
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      ChannelErrors* here = current.data() + x + 1;
      if (p[3] == 0) {
        out[x] = transparentIndex;
        *here = ChannelErrors{};
        carry = Carry{};
        continue;
      }
      out[x] = kDiffuse(p, here, below.data() + x + 1, step, nearest, chosen, carry);
    }
    current.front() = ChannelErrors{};
    current.back() = ChannelErrors{};
    std::swap(current, below);
  }
}

}  // namespace

void DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                 std::uint8_t transparentIndex, std::span<std::uint8_t> indices) {
  detail::DitherFrame(frame, palette, transparentIndex, indices, detail::kFastestSimd);
}

void detail::DitherFrame(const Frame& frame, std::span<const RgbColour> palette,
                         std::uint8_t transparentIndex, std::span<std::uint8_t> indices,
                         Simd simd) {
  assert(indices.size() ==
         static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height()));
  if (palette.empty()) {
    std::fill(indices.begin(), indices.end(), transparentIndex);
    return;
  }
  NearestColour nearest(palette, simd);
  std::vector<ChannelErrors> chosen(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    chosen[i] = ChannelErrors{{static_cast<std::int16_t>(palette[i].blue * kFraction),
                               static_cast<std::int16_t>(palette[i].green * kFraction),
                               static_cast<std::int16_t>(palette[i].red * kFraction), 0}};
  }
  switch (simd) {
    case Simd::kNone:
      DiffuseRows<ChannelErrors, DiffusePixel>(frame, nearest, chosen, transparentIndex, indices);
      break;
#if defined(__SSE2__)
    case Simd::kSse2:
      DiffuseRows<__m128i, DiffusePixelSse2>(frame, nearest, chosen, transparentIndex, indices);
      break;
#endif
  }
}

}  // namespace frames

/*
 * Builds the list of resamplers to compare, each as a name and a prepare function that does the
 * per-size setup once (a libswscale context, pixman's filter weights and scale transform, or a
 * frames resampler) and returns a callable that reduces one frame into a newly allocated output.
 * That state is captured by value or by shared_ptr inside the returned lambda, so every copy of a
 * run shares it and it lives as long as any copy. Frames are passed as one packed plane of four
 * bytes per pixel with a row stride of 4 * width. Each library's output then goes through
 * MakeBinary to become cleared or opaque.
 */
#include "bench/resample_peers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libswscale/swscale.h>
#include <pixman.h>
}
#include <stb_image_resize.h>

#include "frames/scale/lanczos.h"

namespace bench {

namespace {

// Alpha below 128 cleared, the rest opaque with its colour unpremultiplied, rounded and held
// to 255 (Lanczos and Catmull-Rom overshoot).
void MakeBinary(frames::Frame& frame) {
  const std::span<std::uint8_t> bytes = frame.Bytes();
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Example: alpha 200 and a channel of 100 give (25500 + 100) / 200 = 128; an overshooting
    // channel of 210 gives 268, held to 255.
    const unsigned alpha = bytes[i + 3];
    if (alpha < 128) {
      bytes[i] = bytes[i + 1] = bytes[i + 2] = bytes[i + 3] = 0;
    } else if (alpha < 255) {
      for (std::size_t c = 0; c < 3; ++c) {
        bytes[i + c] =
            static_cast<std::uint8_t>(std::min(255u, (bytes[i + c] * 255u + alpha / 2) / alpha));
      }
      // Pixels already at alpha 255 skip this branch and keep their colour as the library wrote
      // it.
      bytes[i + 3] = 255;
    }
  }
}

struct SwsDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

ResampleRun PrepareSwscale(frames::FrameSize from, frames::FrameSize to, int filter) {
  // Accurate rounding and full chroma: the library's best for packed RGB in and out.
  const int flags = filter | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
  // shared_ptr rather than unique_ptr because the lambda must be copyable to be stored in a
  // std::function.
  std::shared_ptr<SwsContext> context(
      sws_getContext(from.width, from.height, AV_PIX_FMT_BGRA, to.width, to.height, AV_PIX_FMT_BGRA,
                     flags, nullptr, nullptr, nullptr),
      SwsDeleter());
  // A null context means the library refused these sizes or flags; the failure surfaces at prepare
  // time, not mid-run.
  if (!context) throw std::runtime_error("sws_getContext failed");
  return [context, from, to](const frames::Frame& frame) {
    frames::Frame out(to.width, to.height, frames::Frame::Unfilled{});
    const std::uint8_t* in[4] = {frame.Bytes().data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {4 * from.width, 0, 0, 0};
    std::uint8_t* dst[4] = {out.Bytes().data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {4 * to.width, 0, 0, 0};
    // The whole source is scaled as one slice, starting at row 0 and spanning its full height.
    sws_scale(context.get(), in, inStride, 0, from.height, dst, dstStride);
    MakeBinary(out);
    return out;
  };
}

struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// A separable convolution as cairo sets it up for shrinking: each source pixel reconstructed
// by one kernel, each output pixel sampled by another, with 4 bits of subpixel phases.
ResampleRun PreparePixman(frames::FrameSize from, frames::FrameSize to, pixman_kernel_t reconstruct,
                          pixman_kernel_t sample) {
  // Source pixels per output pixel, e.g. 4000 to 1000 gives 4; the scale transform maps output
  // coordinates into the source.
  const double scaleX = static_cast<double>(from.width) / to.width;
  const double scaleY = static_cast<double>(from.height) / to.height;
  int count = 0;
  // The returned array is copied into a vector and then released with std::free.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(scaleX), pixman_double_to_fixed(scaleY), reconstruct,
      reconstruct, sample, sample, 4, 4);
  // Shared so that copies of the run use one set of weights.
  auto filter = std::make_shared<std::vector<pixman_fixed_t>>(params, params + count);
  std::free(params);
  pixman_transform transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(scaleX),
                              pixman_double_to_fixed(scaleY));
  return [filter, transform, from, to](const frames::Frame& frame) {
    frames::Frame out(to.width, to.height, frames::Frame::Unfilled{});
    // a8r8g8b8 is B, G, R, A in memory on a little-endian machine: the frame's own order.
    const PixmanImage source(pixman_image_create_bits(
        PIXMAN_a8r8g8b8, from.width, from.height,
        reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(frame.Bytes().data())),
        4 * from.width));
    // Both images wrap existing memory and are unreferenced when the call ends; the source is cast
    // to non-const only because pixman takes a mutable pointer.
    const PixmanImage target(pixman_image_create_bits(
        PIXMAN_a8r8g8b8, to.width, to.height, reinterpret_cast<std::uint32_t*>(out.Bytes().data()),
        4 * to.width));
    pixman_image_set_transform(source.get(), &transform);
    // Pad repeats the edge pixels, so kernels reaching past the border read them rather than
    // zeros.
    pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
    pixman_image_set_filter(source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filter->data(),
                            static_cast<int>(filter->size()));
    // The source operator replaces the unfilled output bytes instead of blending with them.
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                             to.width, to.height);
    MakeBinary(out);
    return out;
  };
}

// The source size is unused: the frame's own width and height are passed to the library.
ResampleRun PrepareStb(frames::FrameSize, frames::FrameSize to, stbir_filter filter) {
  return [to, filter](const frames::Frame& frame) {
    frames::Frame out(to.width, to.height, frames::Frame::Unfilled{});
    // Premultiplied already: the library then filters the four channels alike.
    stbir_resize_uint8_generic(frame.Bytes().data(), frame.Width(), frame.Height(),
                               4 * frame.Width(), out.Bytes().data(), to.width, to.height,
                               4 * to.width, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                               filter, STBIR_COLORSPACE_LINEAR, nullptr);
    MakeBinary(out);
    return out;
  };
}

}  // namespace

// Each frames resampler is built once per size pair and captured by shared_ptr, so the returned
// run stays copyable.
std::vector<ResamplePeer> ResamplePeers() {
  return {
      {"pellimo area",
       [](frames::FrameSize from, frames::FrameSize to) -> ResampleRun {
         auto resampler =
             std::make_shared<frames::Resampler>(from.width, from.height, to.width, to.height);
         return [resampler](const frames::Frame& frame) { return resampler->Resample(frame); };
       }},
      {"pellimo lanczos3",
       [](frames::FrameSize from, frames::FrameSize to) -> ResampleRun {
         auto resampler = std::make_shared<frames::LanczosResampler>(from.width, from.height,
                                                                     to.width, to.height);
         return [resampler](const frames::Frame& frame) { return resampler->Resample(frame); };
       }},
      {"swscale area", [](auto from, auto to) { return PrepareSwscale(from, to, SWS_AREA); }},
      {"swscale lanczos", [](auto from, auto to) { return PrepareSwscale(from, to, SWS_LANCZOS); }},
      {"pixman box-box",
       [](auto from, auto to) {
         return PreparePixman(from, to, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX);
       }},
      {"pixman impulse-lanczos3",
       [](auto from, auto to) {
         return PreparePixman(from, to, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS3);
       }},
      {"stb box", [](auto from, auto to) { return PrepareStb(from, to, STBIR_FILTER_BOX); }},
      {"stb mitchell",
       [](auto from, auto to) { return PrepareStb(from, to, STBIR_FILTER_MITCHELL); }},
  };
}

}  // namespace bench

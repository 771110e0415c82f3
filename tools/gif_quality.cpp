// gif_quality SOURCE... GIF: compares each frame of GIF with the matching source picture
// (fitted to the GIF's screen the way the tool fits frames) and prints "PSNR SSIM BLURRED":
// the PSNR (RGB, error pooled over all frames), the mean SSIM of luma over all frames, and
// the PSNR after a Gaussian blur of sigma 1 pixel of both pictures, roughly what the eye sees
// of a dithered frame: it weighs low-frequency error (banding, blotches) rather than the
// dither's fine pattern. Used by bench/compare_imagemagick.sh so that both encoders are
// judged by one yardstick.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frames/load/canvas.h"
#include "frames/load/load_picture.h"

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Composes every frame of a fully decoded GIF onto its screen (RGB bytes per frame).
std::vector<std::vector<std::uint8_t>> ComposeFrames(GifFileType* gif) {
  const int w = gif->SWidth;
  const int h = gif->SHeight;
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(w) * h * 3, 0);
  std::vector<std::vector<std::uint8_t>> out;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x, sy = d.Top + y;
        if (sx >= w || sy >= h) continue;
        const int index = image.RasterBits[y * d.Width + x];
        if (index == gcb.TransparentColor || !map || index >= map->ColorCount) continue;
        std::uint8_t* p = &canvas[(static_cast<std::size_t>(sy) * w + sx) * 3];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
      }
    }
    out.push_back(canvas);
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < std::min(h, d.Top + d.Height); ++y)
        for (int x = d.Left; x < std::min(w, d.Left + d.Width); ++x)
          for (int c = 0; c < 3; ++c) canvas[(static_cast<std::size_t>(y) * w + x) * 3 + c] = 0;
    }
  }
  return out;
}

double SquaredError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return sum;
}

// A separable Gaussian blur of sigma 1 pixel (kernel radius 3) of RGB bytes, edges clamped.
std::vector<double> Blur(const std::vector<std::uint8_t>& rgb, int w, int h) {
  double kernel[7];
  double sum = 0;
  for (int k = -3; k <= 3; ++k) sum += kernel[k + 3] = std::exp(-0.5 * k * k);
  for (double& k : kernel) k /= sum;
  const auto at = [w](int x, int y, int c) {
    return (static_cast<std::size_t>(y) * w + x) * 3 + c;
  };
  std::vector<double> across(rgb.size()), out(rgb.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = -3; k <= 3; ++k)
          v += kernel[k + 3] * rgb[at(std::clamp(x + k, 0, w - 1), y, c)];
        across[at(x, y, c)] = v;
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = -3; k <= 3; ++k)
          v += kernel[k + 3] * across[at(x, std::clamp(y + k, 0, h - 1), c)];
        out[at(x, y, c)] = v;
      }
  return out;
}

double BlurredSquaredError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                           int w, int h) {
  const auto ba = Blur(a, w, h), bb = Blur(b, w, h);
  double sum = 0;
  for (std::size_t i = 0; i < ba.size(); ++i) sum += (ba[i] - bb[i]) * (ba[i] - bb[i]);
  return sum;
}

// SSIM of luma over 8 x 8 windows moved by 4 pixels, with the usual constants.
double SsimLuma(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w,
                int h) {
  auto luma = [&](const std::vector<std::uint8_t>& rgb) {
    std::vector<double> y(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < y.size(); ++i)
      y[i] = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    return y;
  };
  const auto ya = luma(a), yb = luma(b);
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  long windows = 0;
  for (int y0 = 0; y0 + 8 <= h; y0 += 4) {
    for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
      double ma = 0, mb = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          ma += ya[static_cast<std::size_t>(y) * w + x];
          mb += yb[static_cast<std::size_t>(y) * w + x];
        }
      ma /= 64;
      mb /= 64;
      double va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          const double da = ya[static_cast<std::size_t>(y) * w + x] - ma;
          const double db = yb[static_cast<std::size_t>(y) * w + x] - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      va /= 63;
      vb /= 63;
      cov /= 63;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? total / double(windows) : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gif_quality SOURCE... GIF\n");
    return 2;
  }
  try {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(argv[argc - 1], &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK) {
      std::fprintf(stderr, "gif_quality: cannot decode %s\n", argv[argc - 1]);
      return 1;
    }
    const auto composed = ComposeFrames(gif.get());
    const int sources = argc - 2;
    if (static_cast<int>(composed.size()) != sources) {
      std::fprintf(stderr, "gif_quality: %zu frames, %d sources\n", composed.size(), sources);
      return 1;
    }
    // PSNR of the error pooled over all frames: a frame that comes back exactly (a grey
    // photo has at most 256 colours) must not dominate a mean of per-frame figures.
    double squaredError = 0, blurredError = 0, samples = 0, ssim = 0;
    for (int i = 0; i < sources; ++i) {
      const frames::Frame frame =
          frames::CreateFrameBitmap(frames::LoadPicture(argv[i + 1]), gif->SWidth, gif->SHeight);
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(gif->SWidth) * gif->SHeight * 3);
      const auto bytes = frame.Bytes();
      for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
        rgb[3 * p] = bytes[4 * p + 2];
        rgb[3 * p + 1] = bytes[4 * p + 1];
        rgb[3 * p + 2] = bytes[4 * p];
      }
      squaredError += SquaredError(rgb, composed[static_cast<std::size_t>(i)]);
      blurredError += BlurredSquaredError(rgb, composed[static_cast<std::size_t>(i)], gif->SWidth,
                                          gif->SHeight);
      samples += double(rgb.size());
      ssim += SsimLuma(rgb, composed[static_cast<std::size_t>(i)], gif->SWidth, gif->SHeight);
    }
    const auto psnr = [](double mse) {
      return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    };
    std::printf("%.3f %.4f %.3f\n", psnr(squaredError / samples), ssim / sources,
                psnr(blurredError / samples));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gif_quality: %s\n", e.what());
    return 1;
  }
  return 0;
}

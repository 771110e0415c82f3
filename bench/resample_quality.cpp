// How close each resampler of bench/resample_peers.h comes to two references on one photo:
// the exact area average in double precision (resample_oracle.h, unrounded) and a Lanczos
// reduction made by another program (bench/compare_resample.sh uses ImageMagick's). Then the
// same photo with cleared shapes (discs, one-pixel stripes and a checkerboard, so that many
// footprints are exactly half cleared): how many output pixels are cleared against the
// cleared-or-opaque rule, and how far the colours of the opaque ones lie from the exact ones,
// over all of them and over those whose footprint is partly cleared (where black behind the
// cleared pixels would darken them).
//   resample_quality PHOTO WIDTH HEIGHT LANCZOS_PNG
// PHOTO is read at its own size; LANCZOS_PNG is it reduced to WIDTH x HEIGHT.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/resample_peers.h"
#include "frames/load/load_picture.h"
#include "tests/frames/scale/resample_oracle.h"

namespace {

using Image = std::vector<double>;  // blue, green, red per pixel

Image FromFrame(const frames::Frame& frame) {
  Image image;
  for (std::size_t i = 0; i < frame.Bytes().size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) image.push_back(frame.Bytes()[i + c]);
  }
  return image;
}

Image FromReference(const std::vector<resample_oracle::Pixel>& pixels) {
  Image image;
  for (const resample_oracle::Pixel& p : pixels) {
    image.insert(image.end(), {p.blue, p.green, p.red});
  }
  return image;
}

// Over the pixels where `use` is set (all when empty).
double Psnr(const Image& a, const Image& b, const std::vector<bool>& use = {}) {
  double squared = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!use.empty() && !use[i / 3]) continue;
    squared += (a[i] - b[i]) * (a[i] - b[i]);
    ++count;
  }
  if (count == 0) return 0;
  const double mse = squared / static_cast<double>(count);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

double MaxDifference(const Image& a, const Image& b) {
  double largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(a[i] - std::floor(b[i] + 0.5)));
  }
  return largest;
}

std::vector<double> Luma(const Image& image) {
  std::vector<double> luma(image.size() / 3);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    luma[i] = 0.299 * image[3 * i + 2] + 0.587 * image[3 * i + 1] + 0.114 * image[3 * i];
  }
  return luma;
}

// Gaussian 11 x 11, sigma 1.5, over the pixels whose window lies inside, as bench/inputs.cpp
// measures GIFs.
std::vector<double> Blur(const std::vector<double>& in, int width, int height) {
  double kernel[11];
  double sum = 0;
  for (int i = 0; i < 11; ++i) sum += kernel[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
  for (double& k : kernel) k /= sum;
  std::vector<double> across(in.size()), out(in.size());
  const auto at = [width](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 5; x < width - 5; ++x) {
      double v = 0;
      for (int i = 0; i < 11; ++i) v += kernel[i] * in[at(x + i - 5, y)];
      across[at(x, y)] = v;
    }
  }
  for (int y = 5; y < height - 5; ++y) {
    for (int x = 5; x < width - 5; ++x) {
      double v = 0;
      for (int i = 0; i < 11; ++i) v += kernel[i] * across[at(x, y + i - 5)];
      out[at(x, y)] = v;
    }
  }
  return out;
}

double Ssim(const Image& first, const Image& second, int width, int height) {
  const std::vector<double> a = Luma(first), b = Luma(second);
  std::vector<double> aa(a.size()), bb(a.size()), ab(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    aa[i] = a[i] * a[i];
    bb[i] = b[i] * b[i];
    ab[i] = a[i] * b[i];
  }
  const std::vector<double> ma = Blur(a, width, height), mb = Blur(b, width, height);
  const std::vector<double> saa = Blur(aa, width, height), sbb = Blur(bb, width, height),
                            sab = Blur(ab, width, height);
  const double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  std::size_t count = 0;
  for (int y = 5; y < height - 5; ++y) {
    for (int x = 5; x < width - 5; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i],
                   cov = sab[i] - ma[i] * mb[i];
      total += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) /
               ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
      ++count;
    }
  }
  return count > 0 ? total / static_cast<double>(count) : 1.0;
}

// The photo with discs, one-pixel stripes and a checkerboard of one-pixel cells cleared.
frames::Frame WithClearedShapes(frames::Frame frame) {
  const int width = frame.Width(), height = frame.Height();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const bool disc = std::hypot(u - 0.3, v - 0.4) < 0.17 || std::hypot(u - 0.75, v - 0.7) < 0.1;
      const bool stripes = u > 0.55 && u < 0.9 && v < 0.3 && y % 2 == 0;
      const bool checkerboard = u < 0.25 && v > 0.75 && (x + y) % 2 == 0;
      if (disc || stripes || checkerboard) {
        std::uint8_t* p = frame.Row(y).data() + 4 * static_cast<std::size_t>(x);
        p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
  }
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: resample_quality PHOTO WIDTH HEIGHT LANCZOS_PNG\n");
    return 2;
  }
  frames::Frame photo = frames::LoadPicture(argv[1]);
  const frames::FrameSize from{photo.Width(), photo.Height()};
  const frames::FrameSize to{std::atoi(argv[2]), std::atoi(argv[3])};
  const frames::Frame lanczosFrame = frames::LoadPicture(argv[4]);
  if (lanczosFrame.Width() != to.width || lanczosFrame.Height() != to.height) {
    std::fprintf(stderr, "the Lanczos reference is not %d x %d\n", to.width, to.height);
    return 2;
  }
  const Image exact = FromReference(resample_oracle::ReducedFrame(photo, to.width, to.height));
  const Image lanczos = FromFrame(lanczosFrame);

  const frames::Frame cleared = WithClearedShapes(photo);
  const std::vector<resample_oracle::Pixel> clearedReference =
      resample_oracle::ReducedFrame(cleared, to.width, to.height);
  const Image clearedExact = FromReference(clearedReference);
  // Output pixels opaque by the rule whose footprint holds a cleared pixel: the edges.
  std::vector<bool> edges(clearedReference.size());
  {
    const frames::Resampler exactRule(from.width, from.height, to.width, to.height);
    for (int y = 0; y < to.height; ++y) {
      for (int x = 0; x < to.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(to.width) +
                              static_cast<std::size_t>(x);
        if (clearedReference[i].cleared) continue;
        const auto rows = resample_oracle::Overlaps(y, from.height, to.height);
        const auto columns = resample_oracle::Overlaps(x, from.width, to.width);
        for (const auto& [row, down] : rows) {
          for (const auto& [column, across] : columns) {
            edges[i] = edges[i] || cleared.Row(row)[4 * static_cast<std::size_t>(column) + 3] == 0;
          }
        }
      }
    }
  }
  std::size_t edgeCount = 0, clearedCount = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edgeCount += edges[i];
    clearedCount += clearedReference[i].cleared;
  }

  std::printf("%s, %d x %d to %d x %d; with cleared shapes: %zu output pixels cleared, %zu edges\n",
              argv[1], from.width, from.height, to.width, to.height, clearedCount, edgeCount);
  std::printf("%-24s %10s %8s %6s %12s %8s | %10s %10s %10s\n", "", "exact dB", "SSIM", "max",
              "Lanczos dB", "SSIM", "wrongly", "opaque dB", "edges dB");
  for (const bench::ResamplePeer& peer : bench::ResamplePeers()) {
    const bench::ResampleRun run = peer.prepare(from, to);
    const Image out = FromFrame(run(photo));
    const frames::Frame clearedOut = run(cleared);
    std::size_t wrong = 0;
    std::vector<bool> bothOpaque(clearedReference.size());
    for (std::size_t i = 0; i < clearedReference.size(); ++i) {
      const bool isCleared = clearedOut.Bytes()[4 * i + 3] == 0;
      wrong += isCleared != clearedReference[i].cleared;
      bothOpaque[i] = !isCleared && !clearedReference[i].cleared;
    }
    std::vector<bool> edgesOpaque(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) edgesOpaque[i] = edges[i] && bothOpaque[i];
    const Image clearedImage = FromFrame(clearedOut);
    std::printf("%-24s %10.3f %8.5f %6.0f %12.3f %8.5f | %10zu %10.3f %10.3f\n", peer.name.c_str(),
                Psnr(out, exact), Ssim(out, exact, to.width, to.height), MaxDifference(out, exact),
                Psnr(out, lanczos), Ssim(out, lanczos, to.width, to.height), wrong,
                Psnr(clearedImage, clearedExact, bothOpaque),
                Psnr(clearedImage, clearedExact, edgesOpaque));
  }
  return 0;
}

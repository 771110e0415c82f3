/*
 * Supplies the benchmark inputs and a measure of how faithfully a written GIF keeps them.
 * PhotoFrames fits wallpaper photographs found by FindPhotos to the requested size, or falls back
 * to frames drawn by MadeUpPhoto, seeded by frame index so every run sees the same pixels.
 * MeasureQuality decodes the GIF with ReadGif and rebuilds each frame's BGRA bytes from its local
 * colour table. It then averages PSNR over the three colour channels and luma SSIM, for which Blur
 * supplies the local means, variances and covariance.
 */
#include "bench/inputs.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <system_error>

#include "frames/load/canvas.h"
#include "frames/load/read_gif.h"

namespace bench {

// The walk uses the error_code overloads, so an unreadable or absent directory ends it quietly and
// can leave the result empty. Paths containing "nature" come first, each group sorted so the
// choice is the same from run to run, and the list is cut to at most `count`.
std::vector<std::filesystem::path> FindPhotos(std::size_t count) {
  namespace fs = std::filesystem;
  std::vector<fs::path> nature;
  std::vector<fs::path> other;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share/backgrounds", error), end;
       !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string extension = it->path().extension().string();
    // Lower-cased so that ".JPG" or ".Png" pass the extension test too.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".jpg" && extension != ".jpeg" && extension != ".png") continue;
    (it->path().string().find("nature") != std::string::npos ? nature : other)
        .push_back(it->path());
  }
  std::sort(nature.begin(), nature.end());
  std::sort(other.begin(), other.end());
  nature.insert(nature.end(), other.begin(), other.end());
  if (nature.size() > count) nature.resize(count);
  return nature;
}

namespace {

// Smooth light and shade, a few soft shapes and sensor noise: thousands of colours in
// clusters, roughly what a photograph offers a quantizer.
frames::Frame MadeUpPhoto(std::int32_t width, std::int32_t height, unsigned seed) {
  frames::Frame frame(width, height);
  // A fixed seed gives the same frame every time; noise is drawn per channel in the order blue,
  // green, red, so changing that order changes the pixels.
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 2.5);
  std::uniform_real_distribution<double> place(0.0, 1.0);
  struct Blob {
    double x, y, radius, red, green, blue;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i) {
    blobs.push_back({place(random) * width, place(random) * height,
                     (0.05 + 0.2 * place(random)) * width, 255 * place(random), 255 * place(random),
                     255 * place(random)});
  }
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = frame.Row(y).data();
    for (std::int32_t x = 0; x < width; ++x) {
      // A vertical and horizontal gradient as background. Each blob pulls the colour toward its
      // own by w = exp(-d²): at its centre w = 1 replaces the colour, at one radius w ≈ 0.37.
      double red = 40 + 120.0 * y / height;
      double green = 90 + 60.0 * x / width;
      double blue = 160 - 80.0 * y / height;
      for (const Blob& b : blobs) {
        const double d = std::hypot(x - b.x, y - b.y) / b.radius;
        const double w = std::exp(-d * d);
        red += (b.red - red) * w;
        green += (b.green - green) * w;
        blue += (b.blue - blue) * w;
      }
      const auto channel = [&](double v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise(random), 0.0, 255.0));
      };
      // Pixels are BGRA, four bytes each: blue at 0, red at 2, alpha 255.
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      p[0] = channel(blue);
      p[1] = channel(green);
      p[2] = channel(red);
      p[3] = 255;
    }
  }
  return frame;
}

}  // namespace

std::vector<frames::Frame> PhotoFrames(std::size_t count, std::int32_t width, std::int32_t height,
                                       std::string* source) {
  std::vector<frames::Frame> frames;
  const std::vector<std::filesystem::path> photos = FindPhotos(count);
  if (!photos.empty()) {
    // Photos are reused in turn when there are fewer than `count`: 3 photos for 8 frames give
    // 0,1,2,0,1,2,0,1.
    for (std::size_t i = 0; i < count; ++i) {
      frames.push_back(frames::LoadImageFrame(photos[i % photos.size()], width, height));
    }
    if (source) *source = std::to_string(photos.size()) + " photos from /usr/share/backgrounds";
    return frames;
  }
  for (std::size_t i = 0; i < count; ++i) {
    frames.push_back(MadeUpPhoto(width, height, static_cast<unsigned>(i)));
  }
  if (source) *source = "frames made in code (no wallpaper package installed)";
  return frames;
}

namespace {

std::vector<double> Luma(std::span<const std::uint8_t> bgra) {
  std::vector<double> luma(bgra.size() / 4);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    // Rec. 601 luma weights, read from BGRA: index 2 is red, 0 is blue.
    luma[i] = 0.299 * bgra[i * 4 + 2] + 0.587 * bgra[i * 4 + 1] + 0.114 * bgra[i * 4];
  }
  return luma;
}

// Gaussian blur 11 x 11, sigma 1.5, over the pixels whose window lies inside the picture.
std::vector<double> Blur(const std::vector<double>& in, std::int32_t width, std::int32_t height) {
  double kernel[11];
  double sum = 0;
  // Weights exp(-(i-5)²/4.5) for i = 0..10, then normalised to sum to 1.
  for (int i = 0; i < 11; ++i) sum += kernel[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
  for (double& k : kernel) k /= sum;
  std::vector<double> across(in.size()), out(in.size());
  const auto at = [width](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  for (std::int32_t y = 0; y < height; ++y) {
    // Separable: a horizontal pass, then a vertical one. Pixels within 5 of an edge stay 0, and
    // Ssim reads only the interior, so those zeros never enter the score.
    for (std::int32_t x = 5; x < width - 5; ++x) {
      double v = 0;
      for (int i = 0; i < 11; ++i) v += kernel[i] * in[at(x + i - 5, y)];
      across[at(x, y)] = v;
    }
  }
  for (std::int32_t y = 5; y < height - 5; ++y) {
    for (std::int32_t x = 5; x < width - 5; ++x) {
      double v = 0;
      for (int i = 0; i < 11; ++i) v += kernel[i] * across[at(x, y + i - 5)];
      out[at(x, y)] = v;
    }
  }
  return out;
}

double Ssim(const std::vector<double>& a, const std::vector<double>& b, std::int32_t width,
            std::int32_t height) {
  std::vector<double> aa(a.size()), bb(a.size()), ab(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    aa[i] = a[i] * a[i];
    bb[i] = b[i] * b[i];
    ab[i] = a[i] * b[i];
  }
  // Blurs of squares and products, less the squared blurred means, give local variance and
  // covariance.
  const std::vector<double> ma = Blur(a, width, height), mb = Blur(b, width, height);
  const std::vector<double> saa = Blur(aa, width, height), sbb = Blur(bb, width, height),
                            sab = Blur(ab, width, height);
  const double c1 = 6.5025, c2 = 58.5225;  // (0.01 x 255)^2, (0.03 x 255)^2
  double total = 0;
  std::size_t count = 0;
  for (std::int32_t y = 5; y < height - 5; ++y) {
    for (std::int32_t x = 5; x < width - 5; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i],
                   cov = sab[i] - ma[i] * mb[i];
      total += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) /
               ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
      ++count;
    }
  }
  // With width or height of 10 or less no window fits, and the score is taken as 1.
  return count > 0 ? total / static_cast<double>(count) : 1.0;
}

}  // namespace

Quality MeasureQuality(std::span<const frames::Frame> frames, std::span<const std::byte> gif) {
  const frames::GifFile file = frames::ReadGif(gif);
  Quality quality;
  for (std::size_t f = 0; f < frames.size() && f < file.images.size(); ++f) {
    const frames::Frame& source = frames[f];
    const frames::GifImageRecord& image = file.images[f];
    // Starts black. Transparent indices and indices past the table leave their pixel black, and
    // index i maps straight to pixel i of the source frame.
    std::vector<std::uint8_t> decoded(source.Bytes().size(), 0);
    for (std::size_t i = 0; i < image.indices.size(); ++i) {
      const std::uint8_t index = image.indices[i];
      if (index == image.transparentIndex || index >= image.localColourTable.size()) continue;
      const frames::RgbColour& c = image.localColourTable[index];
      decoded[i * 4] = c.blue;
      decoded[i * 4 + 1] = c.green;
      decoded[i * 4 + 2] = c.red;
    }
    double squared = 0;
    const std::span<const std::uint8_t> original = source.Bytes();
    // Only the three colour bytes are compared; alpha is ignored.
    for (std::size_t i = 0; i < original.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        const double d = static_cast<double>(original[i + c]) - decoded[i + c];
        squared += d * d;
      }
    }
    // The divisor counts colour samples, pixels × 3: 1920 × 1080 gives 6,220,800.
    const double mse = squared / static_cast<double>(original.size() / 4 * 3);
    // Identical frames give mse 0, scored as 99 dB rather than infinity.
    quality.psnr += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    quality.ssim += Ssim(Luma(original), Luma(decoded), source.Width(), source.Height());
  }
  // Averaged over the number of source frames.
  quality.psnr /= static_cast<double>(frames.size());
  quality.ssim /= static_cast<double>(frames.size());
  return quality;
}

}  // namespace bench

#include "bench/inputs.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <system_error>

#include "frames/canvas.h"

namespace bench {

std::vector<std::filesystem::path> FindPhotos(std::size_t count) {
  namespace fs = std::filesystem;
  std::vector<fs::path> nature;
  std::vector<fs::path> other;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share/backgrounds", error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".jpg" && extension != ".jpeg" && extension != ".png") continue;
    (it->path().string().find("nature") != std::string::npos ? nature : other).push_back(it->path());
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
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 2.5);
  std::uniform_real_distribution<double> place(0.0, 1.0);
  struct Blob {
    double x, y, radius, red, green, blue;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i) {
    blobs.push_back({place(random) * width, place(random) * height,
                     (0.05 + 0.2 * place(random)) * width, 255 * place(random),
                     255 * place(random), 255 * place(random)});
  }
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = frame.Row(y).data();
    for (std::int32_t x = 0; x < width; ++x) {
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

std::vector<frames::Frame> PhotoFrames(std::size_t count, std::int32_t width,
                                       std::int32_t height, std::string* source) {
  std::vector<frames::Frame> frames;
  const std::vector<std::filesystem::path> photos = FindPhotos(count);
  if (!photos.empty()) {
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

}  // namespace bench

// gif_frames GIF PREFIX: the frames of GIF as frames::ComposeGifFrames composes them for
// editing, written as PREFIX-NNN.pam (RGBA, cleared pixels all 0); prints "frames N loop L" and
// one "index delay_cs" line per frame, for bench/compare_gif_frames.sh to set beside what
// Chromium shows (tools/browser_frames.js).

#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frames/load/gif_frames.h"
#include "frames/load/load_picture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gif_frames GIF PREFIX\n";
    return 2;
  }
  try {
    const frames::GifFrames gif =
        frames::ComposeGifFrames(frames::ReadFileBytes(argv[1]), std::nullopt);
    std::cout << "frames " << gif.frames.size() << " loop " << gif.loopCount << "\n";
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
      const frames::Frame& frame = gif.frames[i];
      std::string number = std::to_string(i);
      number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
      std::ofstream out(std::string(argv[2]) + "-" + number + ".pam", std::ios::binary);
      out << "P7\nWIDTH " << frame.Width() << "\nHEIGHT " << frame.Height()
          << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
      std::vector<char> rgba(frame.Bytes().size());
      for (std::size_t p = 0; p < rgba.size(); p += 4) {
        rgba[p] = static_cast<char>(frame.Bytes()[p + 2]);
        rgba[p + 1] = static_cast<char>(frame.Bytes()[p + 1]);
        rgba[p + 2] = static_cast<char>(frame.Bytes()[p]);
        rgba[p + 3] = static_cast<char>(frame.Bytes()[p + 3]);
      }
      out.write(rgba.data(), static_cast<std::streamsize>(rgba.size()));
      std::cout << i << " " << gif.delaysCs[i] << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "gif_frames: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

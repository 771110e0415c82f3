#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Small GIF files built in code for the player tests, written with giflib.
namespace uitest {

using Rgb = std::array<std::uint8_t, 3>;

struct TTestGifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width x height, row by row
  bool control = true;                // write a graphic control extension
  int delayCs = 0;
  int disposal = 0;
  int transparentIndex = -1;
  std::vector<Rgb> localTable;        // empty: none; else a power of two entries
};

struct TTestGif {
  int width = 0;
  int height = 0;
  std::vector<Rgb> globalTable;  // empty: none; else a power of two entries
  int backgroundIndex = 0;
  int loopCount = -1;            // -1: no NETSCAPE2.0 extension
  std::vector<TTestGifFrame> frames;
};

// A frame of one colour index covering the given rectangle.
TTestGifFrame SolidFrame(int left, int top, int width, int height, std::uint8_t index,
                         int delayCs, int disposal = 1, int transparentIndex = -1);

QByteArray EncodeTestGif(const TTestGif& gif);

struct TDecodedFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool hasControl = false;
  int delayCs = 0;
  int disposal = 0;
  int transparentIndex = -1;
  bool hasLocalTable = false;
  QImage image;  // ARGB32: its table's colours, alpha 0 where the transparent index is
};

struct TDecodedGif {
  QByteArray version;  // "GIF87a" or "GIF89a"
  int width = 0;
  int height = 0;
  bool hasGlobalTable = false;
  int loopCount = -1;  // -1: no NETSCAPE2.0 extension before the first image
  std::vector<TDecodedFrame> frames;
};

// Decodes a GIF file with giflib; throws std::runtime_error when giflib refuses it.
TDecodedGif DecodeGifFile(const QString& path);

}  // namespace uitest

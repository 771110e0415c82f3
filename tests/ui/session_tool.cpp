// Helper of the user session test (user_session.sh): draws the pictures the "user" loads,
// reads pixels and crops screenshots, and checks the GIF the program wrote by decoding it.
//
//   pellimo_session_tool pictures DIR                 a.png 160x120, b.bmp 80x60, c.jpg 320x240
//   pellimo_session_tool pixel IMAGE X Y              prints "R G B"
//   pellimo_session_tool crop IMAGE X Y W H OUT       writes the rectangle as OUT (PNG)
//   pellimo_session_tool check-gif FILE LOOP D0 D1 D2 the saved animation of the three pictures

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/gif_decode.h"
#include "tests/support/qt/qt_support.h"

namespace {

// The scene, in the coordinates of the 160 x 120 canvas: sky above a green ground, an
// orange ball that moves from frame to frame.
const QColor kSky(135, 206, 235);
const QColor kGround(70, 160, 70);
const QColor kBall(255, 140, 0);
constexpr int kGroundTop = 100;
constexpr int kBallRadius = 15;
const QPoint kBallCentres[3] = {{40, 40}, {80, 70}, {120, 40}};

QImage Scene(int frame, int scale) {
  QImage image(160 * scale, 120 * scale, QImage::Format_RGB32);
  image.fill(kSky);
  QPainter painter(&image);
  painter.fillRect(0, kGroundTop * scale, 160 * scale, (120 - kGroundTop) * scale, kGround);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBall);
  painter.drawEllipse(kBallCentres[frame] * scale, kBallRadius * scale, kBallRadius * scale);
  return image;
}

int MakePictures(const QString& folder) {
  // Three kinds and three sizes: the first sets the canvas, the second is enlarged to it and
  // the third reduced.
  const bool ok = Scene(0, 1).save(folder + QStringLiteral("/a.png")) &&
                  Scene(1, 1).scaled(80, 60).save(folder + QStringLiteral("/b.bmp")) &&
                  Scene(2, 2).save(folder + QStringLiteral("/c.jpg"), "JPEG", 95);
  if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", qPrintable(folder));
  return ok ? 0 : 1;
}

bool Near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue()) <=
         tolerance;
}

int CheckGif(const QString& path, int loopCount, const std::vector<int>& delays) {
  const test_support::DecodedGif gif = test_support::DecodeGifFile(test_support::ToPath(path));
  std::vector<std::string> faults;
  auto fault = [&faults](const QString& text) { faults.push_back(text.toStdString()); };
  if (gif.version != "GIF89a")
    fault(QStringLiteral("version %1").arg(QString::fromStdString(gif.version)));
  if (gif.width != 160 || gif.height != 120) {
    fault(QStringLiteral("canvas %1 x %2, not that of the first picture")
              .arg(gif.width)
              .arg(gif.height));
  }
  if (gif.loopCount != loopCount) fault(QStringLiteral("loop count %1").arg(gif.loopCount));
  if (gif.images.size() != 3) fault(QStringLiteral("%1 frames").arg(gif.images.size()));
  for (std::size_t i = 0; i < gif.images.size() && i < 3; ++i) {
    const test_support::DecodedImage& frame = gif.images[i];
    const QString name = QStringLiteral("frame %1: ").arg(i);
    if (frame.delayCs != delays[i]) fault(name + QStringLiteral("delay %1").arg(frame.delayCs));
    if (frame.width != 160 || frame.height != 120 || frame.left != 0 || frame.top != 0) {
      fault(name + QStringLiteral("not the whole canvas"));
      continue;
    }
    // The sky was cleared by the press: transparent all around the ball; the ground and the
    // ball stay opaque in their colours (the JPEG within a small tolerance).
    const int tolerance = i == 2 ? 60 : 0;
    for (const QPoint sky : {QPoint(2, 2), QPoint(157, 2), QPoint(2, 97), QPoint(157, 97)}) {
      if (qAlpha(gif.Argb(frame, sky.x(), sky.y())) != 0) {
        fault(name +
              QStringLiteral("sky at (%1, %2) is not transparent").arg(sky.x()).arg(sky.y()));
      }
    }
    const QPoint ball = kBallCentres[i];
    for (const auto& [point, colour] :
         {std::pair{ball, kBall}, std::pair{QPoint(80, 110), kGround}}) {
      const QRgb got = gif.Argb(frame, point.x(), point.y());
      if (qAlpha(got) != 255 || !Near(QColor(got), colour, tolerance)) {
        fault(name + QStringLiteral("(%1, %2) is %3, not %4")
                         .arg(point.x())
                         .arg(point.y())
                         .arg(QColor::fromRgba(got).name(QColor::HexArgb), colour.name()));
      }
    }
  }
  for (const std::string& text : faults)
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), text.c_str());
  if (faults.empty()) {
    std::printf("%s: %d x %d, %zu frames, loop %d, delays %d %d %d, sky transparent\n",
                qPrintable(path), gif.width, gif.height, gif.images.size(), gif.loopCount,
                gif.images[0].delayCs, gif.images[1].delayCs, gif.images[2].delayCs);
  }
  return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Drawing needs the GUI module, not a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList args = QGuiApplication::arguments().mid(1);
  try {
    if (args.size() == 2 && args[0] == QStringLiteral("pictures")) return MakePictures(args[1]);
    if (args.size() == 4 && args[0] == QStringLiteral("pixel")) {
      const QImage image(args[1]);
      const QPoint point(args[2].toInt(), args[3].toInt());
      if (!image.valid(point)) return 1;
      const QColor colour = image.pixelColor(point);
      std::printf("%d %d %d\n", colour.red(), colour.green(), colour.blue());
      return 0;
    }
    if (args.size() == 7 && args[0] == QStringLiteral("crop")) {
      const QImage image(args[1]);
      const QRect area(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
      return !image.isNull() &&
                     image.copy(area).convertToFormat(QImage::Format_RGB888).save(args[6])
                 ? 0
                 : 1;
    }
    if (args.size() == 6 && args[0] == QStringLiteral("check-gif")) {
      return CheckGif(args[1], args[2].toInt(),
                      {args[3].toInt(), args[4].toInt(), args[5].toInt()});
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the head of session_tool.cpp\n");
  return 2;
}

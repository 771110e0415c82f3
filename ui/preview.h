#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "frames/frame.h"

class QPainter;
class QTimer;

namespace frames {
class GifPlayback;
}

namespace ui {

// Where the preview draws a picture of pictureWidth x pictureHeight (both >= 1) inside an
// area of areaWidth x areaHeight: the largest size with the picture's proportions, from the
// floating-point ratio with truncation, centred with integer division. A very long, thin
// picture may get a width or height of 0 and is then not drawn at all.
QRect PreviewFitRect(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// The colour a GIF without a global colour table is composed over: the system's window
// colour, which Qt calls the base colour (frames::ColourValue, red in the low byte).
std::uint32_t GifWindowColour();

// A frame as an image of its blue, green and red bytes only: alpha is dropped, so a cleared
// pixel (all four bytes 0) shows black. The image is an independent copy.
QImage FrameToImage(const frames::Frame& frame);

// A frame as an image with its alpha, in the premultiplied form Qt draws: a cleared pixel is
// transparent and shows what lies beneath. The image is an independent copy.
QImage FrameToImageWithAlpha(const frames::Frame& frame);

// Where the pixels `pixels` of a picture of pictureWidth x pictureHeight (both >= 1), drawn
// into `fit` (PreviewFitRect), lie in the preview: from the start of the first pixel to the
// end of the last.
QRect PreviewRectOfPixels(const QRect& fit, int pictureWidth, int pictureHeight,
                          const QRect& pixels);

// The preview: shows nothing, a copy of a frame, or a playing GIF, fitted into its area by
// PreviewFitRect and stretched without smoothing; the rest shows the window's background.
// It always holds its own copy of what it shows.
class TPreview : public QWidget {
  Q_OBJECT

 public:
  // Milliseconds on a monotonic clock; the player measures paint time with it.
  using Clock = std::function<std::int64_t()>;

  explicit TPreview(QWidget* parent = nullptr);
  ~TPreview() override;

  // Shows a copy of `frame`; a playing GIF stops and is released.
  void ShowFrame(const frames::Frame& frame);

  // Plays `playback` from the next paint on; what the preview held before is released.
  void PlayGif(std::unique_ptr<frames::GifPlayback> playback);

  // More of the playing GIF's bytes have come: a frame that waited for them shows now.
  void BytesArrived();

  // Shows only the window's background; a playing GIF stops and is released.
  void Clear();

  // True while the preview holds a GIF (playing or stopped on its last frame).
  bool HoldsGif() const { return FPlayback != nullptr; }
  // The GIF it holds, if any.
  const frames::GifPlayback* Playback() const { return FPlayback.get(); }

  // Tests step the player with a clock of their own instead of waiting.
  void SetClock(Clock clock);

  // Frames shown from now on show their cleared pixels as a grey checkerboard, or black.
  void SetCheckerboard(bool on) { FCheckerboard = on; }
  bool Checkerboard() const { return FCheckerboard; }

  // A rectangle of pixels of the frame shown (a crop), drawn over it with what lies outside
  // darkened; none draws none. It stays while other frames of the same size are shown.
  void SetCropRect(std::optional<QRect> pixels);
  std::optional<QRect> CropRect() const { return FCropRect; }

 public slots:
  // The frame timer's work: moves the GIF to its next frame and repaints. The frame after
  // that is scheduled only once this one has been painted.
  void ShowNextFrame();

 signals:
  // A mouse button went down over the preview; the second press of a double click counts
  // as a press of its own.
  void MousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
  // The playing GIF's frames end early, for the reason given (frames::GifPlayback::Failure);
  // told once per GIF.
  void PlaybackFailed(const QString& message);
  // The pointer moved over the preview with `buttons` held (the preview tracks no bare moves),
  // and a button came up, for drags.
  void MouseMoved(Qt::MouseButtons buttons, QPoint position);
  void MouseReleased(Qt::MouseButton button, QPoint position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void StopGif();
  void PaintPicture();
  void PaintCropRect(QPainter& painter, const QRect& fit);

  QImage FPicture;
  std::unique_ptr<frames::GifPlayback> FPlayback;
  // Set when the GIF moved to a frame that has not been painted yet; its time starts with
  // that paint.
  bool FFrameDue = false;
  bool FFailureTold = false;
  QTimer* FFrameTimer;
  Clock FClock;
  bool FCheckerboard = false;
  std::optional<QRect> FCropRect;
};

}  // namespace ui

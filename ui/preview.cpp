#include "ui/preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cmath>

#include "frames/play/gif_player.h"
#include "ui/application.h"

namespace ui {

namespace {

// Frames and composed GIF pictures are blue, green, red, alpha in memory: on a
// little-endian machine that is Qt's 0xAARRGGBB as a 32-bit word.
static_assert(std::endian::native == std::endian::little);

// A view (no copy) of a picture whose alpha is 255 everywhere.
QImage OpaqueView(const frames::Frame& picture) {
  return QImage(picture.Bytes().data(), picture.Width(), picture.Height(),
                static_cast<qsizetype>(picture.Width()) * 4, QImage::Format_RGB32);
}

// The squares behind cleared pixels, in preview pixels, and their two greys.
constexpr int kCheckerSquare = 8;
const QColor kCheckerLight(204, 204, 204);
const QColor kCheckerDark(153, 153, 153);

// Two squares of each grey, repeated by the brush.
QBrush CheckerBrush() {
  QImage tile(2 * kCheckerSquare, 2 * kCheckerSquare, QImage::Format_RGB32);
  tile.fill(kCheckerLight);
  QPainter painter(&tile);
  painter.fillRect(kCheckerSquare, 0, kCheckerSquare, kCheckerSquare, kCheckerDark);
  painter.fillRect(0, kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerDark);
  return QBrush(tile);
}

std::int64_t SteadyMilliseconds() {
  static const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return started.elapsed();
}

}  // namespace

QRect PreviewFitRect(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
  const double ratio = static_cast<double>(pictureWidth) / static_cast<double>(pictureHeight);
  auto truncated = [](double value) { return static_cast<int>(std::trunc(value)); };
  int width = 0;
  int height = 0;
  if (pictureWidth > pictureHeight) {
    width = areaWidth;
    height = truncated(areaWidth / ratio);
    if (height > areaHeight) {
      height = areaHeight;
      width = truncated(areaHeight * ratio);
    }
  } else {
    height = areaHeight;
    width = truncated(areaHeight * ratio);
    if (width > areaWidth) {
      width = areaWidth;
      height = truncated(areaWidth / ratio);
    }
  }
  return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

std::uint32_t GifWindowColour() {
  const QColor colour = QApplication::palette().color(QPalette::Base);
  return frames::ColourValue(static_cast<std::uint8_t>(colour.red()),
                             static_cast<std::uint8_t>(colour.green()),
                             static_cast<std::uint8_t>(colour.blue()));
}

QImage FrameToImage(const frames::Frame& frame) {
  if (frame.Empty()) return {};
  // Converting from ARGB32 to RGB32 sets every alpha byte to 255 and leaves the colour bytes
  // as they are (no premultiplication), which is exactly "alpha ignored".
  const QImage view(frame.Bytes().data(), frame.Width(), frame.Height(),
                    static_cast<qsizetype>(frame.Width()) * 4, QImage::Format_ARGB32);
  return view.convertToFormat(QImage::Format_RGB32);
}

QImage FrameToImageWithAlpha(const frames::Frame& frame) {
  if (frame.Empty()) return {};
  const QImage view(frame.Bytes().data(), frame.Width(), frame.Height(),
                    static_cast<qsizetype>(frame.Width()) * 4, QImage::Format_ARGB32);
  return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRect PreviewRectOfPixels(const QRect& fit, int pictureWidth, int pictureHeight,
                          const QRect& pixels) {
  // In 64 bits: a side of 65535 pixels times a preview of some thousands overflows 32.
  const auto along = [](int start, int size, int picture, int pixel) {
    return start + static_cast<int>(std::int64_t{pixel} * size / picture);
  };
  const int left = along(fit.x(), fit.width(), pictureWidth, pixels.x());
  const int top = along(fit.y(), fit.height(), pictureHeight, pixels.y());
  const int right = along(fit.x(), fit.width(), pictureWidth, pixels.x() + pixels.width());
  const int bottom = along(fit.y(), fit.height(), pictureHeight, pixels.y() + pixels.height());
  return {left, top, right - left, bottom - top};
}

TPreview::TPreview(QWidget* parent)
    : QWidget(parent), FFrameTimer(new QTimer(this)), FClock(SteadyMilliseconds) {
  // Every pixel is painted in each paint, so Qt need not erase first: no flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FFrameTimer->setObjectName(QStringLiteral("FFrameTimer"));
  FFrameTimer->setSingleShot(true);
  // Qt's default timer may fire up to 5 % early or late; a frame must last its time within a
  // millisecond.
  FFrameTimer->setTimerType(Qt::PreciseTimer);
  connect(FFrameTimer, &QTimer::timeout, this, &TPreview::ShowNextFrame);
}

TPreview::~TPreview() = default;

void TPreview::ShowFrame(const frames::Frame& frame) {
  QImage picture = FCheckerboard ? FrameToImageWithAlpha(frame) : FrameToImage(frame);
  StopGif();
  FPicture = std::move(picture);
  update();
}

void TPreview::PlayGif(std::unique_ptr<frames::GifPlayback> playback) {
  StopGif();
  FPicture = QImage();
  FPlayback = std::move(playback);
  FFrameDue = FPlayback != nullptr;
  FFailureTold = false;
  update();
}

void TPreview::BytesArrived() {
  // A frame on its time waits for the timer; only one that outstayed it goes on here.
  if (FPlayback && FPlayback->Waiting() && !FFrameTimer->isActive()) ShowNextFrame();
}

void TPreview::Clear() {
  StopGif();
  FPicture = QImage();
  update();
}

void TPreview::SetClock(Clock clock) { FClock = std::move(clock); }

void TPreview::SetCropRect(std::optional<QRect> pixels) {
  FCropRect = pixels;
  update();
}

void TPreview::StopGif() {
  FFrameTimer->stop();
  FPlayback.reset();
  FFrameDue = false;
}

void TPreview::ShowNextFrame() {
  GuardHandler([this] {
    if (!FPlayback) return;
    // Once the passes are used up the last frame stays and nothing more is scheduled; a
    // frame whose successor has not come stays until BytesArrived.
    if (FPlayback->Advance()) {
      FFrameDue = true;
      update();
    }
    if (!FFailureTold && !FPlayback->Failure().empty()) {
      FFailureTold = true;
      emit PlaybackFailed(QString::fromStdString(FPlayback->Failure()));
    }
  });
}

void TPreview::paintEvent(QPaintEvent*) {
  GuardPaint([this] { PaintPicture(); });
}

void TPreview::PaintPicture() {
  const std::int64_t started = FClock();
  // Qt composes the whole widget in its off-screen backing store and puts it on the screen
  // in one step; the background and the picture never reach the screen separately.
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (FPlayback) {
    const frames::Frame& picture = FPlayback->Picture();
    if (!picture.Empty()) {
      painter.drawImage(PreviewFitRect(picture.Width(), picture.Height(), width(), height()),
                        OpaqueView(picture));
    }
  } else if (!FPicture.isNull()) {
    const QRect fit = PreviewFitRect(FPicture.width(), FPicture.height(), width(), height());
    // Only a picture with alpha leaves anything of what lies beneath showing.
    if (FPicture.hasAlphaChannel()) {
      painter.setBrushOrigin(fit.topLeft());
      painter.fillRect(fit, CheckerBrush());
    }
    painter.drawImage(fit, FPicture);
    if (FCropRect) PaintCropRect(painter, fit);
  }
  painter.end();

  if (FPlayback && FFrameDue && !FPlayback->Finished()) {
    FFrameDue = false;
    // The frame's time runs from the start of the paint that showed it.
    const std::int64_t remaining = FPlayback->CurrentDelayMs() - (FClock() - started);
    FFrameTimer->start(static_cast<int>(std::clamp<std::int64_t>(remaining, 1, 1 << 30)));
    // Decoded while this frame stays rather than when the next is due, once the paint is over.
    QTimer::singleShot(0, this, [this] {
      GuardHandler([this] {
        if (FPlayback) FPlayback->PrepareNext();
      });
    });
  }
}

void TPreview::PaintCropRect(QPainter& painter, const QRect& fit) {
  QRect shown = PreviewRectOfPixels(fit, FPicture.width(), FPicture.height(), *FCropRect);
  // A pixel of a reduced picture may take no preview pixel of its own; the crop still shows.
  shown.setSize(shown.size().expandedTo(QSize(1, 1)));
  // What the crop cuts away is dimmed, not hidden, so that the picture around stays readable.
  const QColor dimmed(0, 0, 0, 128);
  painter.fillRect(QRect(fit.left(), fit.top(), fit.width(), shown.top() - fit.top()), dimmed);
  painter.fillRect(
      QRect(fit.left(), shown.bottom() + 1, fit.width(), fit.bottom() - shown.bottom()), dimmed);
  painter.fillRect(QRect(fit.left(), shown.top(), shown.left() - fit.left(), shown.height()),
                   dimmed);
  painter.fillRect(
      QRect(shown.right() + 1, shown.top(), fit.right() - shown.right(), shown.height()), dimmed);
  // White under black dashes: seen over dark and light pictures alike.
  const QRect outline = shown.adjusted(0, 0, -1, -1);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(outline);
  painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
  painter.drawRect(outline);
}

void TPreview::mousePressEvent(QMouseEvent* event) {
  emit MousePressed(event->button(), event->modifiers(), event->position().toPoint());
}

void TPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  emit MousePressed(event->button(), event->modifiers(), event->position().toPoint());
}

void TPreview::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(event->buttons(), event->position().toPoint());
}

void TPreview::mouseReleaseEvent(QMouseEvent* event) {
  emit MouseReleased(event->button(), event->position().toPoint());
}

}  // namespace ui

// The main window's crop, from 切り抜き… in both context menus or Ctrl+Shift+X: a mode of the
// preview in which a drag draws the rectangle, Return cuts every frame to it as one step of
// the history and Esc leaves without a change. Beside it the preview's choice of showing
// cleared pixels on a checkerboard rather than black, for the rest of the run.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalBlocker>

#include <cstdint>
#include <optional>
#include <utility>

#include "frames/edit/crop.h"
#include "frames/frame.h"
#include "frames/load/load_memory.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

namespace {

const QString kCropText = QStringLiteral("切り抜き…");
const QString kCheckerboardText = QStringLiteral("透明部分を市松模様で表示");
const QKeySequence kCropKey(Qt::CTRL | Qt::SHIFT | Qt::Key_X);

const QString kCropStartStatus = QStringLiteral(
    "切り抜く範囲をプレビュー上でドラッグしてください。Enter ですべてのフレームを切り抜き、Esc "
    "で中止します。");

QRect ToQRect(const frames::PixelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

void TMainForm::SetUpCrop() {
  auto* crop = new QAction(this);
  crop->setShortcut(kCropKey);
  addAction(crop);
  connect(crop, &QAction::triggered, this, &TMainForm::CropClick);
  FCropApplyAction = new QAction(this);
  FCropApplyAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  FCropApplyAction->setEnabled(false);
  addAction(FCropApplyAction);
  connect(FCropApplyAction, &QAction::triggered, this, &TMainForm::CropApplyPress);
  connect(FPreview, &TPreview::MousePressed, this,
          [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point) {
            CropPress(button, point);
          });
  connect(FPreview, &TPreview::MouseMoved, this, &TMainForm::CropMove);
  connect(FPreview, &TPreview::MouseReleased, this, &TMainForm::CropRelease);
}

void TMainForm::AddCropMenuLines(QMenu& menu, bool checkerboard) {
  menu.addSeparator();
  QAction* crop = menu.addAction(kCropText);
  crop->setShortcut(kCropKey);
  crop->setEnabled(FramesEditable() && !FFrames.empty());
  connect(crop, &QAction::triggered, this, &TMainForm::CropClick);
  if (!checkerboard) return;
  QAction* checker = menu.addAction(kCheckerboardText);
  checker->setCheckable(true);
  checker->setChecked(FPreview->Checkerboard());
  connect(checker, &QAction::triggered, this, &TMainForm::CheckerboardClick);
}

void TMainForm::CropModeChanged(TPreviewMode mode) {
  if (FCropApplyAction != nullptr) FCropApplyAction->setEnabled(mode == TPreviewMode::Crop);
  if (mode == TPreviewMode::Crop) return;
  FCropFrom.reset();
  FCropRect.reset();
  FPreview->SetCropRect(std::nullopt);
}

void TMainForm::CropClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.empty()) return;
    // The rectangle is drawn on the frame in view: with none selected, the first.
    std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) line = 0;
    EnterMode(TPreviewMode::Crop);
    SelectAndShow(line);
    FStatus->setText(kCropStartStatus);
  });
}

void TMainForm::CropPress(Qt::MouseButton button, QPoint point) {
  // The right button opens the menu; only the left one draws.
  if (FMode != TPreviewMode::Crop || button != Qt::LeftButton) return;
  GuardHandler([this, point] {
    FCropFrom = point;
    DrawCropRect(point);
  });
}

void TMainForm::CropMove(Qt::MouseButtons buttons, QPoint point) {
  if (FMode != TPreviewMode::Crop || !FCropFrom || !(buttons & Qt::LeftButton)) return;
  GuardHandler([this, point] { DrawCropRect(point); });
}

void TMainForm::CropRelease(Qt::MouseButton button, QPoint point) {
  if (FMode != TPreviewMode::Crop || !FCropFrom || button != Qt::LeftButton) return;
  GuardHandler([this, point] {
    DrawCropRect(point);
    FCropFrom.reset();
  });
}

void TMainForm::DrawCropRect(QPoint point) {
  if (FFrames.empty()) return;
  const frames::Frame& canvas = FFrames.front();
  const std::optional<frames::PixelRect> rect =
      frames::MapPreviewRect(canvas.Width(), canvas.Height(), FPreview->width(), FPreview->height(),
                             FCropFrom->x(), FCropFrom->y(), point.x(), point.y());
  if (!rect) return;
  FCropRect = rect;
  FPreview->SetCropRect(ToQRect(*rect));
  FStatus->setText(QStringLiteral("切り抜く範囲: 左上 %1, %2、%3 x %4。Enter ですべてのフレームを"
                                  "切り抜き、Esc で中止します。")
                       .arg(QString::number(rect->x), QString::number(rect->y),
                            QString::number(rect->width), QString::number(rect->height)));
}

void TMainForm::CropApplyPress() {
  GuardHandler([this] {
    if (FMode != TPreviewMode::Crop || FramesBusy() || FFrames.empty()) return;
    if (!FCropRect) {
      FStatus->setText(QStringLiteral(
          "先に切り抜く範囲をプレビュー上でドラッグしてください（Esc で中止します）。"));
      return;
    }
    const frames::PixelRect rect = *FCropRect;
    const std::int32_t width = FFrames.front().Width();
    const std::int32_t height = FFrames.front().Height();
    if (rect == frames::PixelRect{0, 0, width, height}) {
      EnterMode(TPreviewMode::Frames);
      SelectAndShow(SelectedLine());
      FStatus->setText(QStringLiteral("範囲がキャンバス全体なので、フレームはそのままです。"));
      return;
    }
    // The whole frames stay in the history, so every cut one is memory of its own: refused
    // before the first, as a load is; the mode stays, for a smaller rectangle or Esc.
    frames::CheckCropMemory(rect.width, rect.height, FFrames.size(), AvailableMemory());
    frames::FrameList cropped;
    cropped.reserve(FFrames.size());
    for (const frames::Frame& frame : FFrames) cropped.push_back(frames::CropFrame(frame, rect));
    const std::optional<std::size_t> line = SelectedLine();
    FFrames.swap(cropped);
    FHistory.RecordCrop(line, std::move(cropped));
    EnterMode(TPreviewMode::Frames);
    SelectAndShow(line);
    FStatus->setText(TEditHistory::CroppedStatus(rect.width, rect.height));
  });
}

void TMainForm::LeaveCrop() {
  EnterMode(TPreviewMode::Frames);
  SelectAndShow(SelectedLine());
  FStatus->setText(QStringLiteral("切り抜きを中止しました。フレームはそのままです。"));
}

void TMainForm::CheckerboardClick(bool on) {
  GuardHandler([this, on] {
    FPreview->SetCheckerboard(on);
    // The frame in view is shown again in the new way; a playing GIF has its own background.
    ShowSelectedFrame();
  });
}

}  // namespace ui

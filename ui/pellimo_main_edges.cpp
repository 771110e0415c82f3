// The main window's commands on cleared areas: one press that clears every frame at the same
// point, and the cleaning of the anti-aliased edges around what was cleared; and the choices of
// how the pictures of the next loads arrive on the canvas.

#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>

#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "frames/edit/clean_edges.h"
#include "frames/edit/clear_background.h"
#include "frames/edit/clear_record.h"
#include "frames/frame.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

namespace {

const QString kClearAllText = QStringLiteral("全フレームで透明化");
const QString kCleanEdgesText = QStringLiteral("縁をなじませる…");

}  // namespace

std::optional<frames::PixelPoint> TMainForm::PreviewPixel(QPoint point) const {
  const std::optional<std::size_t> line = SelectedLine();
  if (!line || *line >= FFrames.size()) return std::nullopt;
  const frames::Frame& frame = FFrames[*line];
  return frames::MapPreviewPoint(frame.Width(), frame.Height(), FPreview->width(),
                                 FPreview->height(), point.x(), point.y());
}

void TMainForm::ClearEveryFrameAt(QPoint point) {
  if (!FramesEditable()) return;
  const std::optional<frames::PixelPoint> pixel = PreviewPixel(point);
  if (!pixel) return;
  const std::size_t line = *SelectedLine();
  // A frame already transparent there is left alone: a clear from a cleared pixel would start
  // from black and spread into the subject's dark parts, and a right press has just cleared
  // the selected frame at this very point before the menu opened.
  std::vector<std::pair<std::size_t, frames::ClearRecord>> records;
  records.reserve(FFrames.size());
  try {
    for (std::size_t i = 0; i < FFrames.size(); ++i) {
      frames::Frame& frame = FFrames[i];
      assert(frame.Width() == FFrames[line].Width() && frame.Height() == FFrames[line].Height());
      if (frame.Row(pixel->y)[static_cast<std::size_t>(pixel->x) * 4 + 3] == 0) continue;
      records.emplace_back(i, frames::ClearRecord::Clear(frame, pixel->x, pixel->y));
    }
  } catch (...) {
    // All frames or none: the frames cleared so far go back as they were.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      it->second.Restore(FFrames[it->first]);
    throw;
  }
  if (records.empty()) {
    FStatus->setText(QStringLiteral("その位置はどのフレームでもすでに透明です。"));
    return;
  }
  FHistory.RecordClearAll(line, std::move(records));
  FPreview->ShowFrame(FFrames[line]);
  FStatus->setText(QStringLiteral("全フレームの背景色を透明にしました。"));
}

void TMainForm::CleanEdgesClick() {
  GuardHandler([this] {
    if (!FramesEditable()) return;
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    const std::optional<QColor> page = Dialogs().ChooseColour(
        this, FPageColour, QStringLiteral("縁をなじませる背景色（GIFを表示するページの色）"));
    if (!page) return;
    FPageColour = *page;
    frames::Frame& frame = FFrames[*line];
    const frames::ClearedBackgrounds backgrounds =
        FHistory.BackgroundsOf(*line, FFrames.size(), frame.Width(), frame.Height());
    frames::EdgeRecord record =
        frames::EdgeRecord::Clean(frame, backgrounds,
                                  frames::ColourValue(static_cast<std::uint8_t>(page->red()),
                                                      static_cast<std::uint8_t>(page->green()),
                                                      static_cast<std::uint8_t>(page->blue())));
    if (record.Pixels() == 0) {
      FStatus->setText(QStringLiteral(
          "なじませる縁がありません。このフレームで透明にした部分の縁をなじませます。"));
      return;
    }
    const std::int64_t pixels = record.Pixels();
    FHistory.RecordCleaning(*line, std::move(record));
    FPreview->ShowFrame(frame);
    FStatus->setText(
        QStringLiteral("縁をなじませました（%1 ピクセル）。").arg(QString::number(pixels)));
  });
}

void TMainForm::AddPreviewEdgeLines(QMenu& menu, QPoint position) {
  menu.addSeparator();
  // What is pressed with Ctrl does the same; the menu shows it where keys stand.
  QAction* clearAll = menu.addAction(kClearAllText + QStringLiteral("\tCtrl+クリック"));
  clearAll->setEnabled(FramesEditable() && PreviewPixel(position).has_value());
  connect(clearAll, &QAction::triggered, this,
          [this, position] { GuardHandler([this, position] { ClearEveryFrameAt(position); }); });
  const std::optional<std::size_t> line = SelectedLine();
  QAction* cleanEdges = menu.addAction(kCleanEdgesText);
  cleanEdges->setEnabled(FramesEditable() && line && *line < FFrames.size());
  connect(cleanEdges, &QAction::triggered, this, &TMainForm::CleanEdgesClick);
}

void TMainForm::AddListLoadLines(QMenu& menu) {
  menu.addSeparator();
  // Read when a load starts; nothing already loaded changes.
  struct TFitLine {
    frames::FitMode mode;
    QString text;
    QString status;
  };
  const TFitLine fits[] = {
      {frames::FitMode::Pad, QStringLiteral("黒い余白を付けて収める"),
       QStringLiteral("次の読み込みから、大きさの違う画像は黒い余白を付けて収めます。")},
      {frames::FitMode::Transparent, QStringLiteral("透明な余白を付けて収める"),
       QStringLiteral("次の読み込みから、大きさの違う画像は透明な余白を付けて収めます。")},
      {frames::FitMode::Fill, QStringLiteral("はみ出しを切ってキャンバスを覆う"),
       QStringLiteral(
           "次の読み込みから、大きさの違う画像はキャンバスを覆い、はみ出しを切ります。")},
  };
  auto* group = new QActionGroup(&menu);
  for (const TFitLine& fit : fits) {
    QAction* line = menu.addAction(fit.text);
    line->setCheckable(true);
    line->setChecked(FLoadFit.mode == fit.mode);
    group->addAction(line);
    connect(line, &QAction::triggered, this, [this, mode = fit.mode, status = fit.status] {
      GuardHandler([&] {
        FLoadFit.mode = mode;
        FStatus->setText(status);
      });
    });
  }
  QAction* keepAlpha = menu.addAction(QStringLiteral("入力の透明部分を保つ"));
  keepAlpha->setCheckable(true);
  keepAlpha->setChecked(FLoadFit.keepAlpha);
  connect(keepAlpha, &QAction::toggled, this, [this](bool on) {
    GuardHandler([&] {
      FLoadFit.keepAlpha = on;
      FStatus->setText(
          on ? QStringLiteral("次の読み込みから、画像の透明部分を透明のまま読み込みます。")
             : QStringLiteral("次の読み込みから、画像の透明部分を黒にして読み込みます。"));
    });
  });
}

}  // namespace ui

#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frames/budget/fit_budget.h"
#include "frames/frame.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTimer;

namespace ui {

// The lossy levels behind the compression choices 軽い and 強い.
inline constexpr std::int32_t kLightLossy = 8;
inline constexpr std::int32_t kStrongLossy = 20;

// What the export dialog was opened for: the animation as it would be saved, with what its
// estimates read taken from the frames (frames::EstimateSamples), so that the estimates can run
// on another thread while the window goes on.
struct TExportRequest {
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
  std::size_t frameCount = 0;
  std::vector<std::int32_t> delaysCs;
  std::optional<std::uint16_t> loopCount;
  std::shared_ptr<const frames::EstimateSamples> samples;
};

// What the user chose.
struct TExportChoice {
  frames::ScaleRequest size = frames::ScaleFactor{1.0};  // a factor, or a width in pixels
  bool optimize = true;
  std::int32_t lossy = 0;
  // Set: the size and the compression are chosen at saving to fit this many bytes.
  std::optional<std::size_t> limitBytes;
};

// The plan a choice without a limit writes for a canvas.
frames::GifPlan PlanOf(const TExportChoice& choice, std::int32_t canvasWidth,
                       std::int32_t canvasHeight);

// "12.3 MB", "850 KB", "900 バイト": a file size as upload limits state it (1 MB = 1,000,000
// bytes).
QString FileSizeText(double bytes);

// "GIFの書き出し": the output size, optimisation, compression and an upper limit for the file,
// with the output's pixel size and the file size estimated from a few frames, again after each
// change, on a thread of its own.
class TExportDialog : public QDialog {
  Q_OBJECT

 public:
  TExportDialog(QWidget* owner, std::shared_ptr<const TExportRequest> request);
  ~TExportDialog() override;

  TExportChoice Choice() const;

 signals:
  // An estimate (or its failure) is on the screen.
  void EstimateShown();

 private:
  friend class TExportDialogTest;

  void Changed();
  void StartEstimate();

  std::shared_ptr<const TExportRequest> FRequest;
  QComboBox* FSizeBox;
  QSpinBox* FWidthBox;
  QCheckBox* FOptimizeBox;
  QComboBox* FCompressionBox;
  QSpinBox* FLevelBox;
  QCheckBox* FLimitBox;
  QDoubleSpinBox* FLimitMegabytes;
  QLabel* FPixelsLabel;
  QLabel* FEstimateLabel;
  QTimer* FEstimateTimer;
  // Each estimate started has a number; only the latest one's result is shown.
  std::shared_ptr<std::size_t> FGeneration;
};

}  // namespace ui

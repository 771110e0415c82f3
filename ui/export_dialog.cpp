/*
 * Builds the GIF export dialog, whose controls for output size, optimisation, lossy compression
 * and an optional byte limit are read into a TExportChoice and, through PlanOf, a frames::GifPlan.
 * Every control change goes to Changed, which sets which controls are enabled, bumps the shared
 * generation counter, and either shows the limit text at once or restarts a single-shot timer.
 * When the timer fires, StartEstimate runs frames::EstimateGifBytes on the global thread pool,
 * then queues the text back to the application object's thread. The text is shown only if the
 * dialog still exists and no later change or destruction has bumped the counter.
 */
#include "ui/export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <exception>
#include <utility>

#include "frames/scale/resample.h"
#include "frames/write/gif_settings.h"

namespace ui {
namespace {

// The size choices, in the order of the box; the last asks for a width.
constexpr double kFactors[] = {1.0, 0.75, 0.5, 1.0 / 3.0, 0.25};
// Six texts against five factors: the index kWidthChoice (5) is the width entry, so Choice reads
// kFactors only for indices 0 to 4.
const char* const kSizeTexts[] = {"原寸", "3/4", "1/2", "1/3", "1/4", "幅を指定"};
constexpr int kWidthChoice = 5;

// The values follow the order of the compression box's items, so currentIndex() compares directly
// against them.
enum Compression { kLossless, kLight, kStrong, kLevel };

// The estimate waits this long after a change, so that typing a number starts one estimate.
constexpr int kEstimateDelayMs = 150;
// 8,000,000 bytes once Choice multiplies the megabytes by 1e6.
constexpr double kDefaultLimitMegabytes = 8.0;

}  // namespace

// The limit in the choice is ignored here, which is why Changed shows no pixel size or estimate
// while a limit is set.
frames::GifPlan PlanOf(const TExportChoice& choice, std::int32_t canvasWidth,
                       std::int32_t canvasHeight) {
  frames::GifPlan plan;
  plan.size = frames::ComputeScaledSize(canvasWidth, canvasHeight, choice.size);
  plan.optimize = choice.optimize;
  plan.settings.lossy = choice.lossy;
  return plan;
}

// Decimal units, switching at 1e6 and 1e3 bytes: 1,234,567 gives "1.2 MB", 849,600 rounds to "850
// KB", and 900 stays in bytes.
QString FileSizeText(double bytes) {
  if (bytes >= 1e6) return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 1);
  if (bytes >= 1e3) return QStringLiteral("%1 KB").arg(std::round(bytes / 1e3), 0, 'f', 0);
  return QStringLiteral("%1 バイト").arg(std::round(bytes), 0, 'f', 0);
}

// The counter starts at 0 and is shared with each worker that StartEstimate starts.
TExportDialog::TExportDialog(QWidget* owner, std::shared_ptr<const TExportRequest> request)
    : QDialog(owner), FRequest(std::move(request)), FGeneration(std::make_shared<std::size_t>(0)) {
  setWindowTitle(QStringLiteral("GIFの書き出し"));
  auto* form = new QFormLayout(this);

  FSizeBox = new QComboBox(this);
  FSizeBox->setObjectName(QStringLiteral("size"));
  for (const char* text : kSizeTexts) FSizeBox->addItem(QString::fromUtf8(text));
  FWidthBox = new QSpinBox(this);
  FWidthBox->setObjectName(QStringLiteral("width"));
  // A typed width can never exceed the canvas width.
  FWidthBox->setRange(1, FRequest->canvasWidth);
  FWidthBox->setValue(FRequest->canvasWidth);
  FWidthBox->setSuffix(QStringLiteral(" ピクセル"));
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(FSizeBox);
  sizeRow->addWidget(FWidthBox);
  form->addRow(QStringLiteral("大きさ"), sizeRow);

  FOptimizeBox = new QCheckBox(QStringLiteral("最適化（変化した部分だけを書く）"), this);
  FOptimizeBox->setObjectName(QStringLiteral("optimize"));
  FOptimizeBox->setChecked(true);
  form->addRow(QString(), FOptimizeBox);

  FCompressionBox = new QComboBox(this);
  FCompressionBox->setObjectName(QStringLiteral("compression"));
  FCompressionBox->addItems({QStringLiteral("劣化なし"), QStringLiteral("軽い"),
                             QStringLiteral("強い"), QStringLiteral("レベルを指定")});
  FLevelBox = new QSpinBox(this);
  FLevelBox->setObjectName(QStringLiteral("level"));
  FLevelBox->setRange(1, frames::kMaxLossyLevel);
  // The level box starts at the light level (8) and accepts 1 up to frames::kMaxLossyLevel.
  FLevelBox->setValue(kLightLossy);
  auto* compressionRow = new QHBoxLayout;
  compressionRow->addWidget(FCompressionBox);
  compressionRow->addWidget(FLevelBox);
  form->addRow(QStringLiteral("圧縮"), compressionRow);

  FLimitBox = new QCheckBox(QStringLiteral("上限"), this);
  FLimitBox->setObjectName(QStringLiteral("limit"));
  FLimitMegabytes = new QDoubleSpinBox(this);
  FLimitMegabytes->setObjectName(QStringLiteral("megabytes"));
  // Two decimals, so the smallest limit, 0.01 MB, is 10,000 bytes.
  FLimitMegabytes->setRange(0.01, 100000.0);
  FLimitMegabytes->setDecimals(2);
  FLimitMegabytes->setValue(kDefaultLimitMegabytes);
  FLimitMegabytes->setSuffix(QStringLiteral(" MB"));
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(FLimitBox);
  limitRow->addWidget(FLimitMegabytes);
  form->addRow(QStringLiteral("上限サイズ"), limitRow);

  FPixelsLabel = new QLabel(this);
  FPixelsLabel->setObjectName(QStringLiteral("pixels"));
  form->addRow(QStringLiteral("出力の大きさ"), FPixelsLabel);
  FEstimateLabel = new QLabel(this);
  FEstimateLabel->setObjectName(QStringLiteral("estimate"));
  form->addRow(QStringLiteral("ファイルサイズ"), FEstimateLabel);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("保存…"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);

  // Each Changed restarts this timer, so only the last change within 150 ms leads to an estimate.
  FEstimateTimer = new QTimer(this);
  FEstimateTimer->setSingleShot(true);
  FEstimateTimer->setInterval(kEstimateDelayMs);
  connect(FEstimateTimer, &QTimer::timeout, this, &TExportDialog::StartEstimate);

  connect(FSizeBox, &QComboBox::currentIndexChanged, this, &TExportDialog::Changed);
  connect(FWidthBox, &QSpinBox::valueChanged, this, &TExportDialog::Changed);
  connect(FOptimizeBox, &QCheckBox::toggled, this, &TExportDialog::Changed);
  connect(FCompressionBox, &QComboBox::currentIndexChanged, this, &TExportDialog::Changed);
  connect(FLevelBox, &QSpinBox::valueChanged, this, &TExportDialog::Changed);
  connect(FLimitBox, &QCheckBox::toggled, this, &TExportDialog::Changed);
  connect(FLimitMegabytes, &QDoubleSpinBox::valueChanged, this, &TExportDialog::Changed);
  // Runs once all widgets exist, since it reads every one of them, to set the enabled states and
  // schedule the first estimate.
  Changed();
}

TExportDialog::~TExportDialog() {
  // An estimate still running finds no dialog to show its result in.
  ++*FGeneration;
}

TExportChoice TExportDialog::Choice() const {
  TExportChoice choice;
  const int size = FSizeBox->currentIndex();
  // For example, index 2 gives ScaleFactor{0.5}, while index 5 takes the width from the spin box.
  if (size == kWidthChoice) {
    choice.size = frames::ScaleToWidth{FWidthBox->value()};
  } else {
    choice.size = frames::ScaleFactor{kFactors[size]};
  }
  choice.optimize = FOptimizeBox->isChecked();
  // The default branch covers kLossless, which writes without lossy compression (level 0).
  switch (FCompressionBox->currentIndex()) {
    case kLight:
      choice.lossy = kLightLossy;
      break;
    case kStrong:
      choice.lossy = kStrongLossy;
      break;
    case kLevel:
      choice.lossy = FLevelBox->value();
      break;
    default:
      choice.lossy = 0;
  }
  if (FLimitBox->isChecked()) {
    // llround keeps a product such as 2.3 * 1e6, which floating point may hold just below
    // 2,300,000, from being truncated.
    choice.limitBytes = static_cast<std::size_t>(std::llround(FLimitMegabytes->value() * 1e6));
  }
  return choice;
}

void TExportDialog::Changed() {
  const bool limited = FLimitBox->isChecked();
  // With a limit set, only the megabytes box stays enabled, because size and compression are
  // chosen at saving; the width and level boxes also need their own choice selected.
  FWidthBox->setEnabled(!limited && FSizeBox->currentIndex() == kWidthChoice);
  FSizeBox->setEnabled(!limited);
  FCompressionBox->setEnabled(!limited);
  FLevelBox->setEnabled(!limited && FCompressionBox->currentIndex() == kLevel);
  FOptimizeBox->setEnabled(!limited);
  FLimitMegabytes->setEnabled(limited);
  // Bumping before either branch ensures that an estimate already running cannot overwrite the new
  // text, including the limit text. Stopping the timer also drops a pending start.
  ++*FGeneration;
  FEstimateTimer->stop();
  if (limited) {
    FPixelsLabel->setText(QStringLiteral("保存するときに選びます"));
    FEstimateLabel->setText(QStringLiteral("%1 以下（大きさと圧縮は収まるように選びます）")
                                .arg(FileSizeText(static_cast<double>(*Choice().limitBytes))));
    // Emitted at once, since there is nothing to wait for.
    emit EstimateShown();
    return;
  }
  // The pixel size is cheap, so it is shown immediately; only the byte estimate waits for the
  // timer.
  const frames::GifPlan plan = PlanOf(Choice(), FRequest->canvasWidth, FRequest->canvasHeight);
  FPixelsLabel->setText(
      QStringLiteral("%1 x %2 ピクセル")
          .arg(QString::number(plan.size.width), QString::number(plan.size.height)));
  FEstimateLabel->setText(QStringLiteral("見積もり中…"));
  FEstimateTimer->start();
}

void TExportDialog::StartEstimate() {
  // The worker's result is later compared against this number; any change made in the meantime
  // makes the two differ.
  const std::size_t generation = *FGeneration;
  const frames::GifPlan plan = PlanOf(Choice(), FRequest->canvasWidth, FRequest->canvasHeight);
  // QPointer becomes null once the dialog is destroyed, which the queued check relies on.
  QPointer<TExportDialog> dialog(this);
  // The request and the counter are shared, so the worker may outlive the dialog.
  QThreadPool::globalInstance()->start([dialog, request = FRequest, counter = FGeneration,
                                        generation, plan] {
    QString text;
    // Any std::exception from the estimate becomes the failure text, which is still shown and
    // still emits EstimateShown.
    try {
      const double bytes =
          frames::EstimateGifBytes(*request->samples, request->delaysCs, request->loopCount, plan);
      text = QStringLiteral("約 %1").arg(FileSizeText(bytes));
    } catch (const std::exception&) {
      text = QStringLiteral("見積もれません");
    }
    // Back on the window's thread, where the application object lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dialog, counter, generation, text] {
          // This runs on the application object's thread, the same one where Changed and the
          // destructor change the counter. A destroyed dialog or a newer generation drops the
          // result.
          if (dialog == nullptr || *counter != generation) return;
          dialog->FEstimateLabel->setText(text);
          emit dialog->EstimateShown();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace ui

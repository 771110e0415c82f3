// 小さく保存…: the export dialog on its own, and the window's command that asks it, then the
// usual file dialog, and saves the chosen way.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "frames/budget/fit_budget.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/pellimo_main.h"

namespace ui {

namespace {

// Frames of a photograph with a square moving over it, with what an estimate reads of them.
std::shared_ptr<TExportRequest> MovingRequest(std::int32_t width, std::int32_t height,
                                              std::size_t count) {
  auto request = std::make_shared<TExportRequest>();
  request->canvasWidth = width;
  request->canvasHeight = height;
  request->frameCount = count;
  request->delaysCs.assign(count, 10);
  request->loopCount = 0;
  const frames::Frame photo = test_support::PhotoLike(width, height, 3, 0);
  request->samples =
      std::make_shared<const frames::EstimateSamples>(count, width, height, [&](std::size_t i) {
        frames::Frame frame = photo;
        for (std::int32_t y = 0; y < height / 4; ++y) {
          for (std::int32_t x = 0; x < width / 4; ++x) {
            test_support::SetPixel(frame, x + static_cast<std::int32_t>(i) * 3, y,
                                   frames::ColourValue(250, 20, 20));
          }
        }
        return frame;
      });
  return request;
}

}  // namespace

class TExportDialogTest : public QObject {
  Q_OBJECT

 private:
  // Waits for the estimate that follows the last change; its bytes as shown.
  static QString WaitForEstimate(TExportDialog& dialog) {
    QSignalSpy shown(&dialog, &TExportDialog::EstimateShown);
    if (!dialog.FEstimateLabel->text().startsWith(QStringLiteral("見積もり中"))) {
      return dialog.FEstimateLabel->text();
    }
    if (!shown.wait(10000)) return QStringLiteral("(no estimate)");
    return dialog.FEstimateLabel->text();
  }

 private slots:
  // The estimate comes off the window's thread and follows every change: the pixel size at
  // once, the file size after it; smaller sizes and stronger compression estimate smaller.
  void theEstimateFollowsEveryChange() {
    const auto request = MovingRequest(160, 120, 12);
    QElapsedTimer clock;
    clock.start();
    TExportDialog dialog(nullptr, request);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("GIFの書き出し"));
    QCOMPARE(dialog.FPixelsLabel->text(), QStringLiteral("160 x 120 ピクセル"));
    const QString whole = WaitForEstimate(dialog);
    QVERIFY2(whole.startsWith(QStringLiteral("約 ")), qPrintable(whole));
    QVERIFY(clock.elapsed() < 5000);

    const frames::GifPlan plan = PlanOf(dialog.Choice(), 160, 120);
    const double expected = frames::EstimateGifBytes(*request->samples, request->delaysCs, 0, plan);
    QCOMPARE(whole, QStringLiteral("約 ") + FileSizeText(expected));

    dialog.FSizeBox->setCurrentIndex(2);  // 1/2
    QCOMPARE(dialog.FPixelsLabel->text(), QStringLiteral("80 x 60 ピクセル"));
    QCOMPARE(dialog.FEstimateLabel->text(), QStringLiteral("見積もり中…"));
    const QString half = WaitForEstimate(dialog);
    const double halfBytes = frames::EstimateGifBytes(*request->samples, request->delaysCs, 0,
                                                      PlanOf(dialog.Choice(), 160, 120));
    QCOMPARE(half, QStringLiteral("約 ") + FileSizeText(halfBytes));
    QVERIFY(halfBytes < expected);

    // A width of its own, typed: the height keeps the proportions.
    dialog.FSizeBox->setCurrentIndex(5);
    QVERIFY(dialog.FWidthBox->isEnabled());
    dialog.FWidthBox->setValue(100);
    QCOMPARE(dialog.FPixelsLabel->text(), QStringLiteral("100 x 75 ピクセル"));
    QVERIFY(WaitForEstimate(dialog).startsWith(QStringLiteral("約 ")));
  }

  // What each control asks for comes back as the choice; with a limit, the size and the
  // compression are left to the save and cannot be set.
  void theChoiceIsWhatTheControlsSay() {
    TExportDialog dialog(nullptr, MovingRequest(90, 60, 3));
    TExportChoice choice = dialog.Choice();
    QVERIFY(std::holds_alternative<frames::ScaleFactor>(choice.size));
    QCOMPARE(std::get<frames::ScaleFactor>(choice.size).factor, 1.0);
    QVERIFY(choice.optimize);
    QCOMPARE(choice.lossy, 0);
    QVERIFY(!choice.limitBytes);
    QVERIFY(!dialog.FWidthBox->isEnabled());
    QVERIFY(!dialog.FLevelBox->isEnabled());

    dialog.FSizeBox->setCurrentIndex(3);
    dialog.FOptimizeBox->setChecked(false);
    dialog.FCompressionBox->setCurrentIndex(1);
    choice = dialog.Choice();
    QCOMPARE(std::get<frames::ScaleFactor>(choice.size).factor, 1.0 / 3.0);
    QVERIFY(!choice.optimize);
    QCOMPARE(choice.lossy, kLightLossy);
    dialog.FCompressionBox->setCurrentIndex(2);
    QCOMPARE(dialog.Choice().lossy, kStrongLossy);
    dialog.FCompressionBox->setCurrentIndex(3);
    QVERIFY(dialog.FLevelBox->isEnabled());
    dialog.FLevelBox->setValue(37);
    QCOMPARE(dialog.Choice().lossy, 37);

    dialog.FLimitBox->setChecked(true);
    dialog.FLimitMegabytes->setValue(2.5);
    QCOMPARE(dialog.Choice().limitBytes, std::optional<std::size_t>(2'500'000));
    QVERIFY(!dialog.FSizeBox->isEnabled());
    QVERIFY(!dialog.FCompressionBox->isEnabled());
    QVERIFY(!dialog.FOptimizeBox->isEnabled());
    QCOMPARE(dialog.FEstimateLabel->text(),
             QStringLiteral("2.5 MB 以下（大きさと圧縮は収まるように選びます）"));
  }

  void fileSizesReadAsUploadLimitsAreStated() {
    QCOMPARE(FileSizeText(21'600'000), QStringLiteral("21.6 MB"));
    QCOMPARE(FileSizeText(999'999), QStringLiteral("1000 KB"));
    QCOMPARE(FileSizeText(1'500), QStringLiteral("2 KB"));
    QCOMPARE(FileSizeText(900), QStringLiteral("900 バイト"));
  }
};

class TSaveSmallTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<test_support::TempDir> FFolder;

  QString FilePath(const QString& name) const {
    return test_support::ToQString(FFolder->Path()) + u'/' + name;
  }

  // Three noisy 64 x 48 pictures, loaded.
  void LoadPictures() {
    QStringList files;
    std::mt19937 random(4);
    for (int n = 0; n < 3; ++n) {
      QImage image(64, 48, QImage::Format_RGB32);
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
          image.setPixel(x, y, qRgb(x * 4, y * 5, static_cast<int>(random() % 64) + n * 60));
        }
      }
      files << FilePath(QStringLiteral("p%1.png").arg(n));
      image.save(files.back());
    }
    Load(files);
  }

  void SaveSmall(const TExportChoice& choice, const QString& path) {
    FDialogs->ExportAnswers.push_back(choice);
    FDialogs->FileAnswers.push_back({path});
    QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  }

 private slots:
  void init() {
    FFolder = std::make_unique<test_support::TempDir>();
    QVERIFY(StartWindow());
  }

  void cleanup() {
    EndWindow();
    FFolder.reset();
  }

  // Ctrl+Shift+S asks the export dialog with the animation as it would be saved, then the
  // usual file dialog, and writes the chosen size, writer and compression; the status and the
  // information box name the size written.
  void ctrlShiftSSavesTheChosenWay() {
    LoadPictures();
    FForm->FDelayEdit->setText(QStringLiteral("30,40"));
    FForm->FLoopEdit->setText(QStringLiteral("2"));
    const QString path = FilePath(QStringLiteral("small.gif"));
    TExportChoice choice;
    choice.size = frames::ScaleFactor{0.5};
    choice.optimize = false;
    choice.lossy = 20;
    SaveSmall(choice, path);

    QCOMPARE(FDialogs->ExportRequests.size(), std::size_t{1});
    const TExportRequest& request = *FDialogs->ExportRequests[0];
    QCOMPARE(request.canvasWidth, 64);
    QCOMPARE(request.frameCount, std::size_t{3});
    QCOMPARE(request.delaysCs, (std::vector<std::int32_t>{30, 40, 40}));
    QCOMPARE(request.loopCount, std::optional<std::uint16_t>(1));
    QCOMPARE(request.samples->FrameCount(), std::size_t{3});
    QCOMPARE(request.samples->InARow().size(), std::size_t{3});
    QCOMPARE(FDialogs->FileDialogs.size(), std::size_t{2});  // the load's and the save's
    QVERIFY(FDialogs->FileDialogs[1].request.save);

    const test_support::DecodedGif gif = test_support::DecodeGifFile(path.toStdString());
    QCOMPARE(gif.width, 32);
    QCOMPARE(gif.height, 24);
    QCOMPARE(gif.images.size(), std::size_t{3});
    QCOMPARE(gif.images[1].delayCs, 40);
    QCOMPARE(gif.loopCount, 1);
    const qint64 bytes = QFileInfo(path).size();
    const QString written = QStringLiteral("32 x 24、%1（%2 バイト）")
                                .arg(FileSizeText(static_cast<double>(bytes)))
                                .arg(bytes);
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("GIFを保存しました: %1（%2）").arg(path, written));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QVERIFY(FDialogs->Messages[0].text.endsWith(written));
    QCOMPARE(FForm->FFrames.size(), std::size_t{3});
  }

  // With a limit the file is the one FitToBudget chooses, never over it.
  void aLimitWritesAFileThatFits() {
    LoadPictures();
    const QString plainPath = FilePath(QStringLiteral("plain.gif"));
    Save(plainPath);
    const qint64 plain = QFileInfo(plainPath).size();
    const QString path = FilePath(QStringLiteral("fits.gif"));
    TExportChoice choice;
    choice.limitBytes = static_cast<std::size_t>(plain / 3);
    SaveSmall(choice, path);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(QFileInfo(path).size() <= plain / 3);
    QCOMPARE(test_support::DecodeGifFile(path.toStdString()).images.size(), std::size_t{3});

    // One nothing fits: an error box with the smallest size, and no file.
    const QString none = FilePath(QStringLiteral("none.gif"));
    choice.limitBytes = 50;
    FDialogs->Messages.clear();
    SaveSmall(choice, none);
    QVERIFY(!QFileInfo::exists(none));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QVERIFY2(FDialogs->Messages[0].text.contains(
                 QStringLiteral("50 バイト以下の GIF にできません（いちばん小さくて ")),
             qPrintable(FDialogs->Messages[0].text));
  }

  // Cancelling the export dialog, the file dialog or the progress box changes nothing of the
  // frames or of a file at the path.
  void cancellingChangesNothing() {
    LoadPictures();
    const QString path = FilePath(QStringLiteral("old.gif"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("old content");
    }
    const TState before = StateOf(*FForm);
    QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FDialogs->ExportRequests.size(), std::size_t{1});
    QCOMPARE(FDialogs->FileDialogs.size(), std::size_t{1});  // the load's only
    QVERIFY(StateOf(*FForm) == before);

    FDialogs->ExportAnswers.push_back(TExportChoice{});
    QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(StateOf(*FForm) == before);

    FDialogs->CancelAfterSteps = 2;
    SaveSmall(TExportChoice{}, path);
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("保存を中止しました。ファイルは書き込まれていません。"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old content"));
    QCOMPARE(FForm->FFrames, before.frames);
  }

  void withoutFramesItAsksToLoadFirst() {
    QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(FDialogs->ExportRequests.empty());
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].text, QStringLiteral("先に画像を読み込んでください。"));
    QVERIFY(FForm->FSaveButton->toolTip().contains(QStringLiteral("Ctrl+Shift+S")));
  }
};

}  // namespace ui

using ui::TExportDialogTest;
using ui::TSaveSmallTest;
PELLIMO_UI_TEST(TExportDialogTest)
PELLIMO_UI_TEST(TSaveSmallTest)

#include "export_test.moc"

// The preview: the fit of a picture, drawing frames, and playing GIFs stepped by hand.

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <span>

#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "tests/support/gif_encode.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/test_registry.h"
#include "ui/preview.h"

namespace {

using test_support::Gif;
using test_support::GifControl;
using test_support::GifImage;
using test_support::kWindowColour;
using test_support::RgbColour;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
// White stands for the file's background colour (entry 0 of the global table below).
const QColor kFileBackground(255, 255, 255);
const std::vector<RgbColour> kTable{{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

std::unique_ptr<frames::GifPlayback> Playback(const Gif& gif) {
  // The system colour behind a GIF without a global table: yellow, to tell it apart.
  return std::make_unique<frames::GifPlayback>(frames::ReadGif(test_support::EncodeGif(gif)),
                                               frames::ColourValue(255, 255, 0));
}

// A screen with kTable as its global table; a loop count of -1 writes no looping extension.
Gif Screen(int width, int height, int loopCount, int backgroundIndex = 0) {
  Gif gif;
  gif.width = width;
  gif.height = height;
  gif.backgroundIndex = backgroundIndex;
  gif.globalTable = kTable;
  if (loopCount >= 0) gif.applications = {test_support::Looping(loopCount)};
  return gif;
}

// An image of one colour index with a control extension: disposal 1 (keep) unless told.
GifImage SolidFrame(int left, int top, int width, int height, std::uint8_t index, int delayCs,
                    int disposal = 1, int transparentIndex = -1) {
  return test_support::Solid(left, top, width, height, index,
                             GifControl{delayCs, disposal, transparentIndex});
}

// A preview at the layout's size, on screen, with a clock that stands still unless a test
// moves it.
struct TShownPreview {
  TShownPreview() {
    preview.resize(520, 366);
    preview.setPalette(QPalette(kWindowColour));
    preview.SetClock([this] { return now += step; });
    preview.show();
  }

  QImage Paint() { return preview.grab().toImage(); }
  QTimer* Timer() { return preview.findChild<QTimer*>(QStringLiteral("FFrameTimer")); }
  // The interval the next frame is scheduled with, or -1 when none is.
  int Scheduled() { return Timer()->isActive() ? Timer()->interval() : -1; }
  // What the timer does when its time has come.
  void Fire() {
    Timer()->stop();
    preview.ShowNextFrame();
  }

  ui::TPreview preview;
  std::int64_t now = 0;
  std::int64_t step = 0;
};

}  // namespace

class TPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void fitRect_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("sample, tall") << QSize(887, 928) << QSize(520, 366) << QRect(85, 0, 349, 366);
    QTest::newRow("4:3 limited by height")
        << QSize(640, 480) << QSize(520, 366) << QRect(16, 0, 488, 366);
    QTest::newRow("3:4") << QSize(300, 400) << QSize(520, 366) << QRect(123, 0, 274, 366);
    QTest::newRow("2:1 limited by width")
        << QSize(2, 1) << QSize(520, 366) << QRect(0, 53, 520, 260);
    QTest::newRow("square") << QSize(1, 1) << QSize(520, 366) << QRect(77, 0, 366, 366);
    QTest::newRow("square in a tall area")
        << QSize(5, 5) << QSize(100, 300) << QRect(0, 100, 100, 100);
    // 366 / (1000 / 1) truncates to 0: such a picture is not drawn at all.
    QTest::newRow("very wide") << QSize(1000, 1) << QSize(520, 366) << QRect(0, 183, 520, 0);
    QTest::newRow("very tall") << QSize(1, 1000) << QSize(520, 366) << QRect(260, 0, 0, 366);
    QTest::newRow("empty area") << QSize(10, 10) << QSize(0, 0) << QRect(0, 0, 0, 0);
    QTest::newRow("same proportions")
        << QSize(520, 366) << QSize(520, 366) << QRect(0, 0, 520, 366);
    QTest::newRow("double the proportions")
        << QSize(1040, 732) << QSize(520, 366) << QRect(0, 0, 520, 366);
  }

  void fitRect() {
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(ui::PreviewFitRect(picture.width(), picture.height(), area.width(), area.height()),
             expected);
  }

  void frameToImageDropsAlpha() {
    frames::Frame frame(2, 1);
    auto row = frame.Row(0);
    const std::uint8_t bytes[8] = {10, 20, 30, 255, 0, 0, 0, 0};  // B, G, R, A twice
    std::copy(std::begin(bytes), std::end(bytes), row.begin());
    const QImage image = ui::FrameToImage(frame);
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.pixelColor(0, 0), QColor(30, 20, 10));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 0, 0));

    // A pixel that is not opaque still shows its own colour, untouched by its alpha.
    row[3] = 7;
    QCOMPARE(ui::FrameToImage(frame).pixelColor(0, 0), QColor(30, 20, 10));
    // The image is a copy of its own.
    row[2] = 99;
    QCOMPARE(image.pixelColor(0, 0), QColor(30, 20, 10));
  }

  // The frame is stretched without smoothing: every pixel inside the drawn rectangle has one
  // of the frame's colours, and the rest of the area shows the window's colour.
  void drawsAFrameFittedAndUnsmoothed() {
    TShownPreview shown;
    shown.preview.ShowFrame(test_support::PatternFrame({"RB", "GY"}));
    const QImage image = shown.Paint();
    const QRect drawn(77, 0, 366, 366);
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) {
        const QColor colour = image.pixelColor(x, y);
        if (!drawn.contains(x, y)) {
          QCOMPARE(colour, kWindowColour);
        } else {
          QVERIFY2(colour == kRed || colour == kBlue || colour == kGreen || colour == kYellow,
                   qPrintable(QStringLiteral("%1, %2: %3").arg(x).arg(y).arg(colour.name())));
        }
      }
    }
    QCOMPARE(image.pixelColor(78, 1), kRed);
    QCOMPARE(image.pixelColor(441, 1), kBlue);
    QCOMPARE(image.pixelColor(78, 364), kGreen);
    QCOMPARE(image.pixelColor(441, 364), kYellow);
    QCOMPARE(image.pixelColor(76, 100), kWindowColour);
    QCOMPARE(image.pixelColor(443, 100), kWindowColour);

    shown.preview.Clear();
    QCOMPARE(shown.Paint().pixelColor(260, 183), kWindowColour);
  }

  // Frames play in file order; each stays d' x 12 ms (0 counts as 10, held within 3 .. 1000);
  // without a looping extension there is one pass, ending on the last frame.
  void playsInOrderWithTheTimingRule() {
    Gif gif = Screen(4, 4, -1);
    gif.images = {SolidFrame(0, 0, 4, 4, 1, 0), SolidFrame(0, 0, 4, 4, 2, 2),
                  SolidFrame(0, 0, 4, 4, 1, 5000), SolidFrame(0, 0, 4, 4, 3, 20)};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    QCOMPARE(shown.Scheduled(), -1);  // nothing is scheduled before the first paint

    const QPoint centre(260, 183);
    QCOMPARE(shown.Paint().pixelColor(centre), kRed);
    QCOMPARE(shown.Scheduled(), 120);
    // A coarse timer would let a 12 s frame end up to 600 ms early.
    QCOMPARE(shown.Timer()->timerType(), Qt::PreciseTimer);
    shown.Fire();
    QCOMPARE(shown.Paint().pixelColor(centre), kGreen);
    QCOMPARE(shown.Scheduled(), 36);
    shown.Fire();
    QCOMPARE(shown.Paint().pixelColor(centre), kRed);
    QCOMPARE(shown.Scheduled(), 12000);
    shown.Fire();
    QCOMPARE(shown.Paint().pixelColor(centre), kBlue);
    // The last frame of the last pass stays for good: nothing more is scheduled.
    QCOMPARE(shown.Scheduled(), -1);
    shown.Fire();
    QCOMPARE(shown.Paint().pixelColor(centre), kBlue);
    QVERIFY(shown.preview.HoldsGif());
  }

  // The time spent painting is taken from the frame's time, and at least 1 ms remains.
  void paintTimeCountsAgainstTheDelay_data() {
    QTest::addColumn<int>("paintMs");
    QTest::addColumn<int>("expected");
    QTest::newRow("quick paint") << 0 << 1200;
    QTest::newRow("slow paint") << 300 << 900;
    QTest::newRow("paint as long as the delay") << 1200 << 1;
    QTest::newRow("paint longer than the delay") << 5000 << 1;
  }

  void paintTimeCountsAgainstTheDelay() {
    QFETCH(int, paintMs);
    QFETCH(int, expected);
    Gif gif = Screen(2, 2, 0);
    gif.images = {SolidFrame(0, 0, 2, 2, 1, 100), SolidFrame(0, 0, 2, 2, 2, 100)};
    TShownPreview shown;
    shown.step = paintMs;  // each reading of the clock is paintMs later than the last
    shown.preview.PlayGif(Playback(gif));
    shown.Paint();
    QCOMPARE(shown.Scheduled(), expected);
  }

  // The next frame is scheduled only after the current one was painted: a hidden (or
  // minimised) preview stands on its frame and goes on once it is painted again.
  void nothingAdvancesWithoutPainting() {
    Gif gif = Screen(2, 2, 0);
    gif.images = {SolidFrame(0, 0, 2, 2, 1, 1), SolidFrame(0, 0, 2, 2, 2, 1),
                  SolidFrame(0, 0, 2, 2, 3, 1)};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    shown.Paint();
    QVERIFY(shown.Scheduled() > 0);
    shown.preview.hide();
    QTRY_VERIFY(!shown.Timer()->isActive());  // the timer fires once and moves to frame 2
    QTest::qWait(100);
    QCOMPARE(shown.Scheduled(), -1);
    QCOMPARE(shown.Paint().pixelColor(260, 183), kGreen);
    QCOMPARE(shown.Scheduled(), 36);
  }

  // With the real timer: the frames follow one another by themselves.
  void playsByItsTimer() {
    Gif gif = Screen(2, 2, 0);
    gif.images = {SolidFrame(0, 0, 2, 2, 1, 1), SolidFrame(0, 0, 2, 2, 2, 1)};
    ui::TPreview preview;
    preview.resize(50, 50);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    preview.PlayGif(Playback(gif));
    QTRY_COMPARE(preview.grab().toImage().pixelColor(25, 25), kGreen);
    QTRY_COMPARE(preview.grab().toImage().pixelColor(25, 25), kRed);
  }

  // Loop count 2: the sequence plays twice in all and stops on its last frame.
  void loopCountPlaysThatManyPasses() {
    Gif gif = Screen(2, 2, 2);
    gif.images = {SolidFrame(0, 0, 2, 2, 1, 10), SolidFrame(0, 0, 2, 2, 2, 10)};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    QList<QColor> seen;
    for (int i = 0; i < 6; ++i) {
      seen << shown.Paint().pixelColor(260, 183);
      shown.Fire();
    }
    QCOMPARE(seen, (QList<QColor>{kRed, kGreen, kRed, kGreen, kGreen, kGreen}));
    QCOMPARE(shown.Scheduled(), -1);
  }

  // Disposal 2 fills the previous frame's area with the file's background colour; 3 puts
  // back what lay under it; 1 leaves it. Transparent pixels leave what lies beneath.
  void disposalMethods() {
    Gif gif = Screen(4, 4, 0);
    auto transparentDot = SolidFrame(3, 3, 1, 1, 3, 10, 1, 3);  // draws nothing
    gif.images = {SolidFrame(0, 0, 4, 4, 1, 10, 1),             // red everywhere, kept
                  SolidFrame(0, 0, 2, 4, 2, 10, 3),             // green left half, then restored
                  SolidFrame(2, 0, 2, 4, 3, 10, 2),             // blue right half, then cleared
                  transparentDot};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    // The 4 x 4 screen fills 366 x 366 from x = 77; a screen pixel is 91.5 wide.
    const QPoint left(77 + 45, 183);
    const QPoint right(77 + 320, 183);
    auto both = [&] {
      const QImage image = shown.Paint();
      return QList<QColor>{image.pixelColor(left), image.pixelColor(right)};
    };
    QCOMPARE(both(), (QList<QColor>{kRed, kRed}));
    shown.Fire();
    QCOMPARE(both(), (QList<QColor>{kGreen, kRed}));
    shown.Fire();
    QCOMPARE(both(), (QList<QColor>{kRed, kBlue}));
    shown.Fire();
    QCOMPARE(both(), (QList<QColor>{kRed, kFileBackground}));
  }

  // A transparent area shows the file's background colour, never the window behind; the
  // wrap to frame 1 first clears the last frame's area.
  void transparencyShowsTheFileBackground() {
    Gif gif = Screen(2, 2, 0, 2);  // background index 2: green
    auto half = SolidFrame(0, 0, 2, 2, 1, 10, 1, 3);
    half.indices = {1, 3, 1, 3};  // left red, right transparent
    gif.images = {half, SolidFrame(0, 0, 2, 2, 3, 10, 1)};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    QImage image = shown.Paint();
    QCOMPARE(image.pixelColor(77 + 90, 183), kRed);
    QCOMPARE(image.pixelColor(77 + 270, 183), kGreen);
    shown.Fire();
    QCOMPARE(shown.Paint().pixelColor(77 + 270, 183), kBlue);
    shown.Fire();
    image = shown.Paint();
    QCOMPARE(image.pixelColor(77 + 90, 183), kRed);
    QCOMPARE(image.pixelColor(77 + 270, 183), kGreen);
  }

  void noGlobalTableComposesOverTheSystemColour() {
    Gif gif = Screen(2, 1, 0);
    gif.globalTable.clear();
    auto first = SolidFrame(0, 0, 2, 1, 1, 10, 1, 0);
    first.indices = {1, 0};
    first.localTable = kTable;
    auto second = SolidFrame(0, 0, 2, 1, 2, 10, 1);
    second.localTable = kTable;
    gif.images = {first, second};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    const QImage image = shown.Paint();
    QCOMPARE(image.pixelColor(130, 183), kRed);
    QCOMPARE(image.pixelColor(390, 183), kYellow);
  }

  // One frame: shown still; its transparent index shows its own table colour over the file's
  // background.
  void singleFrameIsStill() {
    Gif gif = Screen(2, 1, 0);
    auto only = SolidFrame(0, 0, 2, 1, 1, 10, 1, 3);
    only.indices = {1, 3};
    gif.images = {only};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    const QImage image = shown.Paint();
    QCOMPARE(image.pixelColor(130, 183), kRed);
    QCOMPARE(image.pixelColor(390, 183), kBlue);
    QCOMPARE(shown.Scheduled(), -1);
  }

  void replacingOrClearingStopsPlayback() {
    Gif gif = Screen(2, 2, 0);
    gif.images = {SolidFrame(0, 0, 2, 2, 1, 10), SolidFrame(0, 0, 2, 2, 2, 10)};
    TShownPreview shown;
    shown.preview.PlayGif(Playback(gif));
    shown.Paint();
    QVERIFY(shown.Timer()->isActive());
    shown.preview.ShowFrame(test_support::PatternFrame({"Y"}));
    QVERIFY(!shown.Timer()->isActive());
    QVERIFY(!shown.preview.HoldsGif());
    shown.preview.ShowNextFrame();  // a late timeout does nothing
    QCOMPARE(shown.Paint().pixelColor(260, 183), kYellow);

    shown.preview.PlayGif(Playback(gif));
    shown.Paint();
    QVERIFY(shown.Timer()->isActive());
    shown.preview.Clear();
    QVERIFY(!shown.Timer()->isActive());
    QVERIFY(!shown.preview.HoldsGif());
    QCOMPARE(shown.Paint().pixelColor(260, 183), kWindowColour);
  }

  void pressesAreReported() {
    ui::TPreview preview;
    preview.resize(100, 100);
    QSignalSpy spy(&preview, &ui::TPreview::MousePressed);
    QTest::mousePress(&preview, Qt::RightButton, Qt::ShiftModifier, QPoint(7, 9));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(spy.at(0).at(2).toPoint(), QPoint(7, 9));
  }

  // A drag is told as its press, its moves with the button held, and its release.
  void dragsAreReported() {
    ui::TPreview preview;
    preview.resize(100, 100);
    QSignalSpy moves(&preview, &ui::TPreview::MouseMoved);
    QSignalSpy releases(&preview, &ui::TPreview::MouseReleased);
    QTest::mousePress(&preview, Qt::LeftButton, {}, QPoint(7, 9));
    QTest::mouseMove(&preview, QPoint(30, 40));
    QTest::mouseRelease(&preview, Qt::LeftButton, {}, QPoint(50, 60));
    QCOMPARE(moves.count(), 1);
    QVERIFY(moves.at(0).at(0).value<Qt::MouseButtons>() & Qt::LeftButton);
    QCOMPARE(moves.at(0).at(1).toPoint(), QPoint(30, 40));
    QCOMPARE(releases.count(), 1);
    QCOMPARE(releases.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    QCOMPARE(releases.at(0).at(1).toPoint(), QPoint(50, 60));
  }

  // With alpha, a cleared pixel is transparent and an opaque one keeps its colour.
  void frameToImageWithAlphaKeepsCleared() {
    frames::Frame frame(2, 1);
    const std::uint8_t bytes[8] = {10, 20, 30, 255, 0, 0, 0, 0};
    std::copy(std::begin(bytes), std::end(bytes), frame.Row(0).begin());
    const QImage image = ui::FrameToImageWithAlpha(frame);
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0), QColor(30, 20, 10));
    QCOMPARE(qAlpha(image.pixel(1, 0)), 0);
    frame.Row(0)[2] = 99;
    QCOMPARE(image.pixelColor(0, 0), QColor(30, 20, 10));
  }

  // Pixels of a picture as the preview draws them: each from its start to the next one's.
  void rectOfPixels_data() {
    QTest::addColumn<QRect>("fit");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("enlarged 4 x 3")
        << QRect(16, 0, 488, 366) << QSize(4, 3) << QRect(1, 1, 2, 2) << QRect(138, 122, 244, 244);
    QTest::newRow("the whole picture")
        << QRect(16, 0, 488, 366) << QSize(4, 3) << QRect(0, 0, 4, 3) << QRect(16, 0, 488, 366);
    QTest::newRow("reduced 640 x 480, last pixel")
        << QRect(16, 0, 488, 366) << QSize(640, 480) << QRect(639, 479, 1, 1)
        << QRect(503, 365, 1, 1);
    // Smaller than a preview pixel: here no height of its own.
    QTest::newRow("reduced, a pixel between")
        << QRect(16, 0, 488, 366) << QSize(640, 480) << QRect(1, 0, 1, 1) << QRect(16, 0, 1, 0);
    QTest::newRow("a side of 65535") << QRect(0, 100, 5000, 7) << QSize(65535, 100)
                                     << QRect(65534, 99, 1, 1) << QRect(4999, 106, 1, 1);
  }

  void rectOfPixels() {
    QFETCH(QRect, fit);
    QFETCH(QSize, picture);
    QFETCH(QRect, pixels);
    QFETCH(QRect, expected);
    QCOMPARE(ui::PreviewRectOfPixels(fit, picture.width(), picture.height(), pixels), expected);
  }
};

PELLIMO_UI_TEST(TPreviewTest)

#include "preview_test.moc"

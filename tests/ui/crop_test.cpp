// Cropping every frame from the window (切り抜き…: a drag on the preview, Return, Esc, undo and
// redo) and showing cleared pixels on a checkerboard. The frames come from a fake decoder:
// 4 x 3 pictures whose every pixel has a colour of its own, told by the file name and place.

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "frames/edit/crop.h"
#include "frames/frame.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/fake_pictures.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/controls.h"
#include "ui/export_dialog.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"
#include "ui/test_play.h"

namespace ui {

namespace {

constexpr std::int32_t kCanvasWidth = 4;
constexpr std::int32_t kCanvasHeight = 3;

// Red from the file's letter ("a.png" 40, "b.png" 80, ...), green from the column, blue from
// the row: a pixel taken from the wrong place or frame shows another colour.
std::uint32_t FakeColour(char letter, std::int32_t x, std::int32_t y) {
  return frames::ColourValue(static_cast<std::uint8_t>((letter - 'a' + 1) * 40),
                             static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 100));
}

// Every frame cut to `rect` as CropFrame cuts it.
frames::FrameList Cropped(const frames::FrameList& frames, const frames::PixelRect& rect) {
  frames::FrameList cropped;
  for (const frames::Frame& frame : frames) cropped.push_back(frames::CropFrame(frame, rect));
  return cropped;
}

}  // namespace

class TCropTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  const QString kStartStatus = QStringLiteral(
      "切り抜く範囲をプレビュー上でドラッグしてください。Enter ですべてのフレームを切り抜き、Esc "
      "で中止します。");
  const QString kCancelledStatus =
      QStringLiteral("切り抜きを中止しました。フレームはそのままです。");

  void LoadFrames(const QString& letters) {
    QStringList files;
    for (const QChar letter : letters) files << QStringLiteral("/nowhere/%1.png").arg(letter);
    Load(files);
  }

  // The middle of pixel (x, y) of a 4 x 3 frame in the 520 x 366 preview: 122 preview pixels
  // each, from x = 16.
  static QPoint PointOfPixel(int x, int y) { return {16 + 122 * x + 61, 122 * y + 61}; }

  void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : FForm.get();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  // A drag with the left button from `from` to `to` through the point between, as a hand moves.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(FForm->FPreview, Qt::LeftButton, {}, from);
    QTest::mouseMove(FForm->FPreview, (from + to) / 2);
    QTest::mouseMove(FForm->FPreview, to);
    QTest::mouseRelease(FForm->FPreview, Qt::LeftButton, {}, to);
  }

  // Chooses the line `text` of a context menu that `open` shows, as the user does.
  void ChooseInMenu(const QString& text, const std::function<void()>& open) {
    ChooseInNextMenu(text);
    open();
    // The offscreen platform leaves no window active once a popup has closed.
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
  }

  void ChooseInPreviewMenu(const QString& text) {
    ChooseInMenu(text, [this] { FForm->PreviewMenu(QPoint(5, 5)); });
  }

  // The lines of a context menu that `open` shows, as "text|enabled", closing it.
  QStringList MenuLines(const std::function<void()>& open) {
    QStringList lines;
    QTimer::singleShot(0, [&lines] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        lines << QStringLiteral("%1|%2").arg(
            action->text(), action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
      }
      menu->close();
    });
    open();
    FForm->activateWindow();
    if (!QTest::qWaitForWindowActive(FForm.get())) lines << QStringLiteral("(window not active)");
    return lines;
  }

  // Whether the checkerboard line of the preview's menu is checked.
  bool CheckerboardChecked() {
    bool checked = false;
    QTimer::singleShot(0, [&checked] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("透明部分を市松模様で表示")) {
          checked = action->isCheckable() && action->isChecked();
        }
      }
      menu->close();
    });
    FForm->PreviewMenu(QPoint(5, 5));
    FForm->activateWindow();
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(FForm.get());
    return checked;
  }

  // The colours the preview shows over the 122 x 122 square of frame pixel (x, y).
  QSet<QRgb> ShownColours(int x, int y) {
    const QImage shown = FForm->FPreview->grab().toImage();
    QSet<QRgb> colours;
    const QPoint centre = PointOfPixel(x, y);
    for (int dy = -60; dy < 60; dy += 3) {
      for (int dx = -60; dx < 60; dx += 3) colours.insert(shown.pixel(centre + QPoint(dx, dy)));
    }
    return colours;
  }

  std::unique_ptr<TFakePictures> FPictures;
  std::unique_ptr<test_support::TempDir> FFolder;

 private slots:
  void init() {
    FPictures = std::make_unique<TFakePictures>(
        kCanvasWidth, kCanvasHeight,
        [](const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
          frames::Frame frame(width, height);
          const char letter = path.filename().string()[0];
          for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
              test_support::SetPixel(frame, x, y, FakeColour(letter, x, y));
            }
          }
          return frame;
        });
    FFolder = std::make_unique<test_support::TempDir>();
    QVERIFY(StartWindow());
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
  }

  void cleanup() {
    EndWindow();
    FFolder.reset();
    FPictures.reset();
  }

  // Ctrl+Shift+X enters the mode on the frame in view; a drag draws the rectangle (presses
  // clear nothing meanwhile, and edits wait); Return cuts every frame to it. Undo puts every
  // frame back whole, redo cuts them again, and a clear made after the crop is taken back
  // first.
  void aDragAndReturnCropEveryFrame() {
    LoadFrames(QStringLiteral("abc"));
    ClickLine(*FForm, 1);
    const frames::FrameList whole = FForm->FFrames;
    Key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);
    QCOMPARE(FForm->FStatus->text(), kStartStatus);

    // From pixel (3, 2) back to (1, 1): a press and moves, none of them a clear.
    Drag(PointOfPixel(3, 2), PointOfPixel(1, 1));
    const frames::PixelRect rect{1, 1, 3, 2};
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>(rect));
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>(QRect(1, 1, 3, 2)));
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("切り抜く範囲: 左上 1, 1、3 x 2。Enter ですべてのフレームを切り抜き、"
                            "Esc で中止します。"));
    QCOMPARE(FForm->FFrames, whole);
    // Dimmed outside the rectangle, as it is inside.
    const QImage shown = FForm->FPreview->grab().toImage();
    QVERIFY(shown.pixelColor(PointOfPixel(0, 0)) != test_support::FrameColour(whole[1], 0, 0));
    QCOMPARE(shown.pixelColor(PointOfPixel(2, 1)), test_support::FrameColour(whole[1], 2, 1));
    // Edits wait while the rectangle is drawn.
    FForm->FFrameList->setFocus();
    Key(Qt::Key_Delete);
    QCOMPARE(FForm->FFrames.size(), std::size_t{3});
    // Another frame may be looked at; the rectangle stays.
    ClickLine(*FForm, 2);
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>(QRect(1, 1, 3, 2)));

    FForm->FDelayEdit->setFocus();  // Return crops wherever the focus is
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames, Cropped(whole, rect));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QCOMPARE(FForm->FFrameList->count(), 3);
    QCOMPARE(FForm->SelectedLine(), std::optional<std::size_t>(2));
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>());
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("すべてのフレームを 3 x 2 に切り抜きました。"));
    // The history holds the whole frames, and says so.
    QVERIFY(FForm->FHistory.ByteSize() >= 3 * whole[0].Bytes().size());
    // The cut frame fills the preview: 3 x 2 in 520 x 366 is 520 x 346 from y = 10.
    QCOMPARE(FForm->FPreview->grab().toImage().pixelColor(5, 15),
             test_support::FrameColour(whole[2], 1, 1));
    // Back in Frames mode, Return is the edit's own again and crops nothing.
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames, Cropped(whole, rect));

    // A press on the cut frame clears it; undo takes back the clear, then the crop.
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, QPoint(5, 15));
    QVERIFY(test_support::IsCleared(FForm->FFrames[2], 0, 0));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FForm->FFrames, Cropped(whole, rect));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FForm->FFrames, whole);
    QCOMPARE(FForm->SelectedLine(), std::optional<std::size_t>(2));
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("切り抜きを元に戻しました（キャンバス 4 x 3）。"));
    QCOMPARE(FForm->FPreview->grab().toImage().pixelColor(PointOfPixel(3, 2)),
             test_support::FrameColour(whole[2], 3, 2));
    Key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(FForm->FFrames, Cropped(whole, rect));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("すべてのフレームを 3 x 2 に切り抜きました。"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FForm->FFrames, whole);
    QVERIFY(!FForm->FHistory.CanUndo());
    QVERIFY(FDialogs->Messages.empty());
  }

  // A drag that leaves the picture ends at its edge; a drag from the pale margin past the
  // far corner takes the whole canvas, which crops nothing and makes no step.
  void aDragIsHeldToTheCanvas() {
    LoadFrames(QStringLiteral("ab"));
    const frames::FrameList whole = FForm->FFrames;
    ChooseInPreviewMenu(QStringLiteral("切り抜き…"));
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);
    Drag(PointOfPixel(2, 1), QPoint(519, 0));
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>(frames::PixelRect{2, 0, 2, 2}));
    Drag(QPoint(3, 3), QPoint(519, 365));
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>(frames::PixelRect{0, 0, 4, 3}));
    const QString before = FForm->FStatus->text();
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames, whole);
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QVERIFY(!FForm->FHistory.CanUndo());
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("範囲がキャンバス全体なので、フレームはそのままです。"));
    QVERIFY(FForm->FStatus->text() != before);
  }

  // Esc leaves without a change, also halfway through a drag; Return before any drag asks
  // for one and stays; the right button draws nothing.
  void escAndReturnWithoutARectangle() {
    LoadFrames(QStringLiteral("ab"));
    const TState loaded = StateOf(*FForm);
    Key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral(
                 "先に切り抜く範囲をプレビュー上でドラッグしてください（Esc で中止します）。"));
    // Should the press open the menu, it is closed again.
    QTimer::singleShot(0, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mouseClick(FForm->FPreview, Qt::RightButton, {}, PointOfPixel(1, 1));
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>());

    QTest::mousePress(FForm->FPreview, Qt::LeftButton, {}, PointOfPixel(0, 0));
    QTest::mouseMove(FForm->FPreview, PointOfPixel(2, 2));
    Key(Qt::Key_Escape);
    QTest::mouseRelease(FForm->FPreview, Qt::LeftButton, {}, PointOfPixel(3, 2));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QCOMPARE(FForm->FStatus->text(), kCancelledStatus);
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>());
    TState left = StateOf(*FForm);
    left.status = loaded.status;
    QVERIFY2(left == loaded, qPrintable(Describe(left)));
    QVERIFY(!FForm->FHistory.CanUndo());
  }

  // Whatever puts other frames in place, or plays a GIF, ends the mode and its rectangle;
  // 切り抜き… is offered only where it can act.
  void theModeEndsWhenTheFramesAreReplaced() {
    LoadFrames(QStringLiteral("ab"));
    FForm->CropClick();
    Drag(PointOfPixel(0, 0), PointOfPixel(1, 1));
    LoadFrames(QStringLiteral("cd"));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>());
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>());
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(2, 4, 3));
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames.front().Width(), 4);

    // The test play starts from the mode too, and ends in Frames mode.
    FForm->CropClick();
    Drag(PointOfPixel(0, 0), PointOfPixel(1, 1));
    Key(Qt::Key_F5);
    QCOMPARE(FForm->FMode, TPreviewMode::TestPlay);
    QCOMPARE(FForm->FCropRect, std::optional<frames::PixelRect>());
    Key(Qt::Key_Escape);
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);

    FForm->CropClick();
    Drag(PointOfPixel(0, 0), PointOfPixel(1, 1));
    FForm->PlayEmbeddedGif();
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    QCOMPARE(FForm->FPreview->CropRect(), std::optional<QRect>());
    FForm->CropClick();
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);

    FForm->ClearFrames();
    FForm->CropClick();
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
  }

  // While the rectangle is drawn the menus offer nothing that edits the frames, and the keys
  // of the edits wait; once the mode is left they act again.
  void editsWaitInTheMode() {
    LoadFrames(QStringLiteral("abc"));
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, PointOfPixel(0, 0));
    const frames::FrameList cleared = FForm->FFrames;
    const auto previewMenu = [this] {
      return MenuLines([this] { FForm->PreviewMenu(QPoint(5, 5)); });
    };
    const auto listMenu = [this] {
      return MenuLines([this] { FForm->FrameListMenu(QPoint(5, 5)); });
    };
    QVERIFY(previewMenu().contains(QStringLiteral("元に戻す|on")));
    QVERIFY(previewMenu().contains(QStringLiteral("切り抜き…|on")));
    QVERIFY(listMenu().contains(QStringLiteral("切り抜き…|on")));

    FForm->CropClick();
    for (const QString& line : previewMenu() + listMenu()) {
      // What shows or saves the frames, the choices for the next loads, which edit none, and
      // what brings frames in, which leaves the mode first as a load does.
      const bool stillOn = line.startsWith(QStringLiteral("テスト再生")) ||
                           line.startsWith(QStringLiteral("GIFを読み込んで編集…")) ||
                           line.startsWith(QStringLiteral("画像を追加…")) ||
                           line.startsWith(QStringLiteral("小さく保存…")) ||
                           line.startsWith(QStringLiteral("透明部分を市松模様で表示")) ||
                           line.startsWith(QStringLiteral("黒い余白を付けて収める")) ||
                           line.startsWith(QStringLiteral("透明な余白を付けて収める")) ||
                           line.startsWith(QStringLiteral("はみ出しを切ってキャンバスを覆う")) ||
                           line.startsWith(QStringLiteral("入力の透明部分を保つ"));
      QVERIFY2(line.endsWith(stillOn ? QStringLiteral("|on") : QStringLiteral("|off")),
               qPrintable(line));
    }
    Key(Qt::Key_Z, Qt::ControlModifier);
    FForm->FFrameList->setFocus();
    Key(Qt::Key_Down, Qt::ControlModifier);
    Key(Qt::Key_Delete);
    QCOMPARE(FForm->FFrames, cleared);
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);

    Key(Qt::Key_Escape);
    Key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(FForm->FFrames != cleared);
  }

  // Cut frames that memory cannot hold beside the whole ones are refused before the first is
  // cut, with the sizes named; the frames and the mode stay, so a smaller rectangle still can.
  void aCropRefusesWhatMemoryCannotHold() {
    LoadFrames(QStringLiteral("abcd"));
    const frames::FrameList whole = FForm->FFrames;
    FForm->CropClick();
    Drag(PointOfPixel(0, 0), PointOfPixel(2, 1));  // 3 x 2: 24 bytes a frame
    FPictures->Available = 4 * 24 - 1;
    Key(Qt::Key_Return);
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QVERIFY2(FDialogs->Messages[0].text.startsWith(QStringLiteral(
                 "切り抜いたフレーム 4 枚（3 x 2）を元のフレームと一緒に保つには約 1 MB のメモリが"
                 "必要ですが、使用できるのは約 0 MB です。フレームはそのままです。")),
             qPrintable(FDialogs->Messages[0].text));
    QCOMPARE(FForm->FFrames, whole);
    QCOMPARE(FForm->FMode, TPreviewMode::Crop);
    QVERIFY(!FForm->FHistory.CanUndo());
    FPictures->Available = 4 * 24;
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames, Cropped(whole, {0, 0, 3, 2}));
  }

  // The save, 小さく保存… and the test play write the cut frames, pixel for pixel.
  void theCutFramesAreWhatIsWrittenAndPlayed() {
    LoadFrames(QStringLiteral("ab"));
    FForm->FDelayEdit->setText(QStringLiteral("7"));
    const frames::PixelRect rect{1, 0, 2, 3};
    const frames::FrameList cut = Cropped(FForm->FFrames, rect);
    FForm->CropClick();
    Drag(PointOfPixel(1, 0), PointOfPixel(2, 2));
    Key(Qt::Key_Return);
    QCOMPARE(FForm->FFrames, cut);

    const auto checkFile = [&cut](const test_support::DecodedGif& gif) {
      QCOMPARE(gif.width, 2);
      QCOMPARE(gif.height, 3);
      const std::vector<frames::Frame> shown = test_support::ComposeFrames(gif);
      QCOMPARE(shown.size(), cut.size());
      for (std::size_t i = 0; i < cut.size(); ++i) QCOMPARE(shown[i], cut[i]);
    };
    const QString path = test_support::ToQString(FFolder->Path() / "cut.gif");
    Save(path);
    checkFile(test_support::DecodeGifFile(test_support::ToPath(path)));
    if (QTest::currentTestFailed()) return;

    const QString small = test_support::ToQString(FFolder->Path() / "small.gif");
    TExportChoice choice;
    choice.optimize = false;
    FDialogs->ExportAnswers.push_back(choice);
    FDialogs->FileAnswers.push_back({small});
    QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FDialogs->ExportRequests.size(), std::size_t{1});
    QCOMPARE(FDialogs->ExportRequests[0]->canvasWidth, 2);
    QCOMPARE(FDialogs->ExportRequests[0]->canvasHeight, 3);
    checkFile(test_support::DecodeGifFile(test_support::ToPath(small)));
    if (QTest::currentTestFailed()) return;

    Key(Qt::Key_F5);
    QVERIFY(FForm->FTestPlayEncode);
    QTRY_VERIFY(FForm->FTestPlayEncode->Bytes()->Complete());
    std::vector<std::byte> played(FForm->FTestPlayEncode->Bytes()->Size());
    QCOMPARE(FForm->FTestPlayEncode->Bytes()->Read(0, played), played.size());
    checkFile(test_support::DecodeGif(played));
  }

  // Cleared pixels show black until the preview's menu asks for the checkerboard, which then
  // holds for every frame shown, until it is unchecked; opaque pixels look the same either way.
  void clearedPixelsOnACheckerboard() {
    LoadFrames(QStringLiteral("ab"));
    test_support::ClearPixel(FForm->FFrames[0], 0, 0);
    test_support::ClearPixel(FForm->FFrames[1], 3, 2);
    FForm->ShowSelectedFrame();
    const QRgb black = qRgb(0, 0, 0);
    const QRgb light = qRgb(204, 204, 204);
    const QRgb dark = qRgb(153, 153, 153);
    const QRgb opaque = test_support::FrameColour(FForm->FFrames[0], 1, 0).rgb();
    QCOMPARE(ShownColours(0, 0), QSet<QRgb>{black});
    QVERIFY(!CheckerboardChecked());

    ChooseInPreviewMenu(QStringLiteral("透明部分を市松模様で表示"));
    QVERIFY(FForm->FPreview->Checkerboard());
    QCOMPARE(ShownColours(0, 0), (QSet<QRgb>{light, dark}));
    QCOMPARE(ShownColours(1, 0), QSet<QRgb>{opaque});
    QVERIFY(CheckerboardChecked());
    ClickLine(*FForm, 1);
    QCOMPARE(ShownColours(3, 2), (QSet<QRgb>{light, dark}));
    QCOMPARE(ShownColours(0, 0),
             QSet<QRgb>{test_support::FrameColour(FForm->FFrames[1], 0, 0).rgb()});
    // The frames themselves are as they were: the choice changes only the view.
    QVERIFY(test_support::IsCleared(FForm->FFrames[1], 3, 2));
    QVERIFY(!FForm->FHistory.CanUndo());

    ChooseInPreviewMenu(QStringLiteral("透明部分を市松模様で表示"));
    QVERIFY(!FForm->FPreview->Checkerboard());
    QCOMPARE(ShownColours(3, 2), QSet<QRgb>{black});
  }
};

}  // namespace ui

using ui::TCropTest;
PELLIMO_UI_TEST(TCropTest)

#include "crop_test.moc"

// The choices of the list's context menu for the next loads of the run: how pictures of
// another size arrive on the canvas, and whether their own transparency is kept; end to end
// from the menu through a load to the saved file.

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "frames/load/canvas.h"
#include "tests/support/anti_aliased.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/pictures.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"

namespace ui {

class TLoadChoicesTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  const QString kPad = QStringLiteral("黒い余白を付けて収める");
  const QString kTransparent = QStringLiteral("透明な余白を付けて収める");
  const QString kFill = QStringLiteral("はみ出しを切ってキャンバスを覆う");
  const QString kKeepAlpha = QStringLiteral("入力の透明部分を保つ");

  // Opens the list's menu and chooses the line `text` (none: closes it); returns the lines of
  // these choices as "text|checked".
  QStringList ListMenu(const QString& text = {}) {
    QStringList lines;
    QTimer::singleShot(0, [&lines, text, this] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (!action->isCheckable()) continue;
        lines << action->text() +
                     (action->isChecked() ? QStringLiteral("|on") : QStringLiteral("|off"));
        if (action->text() == text) chosen = action;
      }
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    FForm->FrameListMenu(QPoint(5, 5));
    return lines;
  }

  QString PictureFile(const char* name, const test_support::PngSpec& spec) {
    const auto path = *FFolder / name;
    test_support::WriteFile(path, test_support::EncodePng(spec));
    return test_support::ToQString(path);
  }

  // An opaque RGB PNG of one colour.
  QString PlainFile(const char* name, int width, int height, std::uint8_t red) {
    test_support::PngSpec spec;
    spec.width = static_cast<std::uint32_t>(width);
    spec.height = static_cast<std::uint32_t>(height);
    spec.colourType = 2;  // PNG_COLOR_TYPE_RGB
    for (int i = 0; i < width * height; ++i) spec.samples.insert(spec.samples.end(), {red, 0, 0});
    return PictureFile(name, spec);
  }

  std::unique_ptr<test_support::TempDir> FFolder;

 private slots:
  void init() {
    FFolder = std::make_unique<test_support::TempDir>();
    QVERIFY(StartWindow());
  }

  void cleanup() {
    EndWindow();
    FFolder.reset();
  }

  // 入力の透明部分を保つ, on for the next loads: a PNG with a transparent background and an
  // anti-aliased black outline is saved with exactly its pixels of alpha below 128
  // transparent and the rest opaque black. Off again, the next load is opaque as by default.
  void keptTransparencyIsSavedAsItCame() {
    const test_support::PngSpec spec = test_support::ShapeOverTransparency(
        48, 40, test_support::Ring(24, 20, 15, 12.5), frames::ColourValue(0, 0, 0));
    const QString outline = PictureFile("outline.png", spec);
    QCOMPARE(ListMenu(kKeepAlpha).back(), kKeepAlpha + QStringLiteral("|off"));
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("次の読み込みから、画像の透明部分を透明のまま読み込みます。"));
    Load({outline});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 48, 40));
    QCOMPARE(ListMenu().back(), kKeepAlpha + QStringLiteral("|on"));  // kept for the next loads
    const QString saved = test_support::ToQString(*FFolder / "kept.gif");
    Save(saved);
    const test_support::DecodedGif gif = test_support::DecodeGifFile(test_support::ToPath(saved));
    QCOMPARE(gif.images.size(), std::size_t{1});
    int transparent = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 48; ++x) {
        const std::uint16_t alpha = spec.samples[static_cast<std::size_t>((y * 48 + x) * 4 + 3)];
        const std::uint32_t pixel = gif.Argb(gif.images[0], x, y);
        QVERIFY2(pixel == (alpha < 128 ? 0u : 0xFF000000u),
                 qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        if (alpha < 128) ++transparent;
      }
    }
    QVERIFY(transparent > 100);

    ListMenu(kKeepAlpha);
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("次の読み込みから、画像の透明部分を黒にして読み込みます。"));
    Load({outline});
    QVERIFY(test_support::AllOpaque(FForm->FFrames[0]));
    QVERIFY(FDialogs->Messages.size() == 1);  // the box after the save
  }

  // The fitting of the next loads: the choice is one of three, pad at first; a picture of
  // another shape gets a cleared border, or covers the canvas, or (pad) black bands. The
  // frames already loaded stay as they are.
  void fittingOfTheNextLoads() {
    const QString first = PlainFile("a.png", 40, 30, 10);
    const QString narrow = PlainFile("b.png", 20, 30, 200);
    QCOMPARE(ListMenu(),
             (QStringList{kPad + QStringLiteral("|on"), kTransparent + QStringLiteral("|off"),
                          kFill + QStringLiteral("|off"), kKeepAlpha + QStringLiteral("|off")}));
    struct Case {
      QString choice;
      bool bandCleared;
      std::uint32_t band;  // colour value at (2, 15) of the narrow picture's frame
    };
    const Case cases[] = {
        {kTransparent, true, 0},
        {kFill, false, frames::ColourValue(200, 0, 0)},
        {kPad, false, frames::ColourValue(0, 0, 0)},
    };
    for (const Case& c : cases) {
      const frames::FrameList before = FForm->FFrames;
      ListMenu(c.choice);
      QCOMPARE(FForm->FFrames, before);
      QVERIFY(ListMenu().contains(c.choice + QStringLiteral("|on")));
      Load({first, narrow});
      QCOMPARE(FForm->FFrames.size(), std::size_t{2});
      const frames::Frame& frame = FForm->FFrames[1];
      QCOMPARE(test_support::IsCleared(frame, 2, 15), c.bandCleared);
      if (!c.bandCleared) QCOMPARE(frame.Pixel(2, 15), c.band);
      QCOMPARE(frame.Pixel(20, 15), frames::ColourValue(200, 0, 0));
      QVERIFY(test_support::AllOpaque(FForm->FFrames[0]));
    }
    QVERIFY(FDialogs->Messages.empty());
  }
};

}  // namespace ui

using ui::TLoadChoicesTest;
PELLIMO_UI_TEST(TLoadChoicesTest)

#include "load_choices_test.moc"

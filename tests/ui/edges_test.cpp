// Clearing every frame at one point, from Ctrl+press and from the preview's context menu, and
// cleaning the edges of cleared areas, with their undo and redo.

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frames/edit/clean_edges.h"
#include "frames/edit/clear_record.h"
#include "tests/support/anti_aliased.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "ui/controls.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

class TEdgesTest : public QObject {
  Q_OBJECT

 private:
  using TPreviewMode = TMainForm::TPreviewMode;

  // Frames mode with three 4 x 3 frames, line 0 selected and shown; shown and active, since
  // the window's keys work only in the active window.
  static std::unique_ptr<TMainForm> FormWithFrames(
      const std::vector<std::vector<std::string>>& pictures) {
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
    form->ClearFrames();
    int n = 0;
    for (const auto& rows : pictures) {
      form->FFrames.push_back(test_support::PatternFrame(rows));
      form->FFrameList->addItem(QStringLiteral("%1.png").arg(n++));
    }
    QListWidget* list = form->FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    list->setFocus();
    return form;
  }

  static std::unique_ptr<TMainForm> ThreeFrames() {
    return FormWithFrames(
        {{"WWKK", "WWKK", "WWKK"}, {"GGGG", "GKGG", "GGGG"}, {"WBBB", "BBBB", "BBBB"}});
  }

  // In the 520 x 366 preview each pixel of a 4 x 3 frame is 122 x 122, from x = 16.
  static QPoint PointOfPixel(int x, int y) { return {16 + 122 * x + 61, 122 * y + 61}; }

  static void Press(TMainForm& form, int x, int y, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(form.FPreview, Qt::LeftButton, modifiers, PointOfPixel(x, y));
  }

  static void Key(TMainForm& form, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  static int Selected(TMainForm& form) {
    const auto line = form.SelectedLine();
    return line ? static_cast<int>(*line) : -1;
  }

  // The frame drawn as letters: '.' cleared, 'o' any opaque pixel.
  static std::vector<std::string> Cleared(const frames::Frame& frame) {
    std::vector<std::string> rows;
    for (int y = 0; y < frame.Height(); ++y) {
      std::string row;
      for (int x = 0; x < frame.Width(); ++x) {
        row += test_support::IsCleared(frame, x, y) ? '.' : 'o';
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Opens the preview's menu at `position`, then chooses the line that starts with `text`
  // (or closes the menu, when `text` is empty); returns every line as "text|enabled".
  static QStringList PreviewMenu(TMainForm& form, QPoint position, const QString& text = {}) {
    QStringList lines;
    QTimer::singleShot(0, [&lines, text] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        lines << action->text() +
                     (action->isEnabled() ? QStringLiteral("|on") : QStringLiteral("|off"));
        if (!text.isEmpty() && action->text().startsWith(text)) chosen = action;
      }
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    form.PreviewMenu(position);
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) lines << QStringLiteral("(window not active)");
    return lines;
  }

 private slots:
  // Ctrl+press clears, in every frame, the area around the same pixel, each frame from its
  // own colour there; one undo takes back all of it and selects the pressed line again; redo
  // does it again.
  void ctrlPressClearsEveryFrame() {
    uitest::TRecordingDialogs dialogs;
    auto form = ThreeFrames();
    QVERIFY(form);
    const frames::FrameList original = form->FFrames;
    Press(*form, 1, 1, Qt::ControlModifier);
    using Rows = std::vector<std::string>;
    QCOMPARE(Cleared(form->FFrames[0]), (Rows{"..oo", "..oo", "..oo"}));
    QCOMPARE(Cleared(form->FFrames[1]), (Rows{"oooo", "o.oo", "oooo"}));
    QCOMPARE(Cleared(form->FFrames[2]), (Rows{"o...", "....", "...."}));
    QCOMPARE(form->FStatus->text(), QStringLiteral("全フレームの背景色を透明にしました。"));
    QCOMPARE(Selected(*form), 0);
    const frames::FrameList cleared = form->FFrames;

    QListWidget* list = form->FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames, original);
    QCOMPARE(Selected(*form), 0);
    QCOMPARE(form->FStatus->text(), QStringLiteral("全フレームの透明化を元に戻しました。"));
    QVERIFY(!form->FHistory.CanUndo());
    Key(*form, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(form->FFrames, cleared);
    QCOMPARE(form->FStatus->text(), QStringLiteral("全フレームの透明化をやり直しました。"));
    // The preview shows the pressed frame with its cleared half black.
    QCOMPARE(form->FPreview->grab().toImage().pixelColor(PointOfPixel(0, 0)), QColor(Qt::black));
    QVERIFY(dialogs.Messages.empty());
  }

  // A frame already transparent at the point is left as it is (a clear from a cleared pixel
  // would start from black and spread into the dark half); undo takes back only the frames the
  // step changed. Where every frame is transparent there, nothing changes but the status.
  void framesTransparentAtThePointAreLeftAlone() {
    auto form = ThreeFrames();
    QVERIFY(form);
    Press(*form, 0, 0);  // the white half of frame 0, a step of its own
    const frames::Frame halfCleared = form->FFrames[0];
    Press(*form, 0, 0, Qt::ControlModifier);
    QCOMPARE(form->FFrames[0], halfCleared);
    QVERIFY(test_support::IsCleared(form->FFrames[1], 0, 0));
    // Frame 2 from its own white corner: that pixel only.
    QVERIFY(test_support::IsCleared(form->FFrames[2], 0, 0));
    QVERIFY(!test_support::IsCleared(form->FFrames[2], 1, 0));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames[0], halfCleared);
    QVERIFY(!test_support::IsCleared(form->FFrames[1], 0, 0));

    // Clear all three at (1, 0), then again: nothing is left to clear there.
    Press(*form, 1, 0, Qt::ControlModifier);
    Press(*form, 1, 0, Qt::ControlModifier);
    QCOMPARE(form->FStatus->text(), QStringLiteral("その位置はどのフレームでもすでに透明です。"));
    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!test_support::IsCleared(form->FFrames[1], 1, 0));
    QCOMPARE(form->FFrames[0], halfCleared);
  }

  // 全フレームで透明化 in the preview's menu clears every frame at the point where the menu
  // was opened; in the margin, or while a GIF plays, it is off.
  void theMenuLineClearsAtItsPoint() {
    auto form = ThreeFrames();
    QVERIFY(form);
    const QString line = QStringLiteral("全フレームで透明化\tCtrl+クリック");
    QVERIFY(PreviewMenu(*form, QPoint(5, 5)).contains(line + QStringLiteral("|off")));
    QCOMPARE(form->FFrames, ThreeFrames()->FFrames);
    const QStringList lines = PreviewMenu(*form, PointOfPixel(3, 2), QStringLiteral("全フレーム"));
    QVERIFY(lines.contains(line + QStringLiteral("|on")));
    QVERIFY(test_support::IsCleared(form->FFrames[0], 3, 0));
    QVERIFY(!test_support::IsCleared(form->FFrames[0], 0, 0));
    QVERIFY(test_support::IsCleared(form->FFrames[1], 0, 0));
    QVERIFY(test_support::IsCleared(form->FFrames[2], 1, 0));
    QCOMPARE(form->FStatus->text(), QStringLiteral("全フレームの背景色を透明にしました。"));
    form->PlayEmbeddedGif();
    QVERIFY(PreviewMenu(*form, PointOfPixel(1, 1)).contains(line + QStringLiteral("|off")));
    // Nor does Ctrl+press clear while a GIF plays.
    const frames::FrameList kept = form->FFrames;
    Press(*form, 1, 1, Qt::ControlModifier);
    QCOMPARE(form->FFrames, kept);
  }

  // 縁をなじませる asks for the page colour (white at first, then the last one chosen) and
  // cleans the selected frame's edges as the core does, from the clears made on that frame,
  // also after it has moved, and from a clear of every frame; undo and redo take it back and
  // do it again. A cancelled dialog, or a frame without clears, changes no frame.
  void cleaningEdgesOfTheSelectedFrame() {
    uitest::TRecordingDialogs dialogs;
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ClearFrames();
    const frames::Frame disc = test_support::DrawAntiAliased(40, 30, test_support::Disc(20, 15, 9),
                                                             frames::ColourValue(0, 0, 0),
                                                             frames::ColourValue(0x30, 0x80, 0xff))
                                   .frame;
    for (const char* name : {"a.png", "b.png"}) {
      form->FFrames.push_back(disc);
      form->FFrameList->addItem(QString::fromUtf8(name));
    }
    QListWidget* list = form->FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    list->setFocus();
    // 40 x 30 in 520 x 366: 488 x 366 from x = 16, so pixel (0, 0) is under (20, 5).
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(20, 5));
    list->setFocus();
    Key(*form, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(Selected(*form), 1);
    const frames::Frame cleared = form->FFrames[1];

    // What the core makes of the same clear, onto #336699.
    frames::Frame expected = disc;
    frames::ClearedBackgrounds backgrounds(40, 30);
    backgrounds.AddClear(frames::ClearRecord::Clear(expected, 0, 0));
    frames::EdgeRecord::Clean(expected, backgrounds, frames::ColourValue(0x33, 0x66, 0x99));
    QVERIFY(expected != cleared);

    dialogs.ColourAnswers.push_back(QColor(0x33, 0x66, 0x99));
    PreviewMenu(*form, QPoint(20, 5), QStringLiteral("縁をなじませる"));
    QCOMPARE(dialogs.ColourDialogs.size(), std::size_t{1});
    QCOMPARE(dialogs.ColourDialogs[0].first, QColor(Qt::white));
    QCOMPARE(form->FFrames[1], expected);
    QCOMPARE(form->FFrames[0], disc);
    QVERIFY(form->FStatus->text().startsWith(QStringLiteral("縁をなじませました（")));

    Key(*form, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->FFrames[1], cleared);
    QCOMPARE(form->FStatus->text(), QStringLiteral("縁のなじませを元に戻しました。"));
    QCOMPARE(Selected(*form), 1);
    Key(*form, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(form->FFrames[1], expected);
    QCOMPARE(form->FStatus->text(), QStringLiteral("縁のなじませをやり直しました。"));

    // Cleaned once, cleaning again finds nothing; cancelling changes nothing either.
    dialogs.ColourAnswers.push_back(QColor(Qt::white));
    form->CleanEdgesClick();
    QCOMPARE(dialogs.ColourDialogs.back().first, QColor(0x33, 0x66, 0x99));
    QCOMPARE(form->FFrames[1], expected);
    QCOMPARE(form->FStatus->text(),
             QStringLiteral(
                 "なじませる縁がありません。このフレームで透明にした部分の縁をなじませます。"));
    form->FStatus->setText(QStringLiteral("x"));
    form->CleanEdgesClick();  // cancelled
    QCOMPARE(form->FStatus->text(), QStringLiteral("x"));
    QCOMPARE(form->FFrames[1], expected);

    // The other frame has no clear of its own until Ctrl+press clears every frame.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    dialogs.ColourAnswers.push_back(QColor(Qt::white));
    form->CleanEdgesClick();
    QCOMPARE(form->FFrames[0], disc);
    QTest::mouseClick(form->FPreview, Qt::LeftButton, Qt::ControlModifier, QPoint(20, 5));
    frames::Frame onWhite = disc;
    frames::ClearedBackgrounds fromAll(40, 30);
    fromAll.AddClear(frames::ClearRecord::Clear(onWhite, 0, 0));
    frames::EdgeRecord::Clean(onWhite, fromAll, frames::ColourValue(255, 255, 255));
    dialogs.ColourAnswers.push_back(QColor(Qt::white));
    form->CleanEdgesClick();
    QCOMPARE(form->FFrames[0], onWhite);
    QCOMPARE(form->FFrames[1], expected);  // already transparent at the point: left alone

    QVERIFY(dialogs.Messages.empty());
  }

  // After a removal the frames below move up, and a cleaning finds the clears made on its
  // frame before the removal.
  void cleaningFollowsTheFrameThroughARemoval() {
    uitest::TRecordingDialogs dialogs;
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ClearFrames();
    const frames::Frame disc = test_support::DrawAntiAliased(40, 30, test_support::Disc(20, 15, 9),
                                                             frames::ColourValue(200, 20, 20),
                                                             frames::ColourValue(40, 180, 60))
                                   .frame;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      form->FFrames.push_back(disc);
      form->FFrameList->addItem(QString::fromUtf8(name));
    }
    QListWidget* list = form->FFrameList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(20, 5));  // clears c.png
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    list->setFocus();
    Key(*form, Qt::Key_Delete);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    frames::Frame expected = disc;
    frames::ClearedBackgrounds backgrounds(40, 30);
    backgrounds.AddClear(frames::ClearRecord::Clear(expected, 0, 0));
    frames::EdgeRecord::Clean(expected, backgrounds, frames::ColourValue(255, 255, 255));
    dialogs.ColourAnswers.push_back(QColor(Qt::white));
    form->CleanEdgesClick();
    QCOMPARE(form->FFrames[1], expected);
    QCOMPARE(form->FFrames[0], disc);
  }

  // Reversed and then bounced, a frame stands elsewhere and its copies stand for it: a cleaning
  // finds the clears made on the frame before, also on a copy.
  void cleaningFollowsTheFrameThroughAReverseAndABounce() {
    uitest::TRecordingDialogs dialogs;
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ClearFrames();
    const frames::Frame disc = test_support::DrawAntiAliased(40, 30, test_support::Disc(20, 15, 9),
                                                             frames::ColourValue(200, 20, 20),
                                                             frames::ColourValue(40, 180, 60))
                                   .frame;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      form->FFrames.push_back(disc);
      form->FFrameList->addItem(QString::fromUtf8(name));
    }
    QListWidget* list = form->FFrameList;
    // Clears a.png and b.png; reversed, c b a; bounced, c b a b, the last a copy of b.
    for (const int line : {0, 1}) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(line)).center());
      QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(20, 5));
    }
    form->ReverseClick();
    form->BounceClick();
    QCOMPARE(form->FFrames.size(), std::size_t{4});
    frames::Frame expected = disc;
    frames::ClearedBackgrounds backgrounds(40, 30);
    backgrounds.AddClear(frames::ClearRecord::Clear(expected, 0, 0));
    frames::EdgeRecord::Clean(expected, backgrounds, frames::ColourValue(255, 255, 255));
    for (const int line : {1, 2, 3}) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(line)).center());
      dialogs.ColourAnswers.push_back(QColor(Qt::white));
      form->CleanEdgesClick();
      QCOMPARE(form->FFrames[static_cast<std::size_t>(line)], expected);
    }
    QCOMPARE(form->FFrames[0], disc);
  }
};

}  // namespace ui

using ui::TEdgesTest;
PELLIMO_UI_TEST(TEdgesTest)

#include "edges_test.moc"

// The main window: its layout, its modes and guards, presses on the preview.

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

class TMainFormTest : public QObject {
  Q_OBJECT

 private:
  const QString kClearedStatus =
      QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。");

  static std::unique_ptr<TMainForm> ShownForm() {
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
  }

  static void AddFrame(TMainForm& form, frames::Frame frame, const QString& name) {
    form.FFrames.push_back(std::move(frame));
    form.FFrameList->addItem(name);
  }

  // Selects a line as the user does, with the mouse.
  static void ClickLine(TMainForm& form, int row) {
    QListWidget* list = form.FFrameList;
    const QRect line = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
  }

  static QImage PreviewImage(TMainForm& form) { return form.FPreview->grab().toImage(); }

  // Frames mode with the 4 x 3 fixture selected: two white columns, a dark one, a red one.
  // In the 520 x 366 preview each pixel is 122 x 122, starting 16 pixels from the left.
  static std::unique_ptr<TMainForm> FormWithFixture() {
    auto form = ShownForm();
    if (!form) return nullptr;
    form->ClearFrames();
    AddFrame(*form, test_support::PatternFrame({"WWKR", "WWKR", "WWKR"}), QStringLiteral("a.png"));
    AddFrame(*form, test_support::PatternFrame({"GGGG", "GGGG", "GGGG"}), QStringLiteral("b.png"));
    ClickLine(*form, 0);
    return form;
  }

  static QPoint PreviewPointOfPixel(int x, int y) { return {16 + 122 * x + 61, 122 * y + 61}; }

 private slots:
  void windowSettings() {
    auto form = ShownForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("アニメーションGIF作成"));
    QCOMPARE(form->size(), QSize(820, 560));
    // The minimum bounds the outer window: the client's minimum leaves room for the frame.
    const QSize frame = form->frameGeometry().size() - form->size();
    QCOMPARE(form->minimumSize() + frame, QSize(760, 500));
    form->resize(100, 100);
    QCOMPARE(form->frameGeometry().size(), QSize(760, 500));
    QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(form->autoFillBackground());
    QCOMPARE(form->palette().color(QPalette::Window), test_support::kWindowColour);
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowSystemMenuHint);

    QCOMPARE(form->font().families().value(0), QStringLiteral("Segoe UI"));
    QCOMPARE(QFontInfo(form->font()).pixelSize(), 12);
    for (QWidget* child : form->findChildren<QWidget*>()) {
      QCOMPARE(child->font().families(), form->font().families());
    }
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(64, 64)));
  }

  // Every glyph of the Japanese texts comes from some installed font, not a missing-glyph box.
  void japaneseTextHasGlyphs() {
    auto form = ShownForm();
    QVERIFY(form);
    for (QLabel* label : form->findChildren<QLabel*>()) {
      QTextLayout layout(label->text(), label->font());
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
          QVERIFY2(glyph != 0, qPrintable(label->text() + " in " + run.rawFont().familyName()));
        }
      }
    }
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fitsText");

    auto row = [](const char* name, const char* kind, QRect geometry, const char* text,
                  bool fitsText = false) {
      QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(kind) << geometry
                          << QString::fromUtf8(text) << fitsText;
    };
    row("LabelLoop", "QLabel", {202, 18, 58, 15}, "ループ回数", true);
    row("LabelDelay", "QLabel", {324, 18, 257, 15}, "各フレームの表示時間（1/100秒、カンマ区切り）",
        true);
    row("FPreview", "ui::TPreview", {270, 94, 520, 366}, "");
    row("FStatus", "ui::TStatusLabel", {24, 470, 760, 30}, "完成イメージ（埋め込みGIF）を再生中");
    row("FLoadButton", "QPushButton", {24, 24, 150, 42}, "画像を読み込む");
    row("FLoopEdit", "QLineEdit", {202, 40, 100, 23}, "0");
    row("FDelayEdit", "QLineEdit", {324, 40, 300, 23}, "100,100,100,100");
    row("FFrameList", "ui::TFrameListBox", {24, 94, 220, 366}, "");
    row("FSaveButton", "QPushButton", {270, 510, 130, 34}, "GIFを保存");
    row("FViewButton", "QPushButton", {414, 510, 130, 34}, "GIFを表示");
    row("FCloseButton", "QPushButton", {660, 510, 130, 34}, "終了");
  }

  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, fitsText);

    auto form = ShownForm();
    QVERIFY(form);
    auto* control = form->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), form.get());
    QCOMPARE(QString::fromUtf8(control->metaObject()->className()), kind);
    if (fitsText) {
      // A caption grows to the right to show all of its text, never shrinks or moves.
      QCOMPARE(control->pos(), geometry.topLeft());
      QCOMPARE(control->height(), geometry.height());
      QVERIFY(control->width() >= geometry.width());
      QVERIFY(control->width() >= control->sizeHint().width());
    } else {
      QCOMPARE(control->geometry(), geometry);
    }
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
    if (control == form->FStatus) {
      // Long messages wrap inside the fixed rectangle, from its top-left corner.
      QVERIFY(form->FStatus->wordWrap());
      QVERIFY(form->FStatus->alignment() & Qt::AlignTop);
      QVERIFY(form->FStatus->alignment() & Qt::AlignLeft);
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
    if (auto* list = qobject_cast<QListWidget*>(control)) {
      QCOMPARE(list->count(), 0);
      QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    }
    // The labels take no focus; the preview takes it from a press only, never from Tab.
    if (qobject_cast<QLabel*>(control) != nullptr) QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    if (kind == QStringLiteral("ui::TPreview")) {
      QCOMPARE(control->focusPolicy(), Qt::ClickFocus);
    }

    // Nothing is anchored but to the top-left corner: resizing moves nothing.
    form->resize(1400, 1000);
    QCOMPARE(control->pos(), geometry.topLeft());
    form->resize(form->minimumSize());
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->height(), geometry.height());
  }

  void tabOrder() {
    auto form = ShownForm();
    QVERIFY(form);
    const QStringList expected{QStringLiteral("FLoadButton"), QStringLiteral("FLoopEdit"),
                               QStringLiteral("FDelayEdit"),  QStringLiteral("FFrameList"),
                               QStringLiteral("FSaveButton"), QStringLiteral("FViewButton"),
                               QStringLiteral("FCloseButton")};
    QStringList order;
    QWidget* widget = form->FLoadButton;
    do {
      if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != form->FLoadButton);
    QCOMPARE(order, expected);
  }

  void frameListLinesAre15PixelsHigh() {
    auto form = ShownForm();
    QVERIFY(form);
    AddFrame(*form, test_support::PatternFrame({"W"}), QStringLiteral("a.png"));
    AddFrame(*form, test_support::PatternFrame({"W"}), QStringLiteral("b.png"));
    QCOMPARE(form->FFrameList->visualItemRect(form->FFrameList->item(0)).height(), 15);
    QCOMPARE(form->FFrameList->visualItemRect(form->FFrameList->item(1)).top(), 15);
  }

  // The status line's two lines both fit its 30 pixels, 15 apart, in the window's 12-pixel
  // font. Laid out taller, the label shows nothing below row 30 and the same rows above it,
  // also with accents, descenders and brackets; a line of ideographs repeats 15 rows lower.
  void statusLineShowsTwoWholeLines() {
    auto form = ShownForm();
    QVERIFY(form);
    TStatusLabel* status = form->FStatus;
    QCOMPARE(QFontInfo(status->font()).pixelSize(), 12);
    const QFontMetrics metrics(status->font());
    auto twoLinesOf = [&metrics](const QString& start, const QString& repeated) {
      QString text = start;
      while (metrics.horizontalAdvance(text) < 1000) text += repeated;
      return text;
    };

    status->setText(twoLinesOf(QStringLiteral("GIFを再生中（160 x 120）: /home/gypsy"),
                               QStringLiteral("/jpg_query-Ájp")));
    const QImage shown = status->grab().toImage();
    status->resize(760, 60);
    const QImage taller = status->grab().toImage();
    int lastInkRow = -1;
    for (int y = 0; y < taller.height(); ++y) {
      for (int x = 0; x < taller.width(); ++x) {
        const QColor pixel = taller.pixelColor(x, y);
        if (std::abs(pixel.red() - test_support::kWindowColour.red()) +
                std::abs(pixel.green() - test_support::kWindowColour.green()) +
                std::abs(pixel.blue() - test_support::kWindowColour.blue()) >
            60) {
          lastInkRow = y;
          break;
        }
      }
    }
    QVERIFY2(lastInkRow >= 20 && lastInkRow < 30, qPrintable(QString::number(lastInkRow)));
    QCOMPARE(shown, taller.copy(0, 0, 760, 30));

    status->resize(760, 30);
    status->setText(twoLinesOf(QString(), QStringLiteral("国")));
    const QImage ideographs = status->grab().toImage();
    QCOMPARE(ideographs.copy(0, 15, 120, 15), ideographs.copy(0, 0, 120, 15));
  }

  // While the list has lines, one is always selected: neither a click below the lines nor a
  // Ctrl+click or Ctrl+Space on the selected line leaves it without, and the preview keeps
  // taking presses for that frame.
  void frameListKeepsItsSelection_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("click below the lines") << QStringLiteral("below");
    QTest::newRow("Ctrl+click on the selected line") << QStringLiteral("ctrl-click");
    QTest::newRow("Ctrl+Space on the selected line") << QStringLiteral("ctrl-space");
    QTest::newRow("Ctrl+click on another line selects it") << QStringLiteral("ctrl-other");
  }

  void frameListKeepsItsSelection() {
    QFETCH(QString, action);
    auto form = FormWithFixture();
    QVERIFY(form);
    QListWidget* list = form->FFrameList;
    const QRect line0 = list->visualItemRect(list->item(0));
    int expected = 0;
    if (action == QStringLiteral("below")) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 200));
    } else if (action == QStringLiteral("ctrl-click")) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, line0.center());
    } else if (action == QStringLiteral("ctrl-space")) {
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    } else {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        list->visualItemRect(list->item(1)).center());
      expected = 1;
    }
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->row(list->selectedItems().front()), expected);

    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, PreviewPointOfPixel(0, 0));
    QCOMPARE(form->FStatus->text(), kClearedStatus);
    QVERIFY(test_support::IsCleared(form->FFrames[static_cast<std::size_t>(expected)], 0, 0));
  }

  // The arrow keys still move the selection, and show the frame they reach.
  void arrowKeysMoveTheSelection() {
    auto form = FormWithFixture();
    QVERIFY(form);
    form->FFrameList->setFocus();
    QTest::keyClick(form->FFrameList, Qt::Key_Down);
    QCOMPARE(form->FFrameList->currentRow(), 1);
    QCOMPARE(PreviewImage(*form).pixelColor(260, 183), QColor(0, 255, 0));
    QTest::keyClick(form->FFrameList, Qt::Key_Up);
    QCOMPARE(form->FFrameList->currentRow(), 0);
    QCOMPARE(form->FFrameList->selectedItems().size(), 1);
  }

  // Return and Enter press the focused button, like Space; in an edit they press none.
  void keysPressTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    for (const char* button : {"FLoadButton", "FSaveButton", "FViewButton", "FCloseButton"}) {
      for (const auto& [name, key] :
           {std::pair{"Return", Qt::Key_Return}, std::pair{"Enter", Qt::Key_Enter},
            std::pair{"Space", Qt::Key_Space}}) {
        QTest::addRow("%s %s", name, button) << QString::fromUtf8(button) << int(key);
      }
    }
    QTest::newRow("Return in the delay edit")
        << QStringLiteral("FDelayEdit") << int(Qt::Key_Return);
  }

  void keysPressTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(int, key);
    uitest::TRecordingDialogs dialogs;  // every dialog is cancelled
    auto form = ShownForm();
    QVERIFY(form);
    auto* target = form->findChild<QWidget*>(focused);
    QVERIFY(target);
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    const QList<QPushButton*> buttons = form->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
      clicks.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    }
    form->activateWindow();
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
      QCOMPARE(clicks[static_cast<std::size_t>(i)]->count(), buttons[i] == target ? 1 : 0);
    }
  }

  void centredOnFirstShow() {
    auto form = ShownForm();
    QVERIFY(form);
    const QRect area = form->screen()->availableGeometry();
    const QRect outer = form->frameGeometry();
    QVERIFY(std::abs(outer.center().y() - area.center().y()) <= 1);
    // A window wider than the screen (the offscreen screen is 800 wide) is kept on it by the
    // platform, so its left and right cannot be even.
    if (outer.width() <= area.width()) {
      QVERIFY(std::abs(outer.center().x() - area.center().x()) <= 1);
    } else {
      QVERIFY(outer.left() <= area.left() && outer.right() >= area.right());
    }
  }

  void startsPlayingTheSample() {
    auto form = ShownForm();
    QVERIFY(form);
    QCOMPARE(form->FStatus->text(), QStringLiteral("完成イメージ（埋め込みGIF）を再生中"));
    QCOMPARE(form->FMode, TMainForm::TPreviewMode::PlayingGif);
    QVERIFY(form->FPreview->HoldsGif());
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FFrameList->count(), 0);

    // The 887 x 928 sample is shown 349 x 366 from x = 85; its transparent areas show entry
    // 0 of its global table (white), not the window's colour.
    const QImage shown = PreviewImage(*form);
    QCOMPARE(shown.pixelColor(84, 5), test_support::kWindowColour);
    QCOMPARE(shown.pixelColor(85, 5), QColor(255, 255, 255));
    QCOMPARE(shown.pixelColor(433, 5), QColor(255, 255, 255));
    QCOMPARE(shown.pixelColor(434, 5), test_support::kWindowColour);
  }

  // Right after start-up, and after a GIF was opened for viewing, the list and the preview
  // ignore the user even with frames loaded and a line selected.
  void playingModeIgnoresSelectionAndPresses() {
    auto form = ShownForm();
    QVERIFY(form);
    AddFrame(*form, test_support::PatternFrame({"WWKR"}), QStringLiteral("a.png"));
    AddFrame(*form, test_support::PatternFrame({"WWKR"}), QStringLiteral("b.png"));
    const frames::FrameList before = form->FFrames;
    const QString status = form->FStatus->text();

    ClickLine(*form, 1);
    QCOMPARE(form->FFrameList->currentRow(), 1);
    QVERIFY(form->FPreview->HoldsGif());
    for (const QPoint point : {QPoint(260, 183), QPoint(20, 20), QPoint(500, 300)}) {
      QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, point);
    }
    QVERIFY(form->FPreview->HoldsGif());
    QVERIFY(form->FFrames == before);
    QCOMPARE(form->FStatus->text(), status);
  }

  void clearFramesEmptiesEverything() {
    auto form = ShownForm();
    QVERIFY(form);
    AddFrame(*form, test_support::PatternFrame({"R"}), QStringLiteral("a.png"));
    form->FFrameList->setCurrentRow(0);
    form->ClearFrames();
    QVERIFY(form->FFrames.empty());
    QCOMPARE(form->FFrameList->count(), 0);
    QVERIFY(form->FFrameList->selectedItems().isEmpty());
    QCOMPARE(form->FMode, TMainForm::TPreviewMode::Frames);
    QVERIFY(!form->FPreview->HoldsGif());
    const QImage shown = PreviewImage(*form);
    for (const QPoint point : {QPoint(0, 0), QPoint(260, 183), QPoint(519, 365)}) {
      QCOMPARE(shown.pixelColor(point), test_support::kWindowColour);
    }
  }

  void selectingALineShowsACopyOfItsFrame() {
    auto form = FormWithFixture();
    QVERIFY(form);
    ClickLine(*form, 1);
    QCOMPARE(PreviewImage(*form).pixelColor(260, 183), QColor(0, 255, 0));

    // The preview holds a copy: a change to the frame shows only when it is shown again.
    form->FFrames[1] = test_support::PatternFrame({"BBBB", "BBBB", "BBBB"});
    QCOMPARE(PreviewImage(*form).pixelColor(260, 183), QColor(0, 255, 0));
    ClickLine(*form, 0);
    ClickLine(*form, 1);
    QCOMPARE(PreviewImage(*form).pixelColor(260, 183), QColor(0, 0, 255));
  }

  void pressClearsWithAnyButton_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers();
    // With Ctrl a press clears every frame (edges_test).
    QTest::newRow("left with shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("right with alt") << Qt::RightButton << Qt::KeyboardModifiers(Qt::AltModifier);
  }

  void pressClearsWithAnyButton() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    auto form = FormWithFixture();
    QVERIFY(form);
    const frames::Frame other = form->FFrames[1];

    QTest::mousePress(form->FPreview, button, modifiers, PreviewPointOfPixel(1, 2));
    QTest::mouseRelease(form->FPreview, button, modifiers, PreviewPointOfPixel(1, 2));

    const frames::Frame& frame = form->FFrames[0];
    for (int y = 0; y < 3; ++y) {
      QVERIFY(test_support::IsCleared(frame, 0, y));
      QVERIFY(test_support::IsCleared(frame, 1, y));
      QCOMPARE(test_support::FrameColour(frame, 2, y), QColor(30, 30, 30));
      QCOMPARE(test_support::FrameColour(frame, 3, y), QColor(255, 0, 0));
    }
    QVERIFY(form->FFrames[1] == other);
    QCOMPARE(form->FStatus->text(), kClearedStatus);
    const QImage shown = PreviewImage(*form);
    QCOMPARE(shown.pixelColor(PreviewPointOfPixel(0, 0)), QColor(0, 0, 0));
    QCOMPARE(shown.pixelColor(PreviewPointOfPixel(2, 1)), QColor(30, 30, 30));
    QCOMPARE(shown.pixelColor(PreviewPointOfPixel(3, 1)), QColor(255, 0, 0));
  }

  // Presses that the mapping puts outside the frame change nothing at all, not even the
  // status line; so do presses with no line selected.
  void pressOutsideTheFrameChangesNothing_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("select");
    QTest::newRow("left margin") << QPoint(15, 183) << true;
    QTest::newRow("right margin") << QPoint(504, 183) << true;
    QTest::newRow("no line selected") << PreviewPointOfPixel(0, 0) << false;
  }

  void pressOutsideTheFrameChangesNothing() {
    QFETCH(QPoint, point);
    QFETCH(bool, select);
    auto form = FormWithFixture();
    QVERIFY(form);
    if (!select) form->FFrameList->clearSelection();
    form->FStatus->setText(QStringLiteral("before"));
    const frames::FrameList before = form->FFrames;
    const QImage shown = PreviewImage(*form);

    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, point);

    QVERIFY(form->FFrames == before);
    QCOMPARE(form->FStatus->text(), QStringLiteral("before"));
    QCOMPARE(PreviewImage(*form), shown);
  }

  void edgesOfTheMappedRectangle() {
    auto form = FormWithFixture();
    QVERIFY(form);
    // x = 16 is the first column the mapping gives the frame; x = 15 is outside.
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, QPoint(16, 365));
    QVERIFY(test_support::IsCleared(form->FFrames[0], 0, 2));
  }

  // A double click is two presses: the second starts from the pixel the first cleared, which
  // now reads black, so the dark column joins the cleared area; red stays.
  void doubleClickIsTwoPresses() {
    auto form = FormWithFixture();
    QVERIFY(form);
    QSignalSpy presses(form->FPreview, &TPreview::MousePressed);
    const QPoint point = form->FPreview->mapTo(form.get(), PreviewPointOfPixel(0, 1));
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, point);
    QCoreApplication::processEvents();

    QCOMPARE(presses.count(), 2);
    const frames::Frame& frame = form->FFrames[0];
    for (int y = 0; y < 3; ++y) {
      QVERIFY(test_support::IsCleared(frame, 0, y));
      QVERIFY(test_support::IsCleared(frame, 2, y));
      QCOMPARE(test_support::FrameColour(frame, 3, y), QColor(255, 0, 0));
    }
    QCOMPARE(PreviewImage(*form).pixelColor(PreviewPointOfPixel(2, 0)), QColor(0, 0, 0));
  }

  void singlePressLeavesTheDarkColumn() {
    auto form = FormWithFixture();
    QVERIFY(form);
    QTest::mouseClick(form->FPreview, Qt::LeftButton, {}, PreviewPointOfPixel(0, 1));
    QCOMPARE(test_support::FrameColour(form->FFrames[0], 2, 1), QColor(30, 30, 30));
  }

  void closeButtonClosesTheWindow() {
    auto form = ShownForm();
    QVERIFY(form);
    AddFrame(*form, test_support::PatternFrame({"R"}), QStringLiteral("a.png"));
    QTest::mouseClick(form->FCloseButton, Qt::LeftButton);
    QVERIFY(!form->isVisible());
  }
};

}  // namespace ui

using ui::TMainFormTest;
PELLIMO_UI_TEST(TMainFormTest)

#include "main_form_test.moc"

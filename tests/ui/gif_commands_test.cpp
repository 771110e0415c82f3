// GIFを読み込んで編集… (a GIF's frames in place of the frames there, with its delays and loop
// count) and 画像を追加… (pictures appended on the frames' canvas, also by a drop with Ctrl),
// each one step taken back and done again. The GIFs are real files made by giflib; the added
// pictures come from a fake decoder: one grey each, told by the file name.

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frames/errors.h"
#include "frames/frame.h"
#include "tests/support/files.h"
#include "tests/support/gif_encode.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"

namespace ui {

namespace {

using test_support::GifControl;
using test_support::Solid;

constexpr std::int32_t kCanvasWidth = 4;
constexpr std::int32_t kCanvasHeight = 3;

// Pictures of 4 x 3 in a grey of their own, 10 for "a.png", 20 for "b.png" and so on, fitted
// onto whatever canvas they are asked for (each canvas noted); "bad.png" cannot be decoded.
class TFakePictures {
 public:
  TFakePictures() : FPrevious(SetLoadCalls(&FCalls)) {
    FCalls.loadPicture = [](const std::filesystem::path&) {
      return frames::Picture(kCanvasWidth, kCanvasHeight);
    };
    FCalls.loadFrame = [this](const std::filesystem::path& path, std::int32_t width,
                              std::int32_t height, const frames::FitOptions&,
                              frames::PictureNotes&) {
      Canvases.emplace_back(width, height);
      if (path.filename() == "bad.png") throw frames::Error("壊れた画像です");
      frames::Frame frame(width, height);
      const auto grey = static_cast<std::uint8_t>((path.filename().string()[0] - 'a' + 1) * 10);
      for (std::size_t i = 0; i < frame.Bytes().size(); ++i) {
        frame.Bytes()[i] = i % 4 == 3 ? std::uint8_t{255} : grey;
      }
      return frame;
    };
    FCalls.availableMemory = [this] { return Available; };
    FCalls.progressDelayMs = 60000;
  }
  ~TFakePictures() { SetLoadCalls(FPrevious); }
  TFakePictures(const TFakePictures&) = delete;
  TFakePictures& operator=(const TFakePictures&) = delete;

  std::optional<std::uint64_t> Available;
  std::vector<std::pair<std::int32_t, std::int32_t>> Canvases;

 private:
  TLoadCalls FCalls;
  TLoadCalls* FPrevious;
};

// A 3 x 2 animation over a global table of red, green and blue, with the background index on
// green: red everywhere, then its left column cleared (disposal 2 of a frame there), then blue
// at the top right over a transparent rest. Delays 0, 20 and 20; looping extension count 2.
std::vector<std::byte> ThreeFrameGif() {
  test_support::Gif gif{3, 2, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, {}, {}};
  gif.applications = {test_support::Looping(2)};
  gif.images = {
      Solid(0, 0, 3, 2, 0, GifControl{0, 1, -1}),
      Solid(0, 0, 1, 2, 0, GifControl{20, 2, -1}),
      test_support::GifImage{1, 0, 2, 2, false, {}, {3, 2, 3, 3}, GifControl{20, 1, 3}},
  };
  return test_support::EncodeGif(gif);
}

}  // namespace

class TGifCommandsTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  // The whole state the commands may change, the edits' texts and the history included.
  struct TWholeState {
    TState window;
    QString delays;
    QString loops;
    bool canUndo;
    bool canRedo;
    friend bool operator==(const TWholeState&, const TWholeState&) = default;
  };
  TWholeState WholeState() {
    return {StateOf(*FForm), FForm->FDelayEdit->text(), FForm->FLoopEdit->text(),
            FForm->FHistory.CanUndo(), FForm->FHistory.CanRedo()};
  }

  void LoadLetters(const QString& letters) {
    QStringList files;
    for (const QChar letter : letters) files << QStringLiteral("/nowhere/%1.png").arg(letter);
    Load(files);
  }

  // The frames' greys as letters ("abcd"), '?' for a frame that is not one grey of the fake.
  QString FrameLetters() const {
    QString letters;
    for (const frames::Frame& frame : FForm->FFrames) {
      letters += QChar(u'a' + frame.Row(0)[0] / 10 - 1);
    }
    return letters;
  }

  QStringList Lines() const {
    QStringList lines;
    for (int i = 0; i < FForm->FFrameList->count(); ++i)
      lines << FForm->FFrameList->item(i)->text();
    return lines;
  }

  int Selected() const {
    const auto line = FForm->SelectedLine();
    return line ? static_cast<int>(*line) : -1;
  }

  QString WriteGif(const std::string& name, const std::vector<std::byte>& bytes) {
    const std::filesystem::path path = *FFolder / name;
    test_support::WriteFile(path, bytes);
    return QString::fromStdString(path.string());
  }

  void EditGif(const QString& path) {
    FDialogs->FileAnswers.push_back({path});
    FForm->EditGifClick();
  }

  void AddImages(const QString& letters) {
    QStringList files;
    for (const QChar letter : letters) files << QStringLiteral("/nowhere/%1.png").arg(letter);
    FDialogs->FileAnswers.push_back(files);
    FForm->AddImagesClick();
  }

  // The texts of the frame list's menu with their keys and whether they are enabled.
  QStringList MenuLines() {
    QStringList lines;
    QTimer::singleShot(0, [&lines] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        lines << QStringLiteral("%1|%2|%3")
                     .arg(action->text(), action->shortcut().toString(),
                          action->isEnabled() ? "on" : "off");
      }
      menu->close();
    });
    FForm->FrameListMenu(QPoint(5, 5));
    return lines;
  }

  std::unique_ptr<TFakePictures> FPictures;
  std::unique_ptr<test_support::TempDir> FFolder;

 private slots:
  void init() {
    FPictures = std::make_unique<TFakePictures>();
    FFolder = std::make_unique<test_support::TempDir>();
    QVERIFY(StartWindow());
  }

  void cleanup() {
    EndWindow();
    FFolder.reset();
    FPictures.reset();
  }

  // Both commands end the frame list's menu, with their keys, and the keys reach them from
  // anywhere in the window: each opens its own file dialog.
  void theMenuAndTheKeys() {
    const QStringList lines = MenuLines();
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u';')));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("GIFを読み込んで編集…|Ctrl+Shift+G|on"),
                          QStringLiteral("画像を追加…|Ctrl+Shift+L|on")}));
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    QTest::keyClick(FForm.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(FForm.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FDialogs->FileDialogs.size(), std::size_t{2});
    QCOMPARE(FDialogs->FileDialogs[0].request.title, QStringLiteral("編集するGIFを選択"));
    QCOMPARE(FDialogs->FileDialogs[0].request.filter, QStringLiteral("GIFファイル (*.gif)|*.gif"));
    QVERIFY(!FDialogs->FileDialogs[0].request.multiSelect);
    QCOMPARE(FDialogs->FileDialogs[1].request.title, QStringLiteral("追加する画像を選択"));
    QVERIFY(FDialogs->FileDialogs[1].request.multiSelect);
    // Both cancelled: nothing happened.
    QVERIFY(!FForm->FHistory.CanUndo());
  }

  // The GIF's frames, composed as a browser shows them, replace the frames there; its delays
  // and loop count fill the edits. Undo brings back the frames, lines, texts and the history
  // before it; redo the GIF's frames.
  void aGifsFramesForEditing() {
    LoadLetters(QStringLiteral("ab"));
    FForm->FDelayEdit->setText(QStringLiteral("100"));
    FForm->FLoopEdit->setText(QStringLiteral("5"));
    ClickLine(*FForm, 1);
    FForm->RemoveFrameClick();
    const TWholeState before = WholeState();

    EditGif(WriteGif("anim.gif", ThreeFrameGif()));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{0});
    QCOMPARE(Lines(), (QStringList{"anim.gif #1", "anim.gif #2", "anim.gif #3"}));
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("10,20"));
    QCOMPARE(FForm->FLoopEdit->text(), QStringLiteral("3"));
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("anim.gif のフレームを3枚読み込みました（キャンバス 3 x 2）。"));
    QCOMPARE(Selected(), 0);
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    const std::vector<std::uint32_t> expected[] = {
        {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF},
        {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF},
        // Cleared pixels, not the background's green; blue over red, the transparent rest
        // leaving what was there.
        {0, 0xFF0000FF, 0x0000FFFF, 0, 0xFF0000FF, 0xFF0000FF},
    };
    QCOMPARE(FForm->FFrames.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i) {
      const frames::Frame& frame = FForm->FFrames[i];
      QCOMPARE(frame.Width(), 3);
      QCOMPARE(frame.Height(), 2);
      std::vector<std::uint32_t> rgba;
      for (std::size_t p = 0; p < 6; ++p) {
        const std::uint8_t* b = frame.Bytes().data() + 4 * p;
        rgba.push_back(std::uint32_t{b[2]} << 24 | std::uint32_t{b[1]} << 16 |
                       std::uint32_t{b[0]} << 8 | b[3]);
      }
      QCOMPARE(rgba, expected[i]);
    }
    const frames::FrameList gifFrames = FForm->FFrames;

    FForm->UndoClick();
    QCOMPARE(WholeState().window.frames, before.window.frames);
    QCOMPARE(Lines(), before.window.lines);
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("100"));
    QCOMPARE(FForm->FLoopEdit->text(), QStringLiteral("5"));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("GIFの読み込みを元に戻しました。"));
    QCOMPARE(Selected(), 0);
    // The removal before it is still there to take back.
    FForm->UndoClick();
    QCOMPARE(FrameLetters(), QStringLiteral("ab"));

    FForm->RedoClick();
    FForm->RedoClick();
    QCOMPARE(FForm->FFrames, gifFrames);
    QCOMPARE(Lines(), (QStringList{"anim.gif #1", "anim.gif #2", "anim.gif #3"}));
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("10,20"));
    QCOMPARE(FForm->FLoopEdit->text(), QStringLiteral("3"));
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("anim.gif のフレームを3枚読み込みました（キャンバス 3 x 2）。"));
    QVERIFY(!FForm->FHistory.CanRedo());
  }

  // Over the sample, with no frames: the GIF's frames come into view, and undo leaves none.
  // A GIF of one frame is one frame; without a looping extension it plays once.
  void aGifOfOneFrameWhileTheSamplePlays() {
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    test_support::Gif gif{2, 2, 0, {{1, 2, 3}, {4, 5, 6}}, {}, {}};
    gif.images = {Solid(0, 0, 2, 2, 1, GifControl{35, 0, -1})};
    EditGif(WriteGif("still.gif", test_support::EncodeGif(gif)));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QCOMPARE(Lines(), QStringList{"still.gif #1"});
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("35"));
    QCOMPARE(FForm->FLoopEdit->text(), QStringLiteral("1"));
    FForm->UndoClick();
    QCOMPARE(FForm->FFrames.size(), std::size_t{0});
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("100,100,100,100"));
    QCOMPARE(FForm->FLoopEdit->text(), QStringLiteral("0"));
  }

  // A GIF that cannot be used changes nothing but the status, which says that nothing was
  // read, as after a failed load: frames, lines, edits, history stay; the message names the
  // file and says why.
  void aGifThatCannotBeUsedChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cut");  // bytes cut off the end; -1 for a file that is no GIF
    QTest::addColumn<qulonglong>("available");
    QTest::addColumn<QString>("message");
    const qulonglong plenty = qulonglong{1} << 30;
    QTest::newRow("cut inside its last frame")
        << "cut.gif" << 8 << plenty << "cut.gif: GIF データが壊れています";
    QTest::newRow("not a GIF") << "png.gif" << -1 << plenty
                               << "png.gif: GIF のシグネチャが無効です";
    // Three frames of 3 x 2 take 72 bytes.
    QTest::newRow("too little memory for its frames")
        << "big.gif" << 0 << qulonglong{71}
        << "big.gif: 画像 3 枚（キャンバス 3 x 2）の読み込みには";
    QTest::newRow("no such file") << "" << 0 << plenty << "";
  }

  void aGifThatCannotBeUsedChangesNothing() {
    QFETCH(QString, name);
    QFETCH(int, cut);
    QFETCH(qulonglong, available);
    QFETCH(QString, message);
    LoadLetters(QStringLiteral("abc"));
    FForm->FDelayEdit->setText(QStringLiteral("7"));
    FForm->FLoopEdit->setText(QStringLiteral("2"));
    FPictures->Available = available;
    const TWholeState before = WholeState();
    std::vector<std::byte> bytes = ThreeFrameGif();
    if (cut > 0) bytes.resize(bytes.size() - static_cast<std::size_t>(cut));
    if (cut < 0) bytes = test_support::Bytes("\x89PNG\r\n\x1a\n not really");
    const QString path = name.isEmpty() ? QString::fromStdString((*FFolder / "gone.gif").string())
                                        : WriteGif(name.toStdString(), bytes);
    EditGif(path);
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QVERIFY2(FDialogs->Messages[0].text.startsWith(message),
             qPrintable(FDialogs->Messages[0].text));
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    TWholeState after = WholeState();
    QCOMPARE(after.window.status, kNothingLoaded);
    after.window.status = before.window.status;
    QVERIFY(after == before);
  }

  // Added pictures are fitted onto the frames' canvas (here a GIF's 3 x 2), appended with their
  // lines, and the first added is shown; the delays stay as typed. Undo takes them away, redo
  // brings them back.
  void picturesAddedAfterTheFrames() {
    test_support::Gif gif{3, 2, 0, {{1, 2, 3}, {4, 5, 6}}, {}, {}};
    gif.images = {Solid(0, 0, 3, 2, 1)};
    EditGif(WriteGif("base.gif", test_support::EncodeGif(gif)));
    const QString delays = FForm->FDelayEdit->text();
    AddImages(QStringLiteral("cd"));
    QCOMPARE(FPictures->Canvases,
             (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 2}, {3, 2}}));
    QCOMPARE(Lines(), (QStringList{"base.gif #1", "c.png", "d.png"}));
    QCOMPARE(FrameLetters().mid(1), QStringLiteral("cd"));
    QCOMPARE(Selected(), 1);
    QCOMPARE(FForm->FDelayEdit->text(), delays);
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("2枚を追加しました（全3枚、キャンバス 3 x 2）。"));

    FForm->UndoClick();
    QCOMPARE(Lines(), QStringList{"base.gif #1"});
    QCOMPARE(FForm->FFrames.size(), std::size_t{1});
    QCOMPARE(Selected(), 0);
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("画像の追加を元に戻しました。"));
    FForm->RedoClick();
    QCOMPARE(Lines(), (QStringList{"base.gif #1", "c.png", "d.png"}));
    QCOMPARE(FrameLetters().mid(1), QStringLiteral("cd"));
    QCOMPARE(Selected(), 1);
    // Taken back twice, the GIF's frames go too: two steps.
    FForm->UndoClick();
    FForm->UndoClick();
    QCOMPARE(FForm->FFrames.size(), std::size_t{0});
  }

  // Without frames the first picture sets the canvas, as a load does; still one step.
  void picturesAddedToNoFrames() {
    AddImages(QStringLiteral("ab"));
    QCOMPARE(FrameLetters(), QStringLiteral("ab"));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QCOMPARE(FPictures->Canvases.front(), (std::pair<std::int32_t, std::int32_t>{4, 3}));
    FForm->UndoClick();
    QCOMPARE(FForm->FFrames.size(), std::size_t{0});
    QVERIFY(!FForm->FHistory.CanUndo());
  }

  // A picture that cannot be read, or pictures that would not fit into memory, add nothing.
  void addingThatFailsChangesNothing_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<qulonglong>("available");
    QTest::addColumn<QString>("message");
    const qulonglong plenty = qulonglong{1} << 30;
    QTest::newRow("the second cannot be read")
        << QStringList{"/nowhere/c.png", "/nowhere/bad.png"} << plenty << "bad.png: 壊れた画像です";
    // Two more frames of 4 x 3 take 96 bytes.
    QTest::newRow("too little memory")
        << QStringList{"/nowhere/c.png", "/nowhere/d.png"} << qulonglong{95}
        << "画像 2 枚（キャンバス 4 x 3）の読み込みには";
  }

  void addingThatFailsChangesNothing() {
    QFETCH(QStringList, files);
    QFETCH(qulonglong, available);
    QFETCH(QString, message);
    LoadLetters(QStringLiteral("ab"));
    ClickLine(*FForm, 1);
    FPictures->Available = available;
    const TWholeState before = WholeState();
    FDialogs->FileAnswers.push_back(files);
    FForm->AddImagesClick();
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QVERIFY2(FDialogs->Messages[0].text.startsWith(message),
             qPrintable(FDialogs->Messages[0].text));
    TWholeState after = WholeState();
    QCOMPARE(after.window.status, QStringLiteral("読み込みに失敗したため、何も追加していません。"));
    after.window.status = before.window.status;
    QVERIFY(after == before);
  }

  // Dropped with Ctrl held, pictures are added; dropped without, they load afresh.
  void aDropWithCtrlAdds() {
    LoadLetters(QStringLiteral("ab"));
    const auto data = FileData({QStringLiteral("/nowhere/c.png")});
    const QPoint middle(400, 300);
    QDragEnterEvent enter(middle, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(FForm.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(middle, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(FForm.get(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(FForm->FFrames.size(), std::size_t{3});
    QCOMPARE(FrameLetters(), QStringLiteral("abc"));
    FForm->UndoClick();
    QCOMPARE(FrameLetters(), QStringLiteral("ab"));

    QVERIFY(Drop(*FForm, *data));
    QTRY_COMPARE(FrameLetters(), QStringLiteral("c"));
  }
};

}  // namespace ui

using ui::TGifCommandsTest;
PELLIMO_UI_TEST(TGifCommandsTest)

#include "gif_commands_test.moc"

// The load, save and view commands, as the user drives them through the buttons, with the
// dialogs answered by the recording seam; and dropping files on the window.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "frames/load/canvas.h"
#include "frames/load/read_gif.h"
#include "tests/support/files.h"
#include "tests/support/gif_decode.h"
#include "tests/support/gif_encode.h"
#include "tests/support/pictures.h"
#include "tests/support/pixels.h"
#include "tests/support/qt/qt_support.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace {

using test_support::FrameColour;
using test_support::IsCleared;
using uitest::TRecordingDialogs;

const QString kStartStatus = QStringLiteral("完成イメージ（埋め込みGIF）を再生中");
const QString kNoFrames = QStringLiteral("先に画像を読み込んでください。");
const QString kCleared =
    QStringLiteral("背景色を透明にしました。次のフレームを選んで同様に処理できます。");

// A picture of one colour with an optional block of another.
QImage Picture(int width, int height, QColor background, QRect block = {},
               QColor blockColour = {}) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background);
  if (!block.isEmpty()) {
    QPainter painter(&image);
    painter.fillRect(block, blockColour);
  }
  return image;
}

constexpr int kPngRgb = 2;  // PNG_COLOR_TYPE_RGB

// A PNG of a few dozen bytes that declares width x height pixels of RGB.
QByteArray PngDeclaring(std::uint32_t width, std::uint32_t height) {
  return test_support::ToQByteArray(test_support::PngDeclaring(width, height, kPngRgb));
}

// Shown for 10 hundredths, then left in place (disposal 1).
constexpr test_support::GifControl kShownFor100ms{10, 1, -1};

// A GIF whose images are noise, so that their data is long enough to cut into.
QByteArray NoiseGif(int images, int size) {
  test_support::Gif gif;
  gif.width = size;
  gif.height = size;
  for (int i = 0; i < 16; ++i) {
    gif.globalTable.push_back({static_cast<std::uint8_t>(i * 16),
                               static_cast<std::uint8_t>(255 - i * 16),
                               static_cast<std::uint8_t>(i * 7)});
  }
  gif.applications = {test_support::Looping(0)};
  std::uint32_t seed = 12345;
  for (int n = 0; n < images; ++n) {
    test_support::GifImage frame = test_support::Solid(0, 0, size, size, 0, kShownFor100ms);
    for (std::uint8_t& index : frame.indices) {
      seed = seed * 1103515245u + 12345u;
      index = static_cast<std::uint8_t>((seed >> 16) & 15);
    }
    gif.images.push_back(std::move(frame));
  }
  return test_support::ToQByteArray(test_support::EncodeGif(gif));
}

// Offset of the first image's data in a GIF made by NoiseGif (screen, 16-entry table,
// looping extension, control extension, image descriptor, minimum code size).
constexpr int kNoiseFirstImageData = 13 + 48 + 19 + 8 + 10 + 1;

// A still GIF of one colour over a logical screen of the given size.
QByteArray StillGif(int screenWidth, int screenHeight, int left, int top, int width, int height) {
  test_support::Gif gif;
  gif.width = screenWidth;
  gif.height = screenHeight;
  gif.globalTable = {{0, 0, 255}, {255, 0, 0}};
  gif.images.push_back(test_support::Solid(left, top, width, height, 1, kShownFor100ms));
  return test_support::ToQByteArray(test_support::EncodeGif(gif));
}

// A GIF of screen, table and trailer: no image at all.
QByteArray ImagelessGif() { return StillGif(4, 4, 0, 0, 4, 4).left(13 + 6) + ';'; }

// Where a decoded GIF image differs from a frame: cleared pixels must be transparent, every
// other pixel opaque in the frame's colour. Empty when they agree.
QString Difference(const test_support::DecodedGif& gif, std::size_t index,
                   const frames::Frame& frame) {
  const test_support::DecodedImage& decoded = gif.images[index];
  if (decoded.width != frame.Width() || decoded.height != frame.Height()) {
    return QStringLiteral("size %1 x %2").arg(decoded.width).arg(decoded.height);
  }
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      const QRgb got = gif.Argb(decoded, x, y);
      if (IsCleared(frame, x, y)) {
        if (qAlpha(got) != 0) return QStringLiteral("(%1, %2) is not transparent").arg(x).arg(y);
        continue;
      }
      if (qAlpha(got) != 255 || QColor(got).rgb() != FrameColour(frame, x, y).rgb()) {
        return QStringLiteral("(%1, %2) is %3, not %4")
            .arg(x)
            .arg(y)
            .arg(QColor::fromRgba(got).name(QColor::HexArgb), FrameColour(frame, x, y).name());
      }
    }
  }
  return {};
}

test_support::DecodedGif DecodeGifFile(const QString& path) {
  return test_support::DecodeGifFile(test_support::ToPath(path));
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

namespace ui {

class TFileCommandsTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private:
  // The point of the preview over pixel (x, y) of an 8 x 6 frame: 61 x 61 preview pixels
  // each, from x = 16.
  static QPoint PointOf8x6(int x, int y) { return {16 + 61 * x + 30, 61 * y + 30}; }

  // The three pictures most tests load: an 8 x 6 PNG (white with a red block), an 8 x 6 BMP
  // (green with a blue block) and a 4 x 3 PNG (yellow) that is enlarged to the canvas.
  QStringList WriteThreePictures() {
    const QString a =
        Write(QStringLiteral("a.png"), Picture(8, 6, Qt::white, QRect(3, 2, 2, 2), Qt::red));
    const QString b =
        Write(QStringLiteral("b.bmp"), Picture(8, 6, Qt::green, QRect(0, 0, 3, 3), Qt::blue));
    const QString c = Write(QStringLiteral("c.png"), Picture(4, 3, Qt::yellow));
    return {a, b, c};
  }

  // Loads the three pictures in their order: a.png, the first line, is selected and shown.
  QStringList LoadThreePictures() {
    const QStringList files = WriteThreePictures();
    Load(files);
    return files;
  }

  QString FolderPath() const { return test_support::ToQString(FFolder->Path()); }
  QString FilePath(const QString& name) const { return FolderPath() + u'/' + name; }

  QString Write(const QString& name, const QImage& image) {
    const QString path = FilePath(name);
    if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
    return path;
  }

  QString WriteBytes(const QString& name, const QByteArray& bytes) {
    const QString path = FilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      qWarning("cannot write %s", qPrintable(path));
    }
    return path;
  }

  // What the picture loader says of a file, without the name the window puts before it.
  static QString RawLoaderMessage(const QString& path) {
    try {
      frames::LoadImageFrame(QFile::encodeName(path).toStdString(), 1, 1);
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(loads)");
  }

  // The error box's text for a file the load fails on: the loader's words led by the file's
  // name, unless they name the whole path already.
  static QString LoaderMessage(const QString& path) {
    const QString raw = RawLoaderMessage(path);
    if (raw.contains(path)) return ErrorBoxText(raw);
    return ErrorBoxText(QFileInfo(path).fileName() + QStringLiteral(": ") + raw);
  }

  // Every test starts from a fresh folder and a shown window whose dialogs the recording seam
  // answers.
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

  void loadAsksForImagesAndShowsTheFirst() {
    const QStringList files = WriteThreePictures();
    // The dialog's order, not sorted: the BMP comes first and sets the canvas.
    Load({files[1], files[0], files[2]});

    QCOMPARE(FDialogs->FileDialogs.size(), std::size_t{1});
    TFileDialogRequest expected;
    expected.title = QStringLiteral("アニメーションの画像を選択");
    expected.filter = QStringLiteral(
        "画像ファイル (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif");
    expected.multiSelect = true;
    expected.fileMustExist = true;
    QVERIFY(FDialogs->FileDialogs[0].request == expected);
    QCOMPARE(FDialogs->FileDialogs[0].owner, FForm.get());
    QVERIFY(FDialogs->Messages.empty());

    const TState state = StateOf(*FForm);
    QCOMPARE(state.lines, (QStringList{"b.bmp", "a.png", "c.png"}));
    QCOMPARE(state.frames.size(), std::size_t{3});
    QCOMPARE(state.selected, 0);
    QCOMPARE(state.mode, TPreviewMode::Frames);
    QVERIFY(!state.holdsGif);
    QCOMPARE(state.status, LoadedStatus(3, 8, 6));
    QCOMPARE(FrameColour(FForm->FFrames[0], 0, 0), QColor(Qt::blue));
    QCOMPARE(FrameColour(FForm->FFrames[1], 4, 3), QColor(Qt::red));
    QCOMPARE(FrameColour(FForm->FFrames[2], 7, 5), QColor(Qt::yellow));
    // The preview shows frame 0: blue at its top-left, green at its bottom-right.
    QCOMPARE(state.preview.pixelColor(PointOf8x6(0, 0)), QColor(Qt::blue));
    QCOMPARE(state.preview.pixelColor(PointOf8x6(7, 5)), QColor(Qt::green));
  }

  void loadingOneFileGivesOneFrameOfItsSize() {
    Load({Write(QStringLiteral("ONE.PNG"), Picture(3, 7, Qt::red))});
    QCOMPARE(FForm->FFrames.size(), std::size_t{1});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 3, 7));
    QCOMPARE(FForm->FFrameList->item(0)->text(), QStringLiteral("ONE.PNG"));
  }

  // A later picture is fitted to the first one's canvas: 2 x 1 stretched to 4 x 2 keeps its
  // left half red and its right half blue. Its line is its name without the folder.
  void aLaterPictureIsFittedToTheFirstsCanvas() {
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::blue);
    Load({Write(QStringLiteral("canvas.png"), Picture(4, 2, Qt::white)),
          Write(QStringLiteral("赤い.png"), picture)});
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FFrames.size(), std::size_t{2});
    QCOMPARE(FForm->FFrameList->item(1)->text(), QStringLiteral("赤い.png"));
    const frames::Frame& frame = FForm->FFrames[1];
    QCOMPARE(frame.Width(), 4);
    QCOMPARE(frame.Height(), 2);
    QCOMPARE(FrameColour(frame, 0, 0), QColor(Qt::red));
    QCOMPARE(FrameColour(frame, 1, 1), QColor(Qt::red));
    QCOMPARE(FrameColour(frame, 2, 0), QColor(Qt::blue));
    QCOMPARE(FrameColour(frame, 3, 1), QColor(Qt::blue));
  }

  // A new load replaces the frames of the last one, whichever mode the preview is in.
  void loadStopsAPlayingGifAndReplacesTheFrames() {
    QVERIFY(FForm->FPreview->HoldsGif());
    const QStringList files = WriteThreePictures();
    Load(files);
    QVERIFY(!FForm->FPreview->HoldsGif());

    View(WriteBytes(QStringLiteral("v.gif"), NoiseGif(2, 8)));
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    QVERIFY(FForm->FPreview->HoldsGif());
    Load({files[2]});
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QVERIFY(!FForm->FPreview->HoldsGif());
    QCOMPARE(FForm->FFrames.size(), std::size_t{1});
    QCOMPARE(FForm->FFrameList->count(), 1);
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 4, 3));
    QCOMPARE(FForm->FPreview->grab().toImage().pixelColor(260, 183), QColor(Qt::yellow));
  }

  void cancellingADialogChangesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("viewing");
    for (const char* command : {"load", "save", "view"}) {
      QTest::newRow(QByteArray(command).append(" over frames").constData())
          << QString::fromLatin1(command) << false;
      QTest::newRow(QByteArray(command).append(" while a GIF plays").constData())
          << QString::fromLatin1(command) << true;
    }
  }

  void cancellingADialogChangesNothing() {
    QFETCH(QString, command);
    QFETCH(bool, viewing);
    LoadThreePictures();
    ClickLine(*FForm, 1);
    // A still GIF, so that the preview stays comparable.
    if (viewing) View(WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    const TState before = StateOf(*FForm);
    const auto filesBefore = QDir(FolderPath()).entryList(QDir::Files);

    QPushButton* button = command == QStringLiteral("load")   ? FForm->FLoadButton
                          : command == QStringLiteral("save") ? FForm->FSaveButton
                                                              : FForm->FViewButton;
    const std::size_t dialogsBefore = FDialogs->FileDialogs.size();
    Click(button);

    QCOMPARE(FDialogs->FileDialogs.size(), dialogsBefore + 1);
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    QVERIFY(FDialogs->Messages.empty());
    QVERIFY(FDialogs->ProgressBoxes.empty());
    QCOMPARE(QDir(FolderPath()).entryList(QDir::Files), filesBefore);
  }

  void saveWithoutFramesAsksForImagesFirst() {
    Click(FForm->FSaveButton);
    QVERIFY(FDialogs->FileDialogs.empty());
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Information);
    QCOMPARE(FDialogs->Messages[0].caption, QStringLiteral("情報"));
    QCOMPARE(FDialogs->Messages[0].text, kNoFrames);
    QCOMPARE(FDialogs->Messages[0].owner, FForm.get());
    QCOMPARE(FForm->FStatus->text(), kStartStatus);
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
  }

  // A file after the first that cannot become a frame: the load brings nothing, and the
  // frames being edited stay with their selection, the delays and the undo history; the error
  // box names the file, the status says that nothing was loaded.
  void aLaterFileThatFailsKeepsTheFrames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: no such file
    QTest::addColumn<QString>("message");   // empty: what the loader says of the file
    QTest::newRow("missing") << "gone.png" << QByteArray() << QString();
    QTest::newRow("undecodable PNG") << "bad.png" << QByteArray("not a picture") << QString();
    QTest::newRow("empty PNG") << "empty.png" << QByteArray("") << QString();
    QTest::newRow("unknown extension")
        << "notes.txt" << QByteArray("hello")
        << QStringLiteral("notes.txt: 画像のファイル拡張子 (.txt) が不明です.");
    QTest::newRow("GIF without signature")
        << "bad.gif" << QByteArray("GIX89a")
        << QStringLiteral("bad.gif: GIF のシグネチャが無効です.");
    QTest::newRow("PNG declaring 60000 x 60000")
        << "bomb.png" << PngDeclaring(60000, 60000) << QString();
    QTest::newRow("GIF declaring 60000 x 60000")
        << "bomb.gif" << StillGif(60000, 60000, 0, 0, 1, 1) << QString();
    QTest::newRow("GIF cut off in its first image")
        << "cut.gif" << NoiseGif(1, 64).left(kNoiseFirstImageData + 100) << QString();
    QTest::newRow("GIF without image")
        << "empty.gif" << ImagelessGif() << QStringLiteral("画像を読み込めません: %1.");
  }

  void aLaterFileThatFailsKeepsTheFrames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QStringList good = WriteThreePictures();
    Load(good);
    ClickLine(*FForm, 2);
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    FForm->FDelayEdit->setText(QStringLiteral("50,20"));
    TState expected = StateOf(*FForm);
    expected.status = kNothingLoaded;

    const QString bad = bytes.isNull() ? FilePath(name) : WriteBytes(name, bytes);
    if (message.isEmpty()) message = LoaderMessage(bad);
    if (message.contains(QStringLiteral("%1"))) message = message.arg(bad);
    QVERIFY(!message.contains(QStringLiteral("(loads)")));
    Load({good[0], bad, good[2]});

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].caption, kTitle);
    QCOMPARE(FDialogs->Messages[0].text, message);
    const TState after = StateOf(*FForm);
    QVERIFY2(after == expected, qPrintable(Describe(expected) + " / " + Describe(after)));
    QCOMPARE(FForm->FDelayEdit->text(), QStringLiteral("50,20"));

    // The press before the load is still there to take back.
    FForm->UndoClick();
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("透明化を元に戻しました。"));
    QVERIFY(!IsCleared(FForm->FFrames[2], 0, 0));
  }

  // A file whose extension lies is named with what it really holds, as the batch command says.
  void aFileWhoseExtensionLiesIsNamedWithItsKind() {
    const QStringList good = WriteThreePictures();
    QFile::copy(good[0], FilePath(QStringLiteral("renamed.jpg")));
    const QString renamed = FilePath(QStringLiteral("renamed.jpg"));
    Load({good[1], renamed});
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    const QString raw = RawLoaderMessage(renamed);
    QVERIFY(raw.startsWith(QStringLiteral("JPEG エラー #")));
    QCOMPARE(FDialogs->Messages[0].text,
             QStringLiteral("renamed.jpg: ") + raw + QStringLiteral("（中身は PNG 画像です）."));
    QCOMPARE(FForm->FStatus->text(), kNothingLoaded);
  }

  // A JPEG cut short loads as far as it goes; the status says which file it was.
  void aJpegCutShortIsNamedInTheStatus() {
    test_support::JpegSpec spec;
    spec.width = 8;
    spec.height = 6;
    spec.samples.assign(8 * 6 * 3, 200);
    const std::vector<std::byte> jpeg = test_support::EncodeJpeg(spec);
    const QByteArray bytes = test_support::ToQByteArray(jpeg);
    const QString whole = WriteBytes(QStringLiteral("whole.jpg"), bytes);
    const QString cut = WriteBytes(QStringLiteral("cut.jpg"), bytes.left(bytes.size() - 8));
    Load({whole, cut});
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FFrames.size(), std::size_t{2});
    QCOMPARE(
        FForm->FStatus->text(),
        LoadedStatus(2, 8, 6) + QStringLiteral("（注意: cut.jpg はデータが途中で切れています）"));
    Load({whole});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 8, 6));
  }

  // An empty first picture gives no canvas; its second reading, as a frame, reports it, and
  // the frames before the load stay.
  void anEmptyFirstPictureKeepsTheFrames() {
    const QStringList good = WriteThreePictures();
    Load(good);
    const QString empty = WriteBytes(QStringLiteral("empty.gif"), ImagelessGif());
    Load({empty, good[0]});
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].text, QStringLiteral("画像を読み込めません: ") + empty + u'.');
    QCOMPARE(FForm->FFrames.size(), std::size_t{3});
    QCOMPARE(FForm->FFrameList->count(), 3);
    QCOMPARE(FForm->FStatus->text(), kNothingLoaded);
  }

  // A first file that cannot be read is met before anything changes but the status.
  void aFirstFileThatFailsChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: no such file
    QTest::addColumn<bool>("viewing");
    QTest::newRow("missing") << "gone.png" << QByteArray() << false;
    QTest::newRow("undecodable") << "bad.jpg" << QByteArray("\xff\xd8 not a JPEG") << false;
    QTest::newRow("unknown extension") << "a.tiff" << QByteArray("II*") << false;
    QTest::newRow("decompression bomb") << "bomb.png" << PngDeclaring(60000, 60000) << false;
    QTest::newRow("undecodable while a GIF plays") << "bad.bmp" << QByteArray("XX") << true;
  }

  void aFirstFileThatFailsChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, viewing);
    const QStringList good = WriteThreePictures();
    Load(good);
    ClickLine(*FForm, 2);
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    if (viewing) View(WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    TState before = StateOf(*FForm);

    const QString bad = bytes.isNull() ? FilePath(name) : WriteBytes(name, bytes);
    Load({bad, good[0]});

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].text, LoaderMessage(bad));
    before.status = kNothingLoaded;
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
  }

  void saveWritesTheFramesAndReports() {
    LoadThreePictures();
    // Clear the white around the red block of frame 0.
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    QCOMPARE(FForm->FStatus->text(), kCleared);
    QVERIFY(IsCleared(FForm->FFrames[0], 7, 5));
    QVERIFY(!IsCleared(FForm->FFrames[0], 3, 2));
    FForm->FDelayEdit->setText(QStringLiteral("50, 20"));
    ClickLine(*FForm, 1);
    const TState before = StateOf(*FForm);

    const QString path = FilePath(QStringLiteral("アニメ.gif"));
    Save(path);

    TFileDialogRequest expected;
    expected.save = true;
    expected.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    expected.defaultSuffix = QStringLiteral("gif");
    expected.confirmOverwrite = true;
    QVERIFY(FDialogs->FileDialogs.back().request == expected);
    QCOMPARE(FDialogs->FileDialogs.back().owner, FForm.get());

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Information);
    QCOMPARE(FDialogs->Messages[0].caption, QStringLiteral("情報"));
    QCOMPARE(FDialogs->Messages[0].text,
             QStringLiteral("アニメーションGIFを保存しました。\r\n") + path);
    QCOMPARE(FDialogs->Messages[0].owner, FForm.get());
    TState after = StateOf(*FForm);
    QCOMPARE(after.status, QStringLiteral("GIFを保存しました: ") + path);
    after.status = before.status;
    QVERIFY2(after == before, "the save changed frames, list, selection, preview or mode");

    const test_support::DecodedGif gif = DecodeGifFile(path);
    QCOMPARE(QByteArray::fromStdString(gif.version), QByteArray("GIF89a"));
    QCOMPARE(gif.width, 8);
    QCOMPARE(gif.height, 6);
    QCOMPARE(gif.loopCount, 0);
    QCOMPARE(gif.images.size(), std::size_t{3});
    const std::array<int, 3> delays{50, 20, 20};
    for (std::size_t i = 0; i < 3; ++i) {
      QCOMPARE(gif.images[i].delayCs, delays[i]);
      QCOMPARE(gif.images[i].disposal, 2);
      const QString difference = Difference(gif, i, FForm->FFrames[i]);
      QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(i) + difference));
    }
    QVERIFY(gif.images[0].transparentIndex >= 0);
    QCOMPARE(gif.images[1].transparentIndex, -1);
  }

  void loopCountComesFromTheEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("loopCount");
    // The rules are ParseLoopCount's and GetLoopExtensionCount's
    // (tests/frames/edit/loop_count_test.cpp); these rows show the edit's text reaching them.
    // The edit says how often the file plays, the extension how often it repeats.
    QTest::newRow("blanks around") << " 5 " << 4;
    QTest::newRow("once: no looping extension") << "1" << -1;
    QTest::newRow("full-width digit") << "\uFF13" << 2;
    QTest::newRow("ideographic space is no blank") << "\u30003" << 0;
  }

  void loopCountComesFromTheEdit() {
    QFETCH(QString, text);
    QFETCH(int, loopCount);
    Load({WriteThreePictures()[2]});
    FForm->FLoopEdit->setText(text);
    const QString path = FilePath(QStringLiteral("loop.gif"));
    Save(path);
    QCOMPARE(DecodeGifFile(path).loopCount, loopCount);
    QCOMPARE(FForm->FLoopEdit->text(), text);
  }

  void saveWhileAGifIsViewedWritesTheLoadedFrames() {
    LoadThreePictures();
    View(WriteBytes(QStringLiteral("v.gif"), NoiseGif(3, 20)));
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    const QString path = FilePath(QStringLiteral("out.gif"));
    Save(path);

    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    QVERIFY(FForm->FPreview->HoldsGif());
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("GIFを保存しました: ") + path);
    const test_support::DecodedGif gif = DecodeGifFile(path);
    QCOMPARE(gif.width, 8);
    QCOMPARE(gif.images.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i) QVERIFY(Difference(gif, i, FForm->FFrames[i]).isEmpty());
  }

  // Failed writes: the message, nothing else changes, and the next save works.
  void aFailedSaveChangesNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("full disk") << "/dev/full" << QStringLiteral("ストリームへの書き込みエラー");
    QTest::newRow("missing folder")
        << "missing/out.gif" << QStringLiteral("ファイル \"%1\" を作成できません。");
    QTest::newRow("folder as target")
        << "folder.gif" << QStringLiteral("ファイル \"%1\" を作成できません。");
  }

  void aFailedSaveChangesNothing() {
    QFETCH(QString, target);
    QFETCH(QString, messageStart);
    if (target == QStringLiteral("/dev/full") && !QFileInfo::exists(target)) {
      QSKIP("this system has no /dev/full");
    }
    LoadThreePictures();
    QVERIFY(QDir(FolderPath()).mkdir(QStringLiteral("folder.gif")));
    const QString path = target.startsWith(u'/') ? target : FilePath(target);
    const TState before = StateOf(*FForm);
    const auto entries = QDir(FolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    Save(path);

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].caption, kTitle);
    const QString start =
        messageStart.contains(QStringLiteral("%1")) ? messageStart.arg(path) : messageStart;
    QVERIFY2(FDialogs->Messages[0].text.startsWith(start), qPrintable(FDialogs->Messages[0].text));
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
    // No stray temporary file, and the folder is still a folder.
    QCOMPARE(QDir(FolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    QVERIFY(QFileInfo(FilePath(QStringLiteral("folder.gif"))).isDir());

    const QString good = FilePath(QStringLiteral("good.gif"));
    Save(good);
    QCOMPARE(FDialogs->Messages.size(), std::size_t{2});
    QCOMPARE(FDialogs->Messages[1].caption, QStringLiteral("情報"));
    QCOMPARE(DecodeGifFile(good).images.size(), std::size_t{3});
  }

  // GIF stores 16-bit sizes: a wider canvas loads, but the save refuses it with a message.
  void aCanvasTooWideForGifIsRefusedOnSave() {
    Load({Write(QStringLiteral("wide.png"), Picture(70000, 1, Qt::white))});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 70000, 1));
    const QString path = FilePath(QStringLiteral("wide.gif"));
    Save(path);
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QVERIFY2(FDialogs->Messages[0].text.contains(QStringLiteral("65535")),
             qPrintable(FDialogs->Messages[0].text));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 70000, 1));
  }

  void progressIsReportedPerFrameAndTheWrite() {
    LoadThreePictures();
    Save(FilePath(QStringLiteral("p.gif")));
    QCOMPARE(FDialogs->ProgressBoxes.size(), std::size_t{1});
    QCOMPARE(FDialogs->ProgressBoxes[0].owner, FForm.get());
    QCOMPARE(FDialogs->ProgressBoxes[0].caption, kTitle);
    using Step = std::pair<std::size_t, std::size_t>;
    QCOMPARE(FDialogs->ProgressSteps, (std::vector<Step>{{1, 4}, {2, 4}, {3, 4}}));
  }

  // Stopping the save in its progress box leaves the file that was at the path as it was,
  // shows no message box, and the status line says that nothing was written.
  void stoppingASaveLeavesTheOldFile() {
    LoadThreePictures();
    const QString path = WriteBytes(QStringLiteral("old.gif"), QByteArray("old content"));
    Save(FilePath(QStringLiteral("earlier.gif")));
    FDialogs->Messages.clear();
    FDialogs->ProgressSteps.clear();
    // The status no longer names the earlier save.
    TState before = StateOf(*FForm);
    before.status = QStringLiteral("保存を中止しました。ファイルは書き込まれていません。");
    const auto entries = QDir(FolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    FDialogs->CancelAfterSteps = 2;
    Save(path);

    QCOMPARE(FDialogs->ProgressSteps.size(), std::size_t{2});
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FileBytes(path), QByteArray("old content"));
    QCOMPARE(QDir(FolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));
  }

  // With Qt's progress box shown from the start, the save writes the very same file, and
  // its cancel button stops it cleanly.
  void theProgressBoxChangesNothingOfTheSave() {
    struct TShowingDialogs : TRecordingDialogs {
      std::unique_ptr<TProgress> ShowProgress(QWidget* owner, const QString& caption,
                                              const QString& text) override {
        TRecordingDialogs::ShowProgress(owner, caption, text);
        return qtDialogs.ShowProgress(owner, caption, text);
      }
      TQtDialogs qtDialogs{0};
    };
    TShowingDialogs dialogs;
    Load(WriteThreePictures(), dialogs);
    // An edit to take back, so that an undo during the save would change the frames.
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, PointOf8x6(0, 0));
    const frames::FrameList edited = FForm->FFrames;
    const QString quiet = FilePath(QStringLiteral("quiet.gif"));
    {
      TRecordingDialogs plain;
      Save(quiet, plain);
      QCOMPARE(plain.Messages.size(), std::size_t{1});
    }

    bool seen = false;
    bool modal = false;
    bool dropTaken = true;
    QString label;
    const QString other = FilePath(QStringLiteral("c.png"));
    QTimer::singleShot(0, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(window);
        if (box == nullptr || !box->isVisible()) continue;
        seen = true;
        modal = box->windowModality() == Qt::ApplicationModal;
        label = box->labelText();
        // Files dropped on the window meanwhile must not replace the frames being written.
        const auto data = FileData({other});
        dropTaken = Drop(*FForm, *data);
        // Nor may the edits or a test play reach them.
        FForm->UndoClick();
        FForm->RemoveFrameClick();
        FForm->FrameDropped(0, 2);
        FForm->TestPlayClick();
      }
    });
    const QString shown = FilePath(QStringLiteral("shown.gif"));
    Save(shown, dialogs);
    QVERIFY(seen);
    QVERIFY(modal);
    QVERIFY(!dropTaken);
    QCOMPARE(FForm->FFrames.size(), std::size_t{3});
    QVERIFY(FForm->FFrames == edited);
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QVERIFY(!FForm->FTestPlayEncode);
    QCOMPARE(label, QStringLiteral("アニメーションGIFを保存しています…"));
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text,
             QStringLiteral("アニメーションGIFを保存しました。\r\n") + shown);
    QCOMPARE(FileBytes(shown), FileBytes(quiet));
    QVERIFY(!FileBytes(quiet).isEmpty());

    // Its cancel button stops the next save before the file is touched; the status says so.
    QTimer::singleShot(0, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(window);
        if (box == nullptr || !box->isVisible()) continue;
        if (auto* cancel = box->findChild<QPushButton*>())
          QTest::mouseClick(cancel, Qt::LeftButton);
      }
    });
    const QString cancelled = FilePath(QStringLiteral("cancelled.gif"));
    Save(cancelled, dialogs);
    QVERIFY(!QFileInfo::exists(cancelled));
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(FForm->FStatus->text(),
             QStringLiteral("保存を中止しました。ファイルは書き込まれていません。"));
  }

  void viewPlaysAGifAndNamesItsLogicalScreen() {
    LoadThreePictures();
    ClickLine(*FForm, 2);
    const TState before = StateOf(*FForm);
    // The first image is 5 x 5 inside a logical screen of 30 x 20.
    const QString path = WriteBytes(QStringLiteral("見る.gif"), StillGif(30, 20, 10, 5, 5, 5));
    View(path);

    TFileDialogRequest expected;
    expected.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
    QVERIFY(FDialogs->FileDialogs.back().request == expected);
    QCOMPARE(FDialogs->FileDialogs.back().owner, FForm.get());
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("GIFを再生中（30 x 20）: ") + path);
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    QVERIFY(FForm->FPreview->HoldsGif());
    const TState after = StateOf(*FForm);
    QVERIFY(after.frames == before.frames);
    QCOMPARE(after.lines, before.lines);
    QCOMPARE(after.selected, 2);
    // The screen is shown 520 x 346 from y = 10, 17.3 preview pixels to a GIF pixel: blue
    // background, the red image over screen pixels (10, 5) to (14, 9).
    QCOMPARE(after.preview.pixelColor(5, 100), QColor(Qt::blue));
    QCOMPARE(after.preview.pixelColor(173 + 40, 86 + 40), QColor(Qt::red));
  }

  // A GIF cut off after its first complete image plays what it holds.
  void viewPlaysWhatATruncatedGifHolds() {
    const QByteArray whole = NoiseGif(2, 64);
    const QString path = WriteBytes(QStringLiteral("cut.gif"), whole.left(whole.size() - 200));
    View(path);
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("GIFを再生中（64 x 64）: ") + path);
  }

  void aViewThatFailsChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: no such file
    QTest::addColumn<QString>("message");   // empty: see below
    QTest::newRow("not a GIF") << "picture.gif" << QByteArray("\x89PNG\r\n\x1a\n", 8)
                               << QStringLiteral("GIF のシグネチャが無効です.");
    QTest::newRow("missing") << "gone.gif" << QByteArray() << QString();
    QTest::newRow("huge logical screen")
        << "huge.gif" << StillGif(65535, 65535, 0, 0, 1, 1) << QString();
    QTest::newRow("cut off in the first image")
        << "cut.gif" << NoiseGif(1, 64).left(kNoiseFirstImageData + 100) << QString();
    QTest::newRow("header only") << "short.gif" << QByteArray("GIF89a\x01") << QString();
  }

  void aViewThatFailsChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    LoadThreePictures();
    View(WriteBytes(QStringLiteral("v.gif"), StillGif(4, 4, 0, 0, 4, 4)));
    const TState before = StateOf(*FForm);

    const QString path = bytes.isNull() ? FilePath(name) : WriteBytes(name, bytes);
    View(path);

    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].kind, TMessageKind::Error);
    QCOMPARE(FDialogs->Messages[0].caption, kTitle);
    if (!message.isEmpty()) {
      QCOMPARE(FDialogs->Messages[0].text, message);
    } else {
      // The reader's own message, whatever its wording: the file, or what is wrong with it.
      QVERIFY(!FDialogs->Messages[0].text.isEmpty());
      if (bytes.isNull()) QVERIFY(FDialogs->Messages[0].text.contains(path));
    }
    const TState after = StateOf(*FForm);
    QVERIFY2(after == before, qPrintable(Describe(before) + " / " + Describe(after)));

    // Still usable: a good GIF plays.
    View(WriteBytes(QStringLiteral("w.gif"), StillGif(6, 3, 0, 0, 6, 3)));
    QCOMPARE(FForm->FStatus->text(), QStringLiteral("GIFを再生中（6 x 3）: ") + FilePath("w.gif"));
  }

  void viewingANonGifFromStartUpKeepsTheSample() {
    View(Write(QStringLiteral("a.png"), Picture(4, 4, Qt::red)));
    QCOMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].text, QStringLiteral("GIF のシグネチャが無効です."));
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    QVERIFY(FForm->FPreview->HoldsGif());
    QCOMPARE(FForm->FStatus->text(), kStartStatus);
  }

  // Presses on frames of extreme shape: a 1 x 1 frame fills the preview's height; a frame of
  // 60000 x 1 is drawn 0 pixels high, yet the one preview row the mapping gives it clears.
  void pressesOnExtremeFrames() {
    Load({Write(QStringLiteral("dot.png"), Picture(1, 1, Qt::white))});
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, QPoint(76, 183));
    QVERIFY(!IsCleared(FForm->FFrames[0], 0, 0));
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, QPoint(260, 183));
    QVERIFY(IsCleared(FForm->FFrames[0], 0, 0));
    QCOMPARE(FForm->FStatus->text(), kCleared);

    Load({Write(QStringLiteral("line.png"),
                Picture(60000, 1, Qt::white, QRect(30000, 0, 30000, 1), Qt::red))});
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(1, 60000, 1));
    const QString loaded = FForm->FStatus->text();
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, QPoint(100, 183));
    QVERIFY(!IsCleared(FForm->FFrames[0], 0, 0));
    QCOMPARE(FForm->FStatus->text(), loaded);
    QTest::mouseClick(FForm->FPreview, Qt::LeftButton, {}, QPoint(100, 182));
    QVERIFY(IsCleared(FForm->FFrames[0], 0, 0));
    QVERIFY(IsCleared(FForm->FFrames[0], 29999, 0));
    QVERIFY(!IsCleared(FForm->FFrames[0], 30000, 0));
    QCOMPARE(FForm->FStatus->text(), kCleared);
    QVERIFY(FDialogs->Messages.empty());

    const QString path = FilePath(QStringLiteral("line.gif"));
    Save(path);
    const test_support::DecodedGif gif = DecodeGifFile(path);
    QCOMPARE(gif.width, 60000);
    QVERIFY(Difference(gif, 0, FForm->FFrames[0]).isEmpty());
  }

  void droppedFilesLoadInTheirOrder() {
    const QStringList files = WriteThreePictures();
    const auto data = FileData({files[2], files[0]});
    QVERIFY(Drop(*FForm, *data));
    QTRY_COMPARE(FForm->FFrameList->count(), 2);

    QCOMPARE(FForm->FFrameList->item(0)->text(), QStringLiteral("c.png"));
    QCOMPARE(FForm->FFrameList->item(1)->text(), QStringLiteral("a.png"));
    QCOMPARE(FForm->FStatus->text(), LoadedStatus(2, 4, 3));
    QCOMPARE(FForm->FMode, TPreviewMode::Frames);
    QVERIFY(FDialogs->FileDialogs.empty());
  }

  void aDroppedFileOfUnknownKindIsReported() {
    const QStringList files = WriteThreePictures();
    const QString text = WriteBytes(QStringLiteral("notes.txt"), QByteArray("hello"));
    const auto data = FileData({files[0], text});
    QVERIFY(Drop(*FForm, *data));
    QTRY_COMPARE(FDialogs->Messages.size(), std::size_t{1});
    QCOMPARE(FDialogs->Messages[0].text,
             QStringLiteral("notes.txt: 画像のファイル拡張子 (.txt) が不明です."));
    QVERIFY(FForm->FFrames.empty());
    QCOMPARE(FForm->FStatus->text(), kNothingLoaded);
  }

  // Only local files load: a drag that carries anything else is refused as a whole.
  void dragsOfOtherThanLocalFilesAreRefused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("text");
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png"))}
                                 << false;
    QTest::newRow("local and web") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                                                  QUrl(QStringLiteral("https://example.org/b.png"))}
                                   << false;
    QTest::newRow("plain text") << QList<QUrl>{} << true;
  }

  void dragsOfOtherThanLocalFilesAreRefused() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, text);
    const auto data = UrlData(urls);
    if (text) data->setText(QStringLiteral("/tmp/a.png"));
    QVERIFY(!Drop(*FForm, *data));
    // A drop that arrives all the same (the drag manager does not send it) loads nothing.
    QVERIFY(!DropUnasked(*FForm, *data));
    QCoreApplication::processEvents();
    QVERIFY(FDialogs->Messages.empty());
    QCOMPARE(FForm->FStatus->text(), kStartStatus);
    QCOMPARE(FForm->FMode, TPreviewMode::PlayingGif);
    // The edits leave dropped files to the window instead of taking their names as text.
    QVERIFY(!FForm->FLoopEdit->acceptDrops());
    QVERIFY(!FForm->FDelayEdit->acceptDrops());
  }
};

}  // namespace ui

using ui::TFileCommandsTest;
PELLIMO_UI_TEST(TFileCommandsTest)

#include "file_commands_test.moc"

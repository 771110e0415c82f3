// The main window's commands that bring frames in without starting afresh, both in the frame
// list's menu and each one step of the history: a GIF's frames read for editing, in place of
// the frames there, with its delays and loop count; and pictures added after the frames there,
// fitted onto their canvas as a load fits its later files.

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/edit/loop_count.h"
#include "frames/errors.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"

namespace ui {

namespace {

const QString kEditGifText = QStringLiteral("GIFを読み込んで編集…");
const QString kAddImagesText = QStringLiteral("画像を追加…");
const QKeySequence kEditGifKey(Qt::CTRL | Qt::SHIFT | Qt::Key_G);
const QKeySequence kAddImagesKey(Qt::CTRL | Qt::SHIFT | Qt::Key_L);

TFileDialogRequest EditGifDialogRequest() {
  TFileDialogRequest request;
  request.title = QStringLiteral("編集するGIFを選択");
  request.filter = QStringLiteral("GIFファイル (*.gif)|*.gif");
  request.fileMustExist = true;
  return request;
}

TFileDialogRequest AddImagesDialogRequest() {
  TFileDialogRequest request;
  request.title = QStringLiteral("追加する画像を選択");
  request.filter = QStringLiteral(
      "画像ファイル (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif");
  request.multiSelect = true;
  request.fileMustExist = true;
  return request;
}

}  // namespace

void TMainForm::SetUpGifCommands() {
  auto* editGif = new QAction(this);
  editGif->setShortcut(kEditGifKey);
  addAction(editGif);
  connect(editGif, &QAction::triggered, this, &TMainForm::EditGifClick);
  auto* addImages = new QAction(this);
  addImages->setShortcut(kAddImagesKey);
  addAction(addImages);
  connect(addImages, &QAction::triggered, this, &TMainForm::AddImagesClick);
}

void TMainForm::AddGifMenuLines(QMenu& menu) {
  // Refused, like a drop, while a save reads the frames; a playing GIF gives way to the frames.
  const bool free = !FramesBusy() && !LoadRunning();
  menu.addSeparator();
  QAction* editGif = menu.addAction(kEditGifText);
  editGif->setShortcut(kEditGifKey);
  editGif->setEnabled(free);
  connect(editGif, &QAction::triggered, this, &TMainForm::EditGifClick);
  QAction* addImages = menu.addAction(kAddImagesText);
  addImages->setShortcut(kAddImagesKey);
  addImages->setEnabled(free);
  connect(addImages, &QAction::triggered, this, &TMainForm::AddImagesClick);
}

void TMainForm::EditGifClick() {
  GuardHandler([this] {
    if (FramesBusy() || LoadRunning()) return;
    const QStringList chosen = Dialogs().ChooseFiles(this, EditGifDialogRequest());
    if (chosen.isEmpty()) return;
    EditGifFile(chosen.front());
  });
}

void TMainForm::EditGifFile(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  // Read and composed away from the window, as a load is; whatever stops it changes nothing
  // but the status.
  const QString nothingRead = QStringLiteral("読み込みに失敗したため、何も読み込んでいません。");
  std::optional<TLoadedFrames> loaded;
  try {
    loaded = LoadGifFramesAside(this, fileName);
  } catch (...) {
    FStatus->setText(nothingRead);
    throw;
  }
  if (!loaded) return;
  if (loaded->cancelled) {
    FStatus->setText(QStringLiteral("読み込みを中止しました。何も読み込んでいません。"));
    return;
  }
  // A save's progress box lets a queued drop through; the frames it reads must stay.
  if (FramesBusy()) return;
  const QString delaysAfter = QString::fromStdString(frames::DelayText(loaded->delaysCs));
  const QString loopsAfter = QString::number(frames::GetBrowserPlays(loaded->loopCount));
  const std::int32_t width = loaded->canvasWidth;
  const std::int32_t height = loaded->canvasHeight;
  frames::FrameList gifFrames = std::move(loaded->frames);
  QStringList lines = std::move(loaded->lines);

  EnterMode(TPreviewMode::Frames);
  TFrameSet set{std::move(gifFrames), std::move(lines)};
  const TEditHistory::TDelayChange delays{SelectedLine(), FDelayEdit->text(), delaysAfter};
  const TEditHistory::TDelayChange loops{0, FLoopEdit->text(), loopsAfter};
  {
    const QSignalBlocker noClick(FFrameList);
    SwapFrameSet(FFrames, *FFrameList, set);
  }
  const QString done = QStringLiteral("%1 のフレームを%2枚読み込みました（キャンバス %3 x %4）。")
                           .arg(name, QString::number(FFrames.size()), QString::number(width),
                                QString::number(height));
  FHistory.RecordReplace(std::move(set), delays, loops, done,
                         QStringLiteral("GIFの読み込みを元に戻しました。"));
  FDelayEdit->setText(delaysAfter);
  FLoopEdit->setText(loopsAfter);
  SelectAndShow(0);
  FStatus->setText(done);
}

void TMainForm::AddImagesClick() {
  GuardHandler([this] {
    if (FramesBusy() || LoadRunning()) return;
    const QStringList fileNames = Dialogs().ChooseFiles(this, AddImagesDialogRequest());
    if (fileNames.isEmpty()) return;
    AddImageFiles(fileNames);
  });
}

void TMainForm::AddImageFiles(const QStringList& fileNames) {
  // Without frames there is no canvas yet: the first picture sets it, as in a load.
  std::optional<TCanvasSize> canvas;
  if (!FFrames.empty()) canvas = TCanvasSize{FFrames.front().Width(), FFrames.front().Height()};
  const QString nothingAdded = QStringLiteral("読み込みに失敗したため、何も追加していません。");
  std::optional<TLoadedFrames> loaded;
  try {
    loaded = LoadFramesAside(this, fileNames, FLoadFit, canvas);
  } catch (...) {
    FStatus->setText(nothingAdded);
    throw;
  }
  if (!loaded) return;
  if (loaded->cancelled) {
    FStatus->setText(QStringLiteral("追加を中止しました。何も追加していません。"));
    return;
  }
  if (loaded->failure) {
    FStatus->setText(nothingAdded);
    std::rethrow_exception(loaded->failure);
  }
  // The frames may have changed while the files were read (a save's progress box lets a
  // queued drop through): added to another canvas they would not fit.
  if (FramesBusy() || (canvas && (FFrames.empty() || FFrames.front().Width() != canvas->width ||
                                  FFrames.front().Height() != canvas->height))) {
    return;
  }
  EnterMode(TPreviewMode::Frames);
  const std::size_t count = FFrames.size();
  TFrameSet added{std::move(loaded->frames), loaded->lines};
  {
    const QSignalBlocker noClick(FFrameList);
    AppendFrames(FFrames, *FFrameList, added);
  }
  const QString done =
      QStringLiteral("%1枚を追加しました（全%2枚、キャンバス %3 x %4）。")
          .arg(QString::number(FFrames.size() - count), QString::number(FFrames.size()),
               QString::number(loaded->canvasWidth), QString::number(loaded->canvasHeight));
  FHistory.RecordAppend(count, done, QStringLiteral("画像の追加を元に戻しました。"));
  SelectAndShow(count);
  FStatus->setText(loaded->cutShort.isEmpty()
                       ? done
                       : done + QStringLiteral("（注意: %1 はデータが途中で切れています）")
                                    .arg(loaded->cutShort.join(QStringLiteral("、"))));
}

}  // namespace ui

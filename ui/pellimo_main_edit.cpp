// The main window's editing commands: undo and redo, frames removed and moved in the list,
// the test play of the result, and the keys and context menus that reach them. None of them
// shows a control of its own: they are found by their keys and by a right click.

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/edit/loop_count.h"
#include "frames/errors.h"
#include "frames/load/load_memory.h"
#include "frames/play/gif_player.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"
#include "ui/preview.h"
#include "ui/test_play.h"

namespace ui {

namespace {

const QString kUndoText = QStringLiteral("元に戻す");
const QString kRedoText = QStringLiteral("やり直し");
const QString kTestPlayText = QStringLiteral("テスト再生");
const QString kRemoveText = QStringLiteral("削除");
const QString kMoveUpText = QStringLiteral("上へ移動");
const QString kMoveDownText = QStringLiteral("下へ移動");
const QString kSaveSmallText = QStringLiteral("小さく保存…");

const QKeySequence kUndoKey(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedoKey(Qt::CTRL | Qt::Key_Y);
const QKeySequence kRedoShiftKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence kTestPlayKey(Qt::Key_F5);
const QKeySequence kRemoveKey(Qt::Key_Delete);
const QKeySequence kMoveUpKey(Qt::CTRL | Qt::Key_Up);
const QKeySequence kMoveDownKey(Qt::CTRL | Qt::Key_Down);
const QKeySequence kSaveSmallKey(Qt::CTRL | Qt::SHIFT | Qt::Key_S);

// A key of the whole window (context Qt::WindowShortcut) or of one control only.
template <typename Handler>
QAction* AddKey(QWidget& owner, const QList<QKeySequence>& keys, Qt::ShortcutContext context,
                TMainForm* receiver, Handler handler) {
  auto* action = new QAction(&owner);
  action->setShortcuts(keys);
  action->setShortcutContext(context);
  owner.addAction(action);
  QObject::connect(action, &QAction::triggered, receiver, handler);
  return action;
}

// A line of a context menu with its key shown beside it.
template <typename Handler>
void AddMenuLine(QMenu& menu, const QString& text, const QKeySequence& key, bool enabled,
                 TMainForm* receiver, Handler handler) {
  QAction* action = menu.addAction(text);
  action->setShortcut(key);
  action->setEnabled(enabled);
  QObject::connect(action, &QAction::triggered, receiver, handler);
}

}  // namespace

void TMainForm::SetUpEditing() {
  // Of the whole window, so that they work wherever the focus is; an edit with the focus keeps
  // Ctrl+Z and Ctrl+Shift+Z for its own text, as every edit does.
  AddKey(*this, {QKeySequence(Qt::CTRL | Qt::Key_O)}, Qt::WindowShortcut, this,
         &TMainForm::LoadClick);
  AddKey(*this, {QKeySequence(Qt::CTRL | Qt::Key_S)}, Qt::WindowShortcut, this,
         &TMainForm::SaveClick);
  AddKey(*this, {kSaveSmallKey}, Qt::WindowShortcut, this, &TMainForm::SaveSmallClick);
  AddKey(*this, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, Qt::WindowShortcut, this,
         &TMainForm::ViewClick);
  AddKey(*this, {QKeySequence(Qt::CTRL | Qt::Key_Q)}, Qt::WindowShortcut, this,
         &TMainForm::CloseClick);
  AddKey(*this, {kUndoKey}, Qt::WindowShortcut, this, &TMainForm::UndoClick);
  AddKey(*this, {kRedoKey, kRedoShiftKey}, Qt::WindowShortcut, this, &TMainForm::RedoClick);
  AddKey(*this, {kTestPlayKey}, Qt::WindowShortcut, this, &TMainForm::TestPlayClick);
  AddKey(*this, {QKeySequence(Qt::Key_Escape)}, Qt::WindowShortcut, this, &TMainForm::EscapePress);
  // Only in the list: in an edit, Delete deletes text.
  AddKey(*FFrameList, {kRemoveKey}, Qt::WidgetShortcut, this, &TMainForm::RemoveFrameClick);
  AddKey(*FFrameList, {kMoveUpKey}, Qt::WidgetShortcut, this, &TMainForm::MoveFrameUpClick);
  AddKey(*FFrameList, {kMoveDownKey}, Qt::WidgetShortcut, this, &TMainForm::MoveFrameDownClick);

  FPreview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FPreview, &QWidget::customContextMenuRequested, this, &TMainForm::PreviewMenu);
  FFrameList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FFrameList, &QWidget::customContextMenuRequested, this, &TMainForm::FrameListMenu);
  connect(FFrameList, &TFrameListBox::LineDropped, this, &TMainForm::FrameDropped);
  // A press on the line already selected changes no selection, yet ends a test play too.
  connect(FFrameList, &QListWidget::itemPressed, this, [this] {
    GuardHandler([this] {
      if (FMode == TPreviewMode::TestPlay) EndTestPlay();
    });
  });
}

void TMainForm::SelectAndShow(std::optional<std::size_t> line) {
  if (!line || *line >= FFrames.size()) {
    FPreview->Clear();
    return;
  }
  {
    // Selecting from code is no click of the user's.
    const QSignalBlocker noClick(FFrameList);
    FFrameList->setCurrentRow(static_cast<int>(*line));
  }
  FFrameList->scrollToItem(FFrameList->currentItem());
  FPreview->ShowFrame(FFrames[*line]);
}

void TMainForm::UndoClick() {
  // Like presses on the preview, nothing while a GIF plays: the frames are not in view.
  GuardHandler([this] {
    if (!FramesEditable()) return;
    std::optional<TEditHistory::TOutcome> outcome;
    {
      const QSignalBlocker noClick(FFrameList);
      outcome = FHistory.Undo(FFrames, *FFrameList);
    }
    if (!outcome) return;
    if (outcome->delayText) FDelayEdit->setText(*outcome->delayText);
    if (outcome->loopText) FLoopEdit->setText(*outcome->loopText);
    SelectAndShow(outcome->line);
    FStatus->setText(outcome->status);
  });
}

void TMainForm::RedoClick() {
  GuardHandler([this] {
    if (!FramesEditable()) return;
    // A bounce done again copies its frames again: refused, as at first, when they would
    // not fit.
    if (const std::size_t copies = FHistory.CopiesToRedo(); copies > 0) {
      frames::CheckCopyMemory(FFrames.front().Width(), FFrames.front().Height(), copies,
                              AvailableMemory());
    }
    std::optional<TEditHistory::TOutcome> outcome;
    {
      const QSignalBlocker noClick(FFrameList);
      outcome = FHistory.Redo(FFrames, *FFrameList);
    }
    if (!outcome) return;
    if (outcome->delayText) FDelayEdit->setText(*outcome->delayText);
    if (outcome->loopText) FLoopEdit->setText(*outcome->loopText);
    SelectAndShow(outcome->line);
    FStatus->setText(outcome->status);
  });
}

void TMainForm::RemoveFrameClick() {
  GuardHandler([this] {
    if (!FramesEditable()) return;
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    frames::Frame removed;
    QString name;
    {
      const QSignalBlocker noClick(FFrameList);
      name = TakeFrameLine(FFrames, *FFrameList, *line, removed);
    }
    FHistory.RecordRemoval(*line, std::move(removed), std::move(name));
    // The next line takes the removed one's place; after the last line, the one before it.
    std::optional<std::size_t> next;
    if (!FFrames.empty()) next = std::min(*line, FFrames.size() - 1);
    SelectAndShow(next);
    FStatus->setText(QStringLiteral("フレームを削除しました。"));
  });
}

void TMainForm::MoveFrameUpClick() {
  GuardHandler([this] { MoveSelectedFrame(-1); });
}

void TMainForm::MoveFrameDownClick() {
  GuardHandler([this] { MoveSelectedFrame(1); });
}

void TMainForm::MoveSelectedFrame(int by) {
  const std::optional<std::size_t> line = SelectedLine();
  if (!line) return;
  const auto to = static_cast<std::ptrdiff_t>(*line) + by;
  if (to < 0) return;
  FrameDropped(static_cast<int>(*line), static_cast<int>(to));
}

void TMainForm::FrameDropped(int from, int to) {
  GuardHandler([this, from, to] {
    if (!FramesEditable()) return;
    if (from < 0 || to < 0 || from == to) return;
    const auto source = static_cast<std::size_t>(from);
    const auto target = static_cast<std::size_t>(to);
    if (source >= FFrames.size() || target >= FFrames.size()) return;
    {
      const QSignalBlocker noClick(FFrameList);
      MoveFrameLine(FFrames, *FFrameList, source, target);
    }
    FHistory.RecordMove(source, target);
    SelectAndShow(target);
    FStatus->setText(QStringLiteral("フレームを移動しました。"));
  });
}

void TMainForm::TestPlayClick() {
  GuardHandler([this] {
    if (FramesBusy()) return;
    if (FMode == TPreviewMode::TestPlay) {
      EndTestPlay();
      return;
    }
    if (FFrames.empty()) {
      Dialogs().ShowMessage(this, TMessageKind::Information, QStringLiteral("情報"),
                            QStringLiteral("先に画像を読み込んでください。"));
      return;
    }
    std::vector<std::int32_t> delaysCs =
        frames::FrameDelays(FDelayEdit->text().toStdString(), FFrames.size());
    const std::optional<std::uint16_t> loopCount =
        frames::GetLoopExtensionCount(frames::ParseLoopCount(FLoopEdit->text().toStdString()));
    // The encode of an earlier test play may still be finishing its last frames.
    FTestPlayEncode.reset();
    // Playing starts with the first frame, the rest being encoded meanwhile. Until the play
    // ends the frames stay as they are: edits wait in TestPlay mode, and whatever would change
    // the frames (a press, a load) ends the test play first.
    FTestPlayEncode = std::make_unique<TTestPlayEncode>(FFrames, std::move(delaysCs), loopCount);
    TTestPlayEncode* encode = FTestPlayEncode.get();
    connect(encode, &TTestPlayEncode::FirstFrame, this, [this, encode] {
      GuardHandler([this, encode] {
        if (FMode != TPreviewMode::TestPlay) return;
        // A browser shows the file: its timing and its loops.
        FPreview->PlayGif(std::make_unique<frames::GifPlayback>(encode->Bytes(), GifWindowColour(),
                                                                frames::PlaybackRules::Browser));
        FStatus->setText(QStringLiteral("テスト再生中（Esc または F5 で終了）"));
      });
    });
    connect(encode, &TTestPlayEncode::MoreBytes, FPreview, &TPreview::BytesArrived);
    const auto fail = [this](const QString& message) {
      GuardHandler([this, &message] {
        if (FMode != TPreviewMode::TestPlay) return;
        EndTestPlay();
        throw frames::Error(message.toStdString());
      });
    };
    connect(encode, &TTestPlayEncode::Failed, this, fail);
    connect(FPreview, &TPreview::PlaybackFailed, encode, fail);
    EnterMode(TPreviewMode::TestPlay);
    FStatus->setText(QStringLiteral("テスト再生の準備をしています…"));
  });
}

void TMainForm::EscapePress() {
  GuardHandler([this] {
    if (FMode == TPreviewMode::TestPlay) EndTestPlay();
    if (FMode == TPreviewMode::Crop) LeaveCrop();
  });
}

void TMainForm::StopTestPlayEncode() {
  if (FTestPlayEncode) FTestPlayEncode->Stop();
}

void TMainForm::EndTestPlay() {
  EnterMode(TPreviewMode::Frames);
  SelectAndShow(SelectedLine());
  FStatus->setText(QStringLiteral("テスト再生を終了しました。"));
}

void TMainForm::PreviewMenu(QPoint position) {
  GuardHandler([this, position] {
    QMenu menu(this);
    // Nothing to take back while a GIF plays or a crop is being drawn.
    const bool showsFrames = FMode == TPreviewMode::Frames;
    AddMenuLine(menu, kUndoText, kUndoKey, showsFrames && FHistory.CanUndo(), this,
                &TMainForm::UndoClick);
    AddMenuLine(menu, kRedoText, kRedoKey, showsFrames && FHistory.CanRedo(), this,
                &TMainForm::RedoClick);
    menu.addSeparator();
    AddMenuLine(menu, kTestPlayText, kTestPlayKey, !FFrames.empty(), this,
                &TMainForm::TestPlayClick);
    AddMenuLine(menu, kSaveSmallText, kSaveSmallKey, !FFrames.empty(), this,
                &TMainForm::SaveSmallClick);
    AddPreviewEdgeLines(menu, position);
    AddCropMenuLines(menu, true);
    menu.exec(FPreview->mapToGlobal(position));
  });
}

void TMainForm::FrameListMenu(QPoint position) {
  GuardHandler([this, position] {
    const std::optional<std::size_t> line = SelectedLine();
    const bool editable = FMode == TPreviewMode::Frames && line && *line < FFrames.size();
    QMenu menu(this);
    AddMenuLine(menu, kRemoveText, kRemoveKey, editable, this, &TMainForm::RemoveFrameClick);
    AddMenuLine(menu, kMoveUpText, kMoveUpKey, editable && *line > 0, this,
                &TMainForm::MoveFrameUpClick);
    AddMenuLine(menu, kMoveDownText, kMoveDownKey, editable && *line + 1 < FFrames.size(), this,
                &TMainForm::MoveFrameDownClick);
    menu.addSeparator();
    AddMenuLine(menu, kSaveSmallText, kSaveSmallKey, !FFrames.empty(), this,
                &TMainForm::SaveSmallClick);
    AddTimingMenuLines(menu);
    AddListLoadLines(menu);
    AddCropMenuLines(menu, false);
    AddGifMenuLines(menu);
    menu.exec(FFrameList->viewport()->mapToGlobal(position));
  });
}

}  // namespace ui

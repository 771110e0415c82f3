#pragma once

#include <QMargins>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/test_play.h"

class QLineEdit;
class QMenu;
class QPushButton;

namespace Ui {
class TMainForm;
}

namespace ui {

class TPreview;

// A resource that the program carries is missing from it.
class EResNotFound : public frames::Error {
 public:
  using frames::Error::Error;
};

// The program's one window: buttons, the loop and delay edits, the frame list, the preview
// and the status line. It owns the frames of the most recent load.
class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // What the preview shows, which decides what a press, a selection and an edit of the frames
  // do. Entered only through EnterMode.
  enum class TPreviewMode {
    // The selected frame: a press clears its background; undo and the list edit the frames.
    Frames,
    // The sample or a viewed GIF; the frames stay as they are, presses and edits do nothing.
    PlayingGif,
    // The frames as the save would write them, played while they are encoded, from F5 on (also
    // while the first frame is being encoded). Edits do nothing; a press, a selection, Esc or
    // F5 end it, and whatever replaces the frames ends it first.
    TestPlay,
  };
  Q_ENUM(TPreviewMode)

  // Builds the layout and starts the sample animation; throws when the sample cannot be
  // played (EResNotFound without it, the reader's error for data that is not a GIF).
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

 private slots:
  void LoadClick();
  void SaveClick();
  void SaveSmallClick();
  void ViewClick();
  void CloseClick();
  void FrameSelect();
  void PreviewClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);
  // Editing (pellimo_main_edit.cpp): undo and redo of clears, removals and moves; frames
  // removed and moved in the list; the test play; their keys and context menus.
  void UndoClick();
  void RedoClick();
  void RemoveFrameClick();
  void MoveFrameUpClick();
  void MoveFrameDownClick();
  void FrameDropped(int from, int to);
  void TestPlayClick();
  void EscapePress();
  void PreviewMenu(QPoint position);
  void FrameListMenu(QPoint position);
  // Timing and order of play (pellimo_main_timing.cpp), from the frame list's context menu:
  // the time of the selected frame or of every frame, twice or half the speed, the frames
  // reversed or bounced. Each rewrites the delay text and is one step of the history.
  void FrameDelayClick();
  void AllDelaysClick();
  void SpeedUpClick();
  void SlowDownClick();
  void ReverseClick();
  void BounceClick();
  // Frames brought in without starting afresh (pellimo_main_gifs.cpp), from the frame list's
  // menu and their keys, each one step of the history: a GIF's frames for editing, in place of
  // the frames there, and pictures added after them.
  void EditGifClick();
  void AddImagesClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Image files dropped from a file manager load like the load command's choice.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class TMainFormTest;
  friend class TFileCommandsTest;
  friend class TLoadJobTest;
  friend class TEditingTest;
  friend class TWindowFixture;
  friend class TSaveSmallTest;
  friend class TTimingTest;
  friend class TGifCommandsTest;

  // Marks the frames as read by a save for as long as it lives, whichever way its scope is
  // left: the save's progress box lets events through, and undo, redo, removing, moving,
  // drops and the test play are refused meanwhile, so that the frames do not change under it.
  class TFramesBusy {
   public:
    explicit TFramesBusy(TMainForm& form) : FForm(form) { ++FForm.FFrameReaders; }
    ~TFramesBusy() { --FForm.FFrameReaders; }
    TFramesBusy(const TFramesBusy&) = delete;
    TFramesBusy& operator=(const TFramesBusy&) = delete;

   private:
    TMainForm& FForm;
  };

  // The one place where the mode changes. Every mode but TestPlay stops the test play's
  // encode first, so that no thread reads the frames once they may change.
  void EnterMode(TPreviewMode mode);
  // A GIF, not the selected frame, is in the preview: the sample, a viewed GIF or the test play.
  bool PreviewPlaysGif() const {
    return FMode == TPreviewMode::PlayingGif || FMode == TPreviewMode::TestPlay;
  }
  // A save reads the frames (TFramesBusy).
  bool FramesBusy() const { return FFrameReaders > 0; }
  // Undo, redo, removing and moving may change the frames: they are in view and no save reads
  // them.
  bool FramesEditable() const { return !PreviewPlaysGif() && !FramesBusy(); }

  void ClearFrames();
  // Keys and context menus of the editing commands; called once by the constructor.
  void SetUpEditing();
  // The timing commands' lines, appended to the frame list's menu.
  void AddTimingMenuLines(QMenu& menu);
  // The keys of the GIF and add commands, and their lines appended to the frame list's menu.
  void SetUpGifCommands();
  void AddGifMenuLines(QMenu& menu);
  // Every frame of the GIF as a browser composes it takes the frames' place, its delays and
  // loop count the edits'; throws, changing nothing, when the file cannot be read or composed
  // or the frames would not fit into memory.
  void EditGifFile(const QString& fileName);
  // The pictures fitted onto the canvas of the frames (the first one's size without frames)
  // and appended; throws, adding nothing, as a load throws.
  void AddImageFiles(const QStringList& fileNames);
  // The delays of the frames as the delay edit gives them.
  std::vector<std::int32_t> FrameDelaysCs() const;
  // Writes the delays into the delay edit in their shortest text, as one step of the history
  // with these statuses; nothing when they are the delays the edit gives already.
  void ChangeDelays(const std::vector<std::int32_t>& delaysCs, const QString& done,
                    const QString& undone);
  // Moves the selected frame and its line by `by` places, within the list.
  void MoveSelectedFrame(int by);
  // Selects line i from code (no click of the user's) and shows its frame; with no line, the
  // preview shows nothing.
  void SelectAndShow(std::optional<std::size_t> line);
  // Back from the test play to the selected frame, in Frames mode.
  void EndTestPlay();
  // Ends the test play's encode, if one runs, before the frames it reads may change.
  void StopTestPlayEncode();
  // The load command after its dialog: the first file sets the canvas, then every file in
  // order becomes a frame and the first is shown. Throws when a file cannot be loaded or the
  // frames would not fit into memory; then, and when cancelled, only the status changes: it
  // says that nothing was loaded.
  void LoadImageFiles(const QStringList& fileNames);
  // The one place where a load's frames take the place of the old ones: the old frames go,
  // the new ones come with their lines, the first is shown and the status says how many.
  void ReplaceFrames(TLoadedFrames loaded);
  // FrameSelect's work; throws instead of showing the error box.
  void ShowSelectedFrame();
  void PlayEmbeddedGif();
  // Plays a GIF in the preview (PlayingGif mode, the given status text), in place of a test
  // play.
  void PlayGif(std::unique_ptr<frames::GifPlayback> playback, const QString& status);
  // The selected line of FFrameList, if one is selected.
  std::optional<std::size_t> SelectedLine() const;
  // Sets the client's minimum so that the outer window, `frame` around it, keeps its minimum.
  void UpdateMinimumSize(QMargins frame);
  // Puts the outer window (the client area grown by `frame`) in the middle of its screen.
  void PlaceCentred(QMargins frame);

  std::unique_ptr<Ui::TMainForm> FLayout;

  QPushButton* FLoadButton;
  QPushButton* FSaveButton;
  QPushButton* FViewButton;
  QPushButton* FCloseButton;
  TPreview* FPreview;
  TFrameListBox* FFrameList;
  TStatusLabel* FStatus;
  QLineEdit* FLoopEdit;
  QLineEdit* FDelayEdit;
  frames::FrameList FFrames;
  TPreviewMode FMode = TPreviewMode::Frames;
  // The edits of the current load; a load starts it afresh.
  TEditHistory FHistory;
  // The encode of the current or the last test play; declared after FFrames, so that it
  // stops, on the window's destruction, before they go.
  std::unique_ptr<TTestPlayEncode> FTestPlayEncode;

  bool FShown = false;
  // Saves under way, each holding a TFramesBusy.
  int FFrameReaders = 0;
};

}  // namespace ui

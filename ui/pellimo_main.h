#pragma once

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frames/edit/clear_background.h"
#include "frames/errors.h"
#include "frames/frame.h"
#include "frames/load/canvas.h"
#include "frames/load/read_gif.h"
#include "frames/play/gif_player.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/test_play.h"

class QAction;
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
    // The selected frame with the rectangle to crop every frame to, from 切り抜き… on: a drag
    // on the preview draws the rectangle, Return crops, Esc leaves without a change; presses
    // clear nothing and edits do nothing meanwhile, and whatever replaces the frames ends it.
    Crop,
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
  // Cropping and what the preview shows of cleared pixels (pellimo_main_crop.cpp): 切り抜き…
  // and its drag, Return and Esc; the checkerboard behind cleared pixels.
  void CropClick();
  void CropPress(Qt::MouseButton button, QPoint point);
  void CropMove(Qt::MouseButtons buttons, QPoint point);
  void CropRelease(Qt::MouseButton button, QPoint point);
  void CropApplyPress();
  void CheckerboardClick(bool on);

  // Cleaning the edges of the selected frame's cleared areas (pellimo_main_edges.cpp).
  void CleanEdgesClick();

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
  friend class TEdgesTest;
  friend class TLoadChoicesTest;
  friend class TWindowFixture;
  friend class TSaveSmallTest;
  friend class TTimingTest;
  friend class TCropTest;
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
  // Undo, redo, removing and moving may change the frames: they are in view, no crop is being
  // drawn on them and no save reads them.
  bool FramesEditable() const { return FMode == TPreviewMode::Frames && !FramesBusy(); }

  void ClearFrames();
  // Keys and context menus of the editing commands; called once by the constructor.
  void SetUpEditing();
  // The timing commands' lines, appended to the frame list's menu.
  void AddTimingMenuLines(QMenu& menu);
  // The crop's keys and the preview's drag; called once by the constructor.
  void SetUpCrop();
  // 切り抜き…, appended to both menus, and on the preview's the checkerboard choice.
  void AddCropMenuLines(QMenu& menu, bool checkerboard);
  // What the crop mode holds goes with it, and its Return key works in it alone.
  void CropModeChanged(TPreviewMode mode);
  // Leaves the crop mode without a change, with that status.
  void LeaveCrop();
  // The rectangle from the press to `point`, drawn over the preview and named in the status.
  void DrawCropRect(QPoint point);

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

  // pellimo_main_edges.cpp. The pixel of the selected frame under a point of the preview.
  std::optional<frames::PixelPoint> PreviewPixel(QPoint point) const;
  // Clears the area around the pixel under `point` in every frame, one step of the history.
  void ClearEveryFrameAt(QPoint point);
  // The lines of these commands, appended to the preview's context menu; and the choices of how
  // the next loads' pictures arrive, appended to the list's.
  void AddPreviewEdgeLines(QMenu& menu, QPoint position);
  void AddListLoadLines(QMenu& menu);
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

  // The page colour edges are cleaned onto: the last one chosen, for the rest of the run.
  QColor FPageColour = Qt::white;
  // How the pictures of the next loads arrive on the canvas: chosen in the list's menu, for
  // the rest of the run.
  frames::FitOptions FLoadFit;
  // The crop mode's Return; enabled in that mode only, so that Return presses buttons and ends
  // typing everywhere else.
  QAction* FCropApplyAction = nullptr;
  // Where the drag that draws the rectangle began, while it goes on.
  std::optional<QPoint> FCropFrom;
  // The rectangle drawn, in canvas pixels.
  std::optional<frames::PixelRect> FCropRect;

  bool FShown = false;
  // Saves under way, each holding a TFramesBusy.
  int FFrameReaders = 0;
};

}  // namespace ui

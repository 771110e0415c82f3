#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "frames/edit/clean_edges.h"
#include "frames/edit/clear_record.h"
#include "frames/frame.h"

class QListWidget;

namespace ui {

// Moving frames together with their lines, so that line i always names frame i. The list's
// signals are the caller's business: these only change the lines.

// Takes frame i and its line out; returns the line's text.
QString TakeFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t i,
                      frames::Frame& removed);
// Puts a frame and its line in at place i (0 .. size).
// The frame is moved in only once there is room for it, so a failure leaves it with the caller.
void InsertFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t i,
                     frames::Frame&& frame, const QString& line);
// Moves frame `from` and its line to place `to`; the others keep their order.
void MoveFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t from, std::size_t to);
// Puts the frames and their lines in the opposite order.
void ReverseFrameLines(frames::FrameList& frames, QListWidget& list);
// Frames with their lines, apart from the list.
struct TFrameSet {
  frames::FrameList frames;
  QStringList lines;
};
// Puts `set` in the place of the frames and their lines, and the old ones into `set`.
void SwapFrameSet(frames::FrameList& frames, QListWidget& list, TFrameSet& set);
// Takes the frames after the first `count`, with their lines, into `taken`.
void TakeFramesAfter(frames::FrameList& frames, QListWidget& list, std::size_t count,
                     TFrameSet& taken);
// Appends `taken`'s frames and lines, leaving it empty. Room is made first, so a failure
// changes nothing.
void AppendFrames(frames::FrameList& frames, QListWidget& list, TFrameSet& taken);
// Appends copies of the frames before the last, backwards, down to the second, with their
// lines (frames::BounceOrder). The copies are made first, so a failure changes nothing.
void AppendBounceFrameLines(frames::FrameList& frames, QListWidget& list);

// The edits of the current load that can be taken back and done again, newest last: clears
// (what they changed, never a copy of the frame), removed frames (the frame itself, which
// nothing else keeps), moves, the commands that rewrite the delay text (its text before
// and after; a bounce's copies are made again rather than kept) and crops (the frames of the
// other size). A new edit drops what was taken back.
class TEditHistory {
 public:
  // Where an undo or redo leaves the user: the line to select (none when no frame is left)
  // and the status text.
  struct TOutcome {
    std::optional<std::size_t> line;
    QString status;
    // The text the delay edit is to hold again, for the steps that changed it.
    std::optional<QString> delayText = std::nullopt;
    // The text the loop edit is to hold again, for the steps that changed it.
    std::optional<QString> loopText = std::nullopt;
  };

  // A delay text before and after a step that rewrote it, with the line selected then.
  struct TDelayChange {
    std::optional<std::size_t> line;
    QString before;
    QString after;
  };

  void RecordClear(std::size_t frame, frames::ClearRecord record);
  void RecordRemoval(std::size_t frame, frames::Frame removed, QString line);
  void RecordMove(std::size_t from, std::size_t to);
  // The delay text rewritten; `done` is the status of the step done (and done again),
  // `undone` of the step taken back.
  void RecordDelays(TDelayChange change, QString done, QString undone);
  // The frames reversed with their delays; change.line is the line selected before.
  void RecordReverse(TDelayChange change);
  // `count` frames bounced (AppendBounceFrameLines) with their delays.
  void RecordBounce(std::size_t count, TDelayChange change);
  // Every frame cropped: `whole` holds the frames as they were before, `line` the line selected
  // then. Undo and redo trade the frames in the list for those the step holds, so neither needs
  // memory of its own.
  void RecordCrop(std::optional<std::size_t> line, frames::FrameList whole);
  // The status texts of a crop done (and done again) and taken back, naming the canvas's size.
  static QString CroppedStatus(std::int32_t width, std::int32_t height);
  static QString CropUndoneStatus(std::int32_t width, std::int32_t height);

  // The frames and lines before a step that put others in their place (a GIF's frames read
  // for editing), with the delay and loop edits' texts before and after (delays.line and
  // loops.line: the lines to select when taken back and when done again); the frames are held
  // here until the step is taken back. `done` and `undone` as for RecordDelays.
  void RecordReplace(TFrameSet before, TDelayChange delays, TDelayChange loops, QString done,
                     QString undone);
  // Frames appended after the first `count` (pictures added); taken back, they are held here.
  void RecordAppend(std::size_t count, QString done, QString undone);

  // The status texts of a reverse and a bounce done, and done again.
  static const QString kReversedStatus;
  static const QString kBouncedStatus;

  // Frames that a redo would copy, so that the caller can check the memory for them first.
  std::size_t CopiesToRedo() const;

  // A clear at one point of every frame, one step; `records` holds (frame, what it changed) for
  // the frames it changed, and `line` is the line an undo or redo selects.
  void RecordClearAll(std::size_t line,
                      std::vector<std::pair<std::size_t, frames::ClearRecord>> records);

  // An edge cleaning of frame `frame`.
  void RecordCleaning(std::size_t frame, frames::EdgeRecord record);
  // What the edits that are done tell of the frame now at `frame` of `frameCount` (of width x
  // height): which colour its pixels were cleared from and which an edge cleaning changed,
  // oldest edit first, followed through the removals, moves, reversals and bounces since (a
  // bounced copy through the frame it copies).
  frames::ClearedBackgrounds BackgroundsOf(std::size_t frame, std::size_t frameCount,
                                           std::int32_t width, std::int32_t height) const;

  bool CanUndo() const { return !FDone.empty(); }
  bool CanRedo() const { return !FUndone.empty(); }

  // Take back the newest edit, or do again the one taken back last, on the frames and lines
  // it was made on; nothing when there is none.
  std::optional<TOutcome> Undo(frames::FrameList& frames, QListWidget& list);
  std::optional<TOutcome> Redo(frames::FrameList& frames, QListWidget& list);

  // Forgets every edit: the frames they were made on are gone.
  void Clear();

  // Bytes of memory the history holds.
  std::size_t ByteSize() const;

 private:
  struct TClearStep {
    std::size_t frame;
    frames::ClearRecord record;
  };
  // The frame is held here while it is out of the list, and in the list while it is in.
  struct TRemovalStep {
    std::size_t frame;
    frames::Frame removed;
    QString line;
  };
  struct TMoveStep {
    std::size_t from;
    std::size_t to;
  };
  struct TDelayStep {
    TDelayChange change;
    QString done;
    QString undone;
  };
  struct TReverseStep {
    TDelayChange change;
  };
  // Taken back, the copies go: a redo makes them again from the frames they copied.
  struct TBounceStep {
    std::size_t count;
    TDelayChange change;
  };
  struct TClearAllStep {
    std::size_t line;
    std::vector<std::pair<std::size_t, frames::ClearRecord>> records;
  };
  struct TCleaningStep {
    std::size_t frame;
    frames::EdgeRecord record;
  };
  // The frames not in the list: the whole ones while the crop is done, the cropped ones while
  // it is taken back.
  struct TCropStep {
    std::optional<std::size_t> line;
    frames::FrameList frames;
  };
  // Holds the frames that are not in the list: the old ones while the step is done, the new
  // ones while it is taken back.
  struct TReplaceStep {
    TFrameSet other;
    TDelayChange delays;
    TDelayChange loops;
    QString done;
    QString undone;
  };
  // Holds the appended frames while the step is taken back.
  struct TAppendStep {
    std::size_t count;
    TFrameSet taken;
    QString done;
    QString undone;
  };
  using TStep =
      std::variant<TClearStep, TRemovalStep, TMoveStep, TDelayStep, TReverseStep, TBounceStep,
                   TClearAllStep, TCleaningStep, TCropStep, TReplaceStep, TAppendStep>;

  void Record(TStep step);

  std::vector<TStep> FDone;
  std::vector<TStep> FUndone;
};

}  // namespace ui

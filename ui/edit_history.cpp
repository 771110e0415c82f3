/*
 * Keeps the frames and the frame list's lines in step, and records each edit as a step that can be
 * taken back and made again. The free functions change both containers together, each in an order
 * that leaves them matching should an allocation fail. TEditHistory holds two stacks, done and
 * undone. Undo and Redo apply the newest step of one stack to the frames and list, then move that
 * step onto the other stack. Record empties the undone stack; BackgroundsOf reads the done stack
 * backwards for one frame's clearings, and ByteSize estimates what both stacks hold.
 */
#include "ui/edit_history.h"

#include <QListWidget>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>
#include <utility>

#include "frames/edit/frame_order.h"

namespace ui {

namespace {

// Joins the lambdas given to std::visit into one callable with one overload per step type;
// std::visit needs a match for every alternative of the variant, so a new step type must be
// handled in each visit below.
template <typename... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};

int Row(std::size_t i) { return static_cast<int>(i); }

std::ptrdiff_t Offset(std::size_t i) { return static_cast<std::ptrdiff_t>(i); }

// Grows as push_back would, but before anything else is done.
template <typename T>
void MakeRoomForOne(std::vector<T>& steps) {
  // After this, the next push_back needs no allocation, so a step moved between the stacks cannot
  // be lost half way; if the reserve throws, nothing has changed yet. Example: size 4 at capacity
  // 4 reserves 8, size 10 at capacity 10 reserves 20, an empty stack with no room reserves 8.
  if (steps.size() == steps.capacity()) steps.reserve(std::max<std::size_t>(8, steps.size() * 2));
}

}  // namespace

// Removes frame i and its line together: the frame is moved into `removed` and the line's text is
// returned, so InsertFrameLine can later put both back at the same place.
QString TakeFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t i,
                      frames::Frame& removed) {
  assert(i < frames.size() && frames.size() == static_cast<std::size_t>(list.count()));
  removed = std::move(frames[i]);
  frames.erase(frames.begin() + Offset(i));
  // takeItem hands the item to the caller, so its text is read before it is deleted here.
  QListWidgetItem* item = list.takeItem(Row(i));
  const QString line = item->text();
  delete item;
  return line;
}

void InsertFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t i,
                     frames::Frame&& frame, const QString& line) {
  assert(i <= frames.size() && frames.size() == static_cast<std::size_t>(list.count()));
  // The frame first: should the list's growth fail, no line names a frame that is not there.
  frames.insert(frames.begin() + Offset(i), std::move(frame));
  list.insertItem(Row(i), line);
}

// Moves frame `from` to place `to` and the frames between shift by one; the rotations stay within
// the vector's storage. Example on ABCDE: from 1 to 3 rotates BCD to CDB, giving ACDBE; from 3 to
// 1 rotates BCD to DBC, giving ADBCE.
void MoveFrameLine(frames::FrameList& frames, QListWidget& list, std::size_t from, std::size_t to) {
  assert(from < frames.size() && to < frames.size());
  if (from == to) return;
  if (from < to) {
    std::rotate(frames.begin() + Offset(from), frames.begin() + Offset(from) + 1,
                frames.begin() + Offset(to) + 1);
  } else {
    std::rotate(frames.begin() + Offset(to), frames.begin() + Offset(from),
                frames.begin() + Offset(from) + 1);
  }
  // Taking the line out first and inserting it at `to` gives the same order as the rotations:
  // ABCDE without B is ACDE, and B at 3 gives ACDBE.
  list.insertItem(Row(to), list.takeItem(Row(from)));
}

void ReverseFrameLines(frames::FrameList& frames, QListWidget& list) {
  assert(frames.size() == static_cast<std::size_t>(list.count()));
  std::reverse(frames.begin(), frames.end());
  const int count = list.count();
  // Each pass takes the last line and puts it at place i. Example ABC: C to 0 gives CAB, B to 1
  // gives CBA, A to 2 leaves CBA.
  for (int i = 0; i < count; ++i) list.insertItem(i, list.takeItem(count - 1));
}

void AppendBounceFrameLines(frames::FrameList& frames, QListWidget& list) {
  assert(frames.size() == static_cast<std::size_t>(list.count()));
  const std::vector<std::size_t> order = frames::BounceOrder(frames::ForwardOrder(frames.size()));
  frames::FrameList copies;
  QStringList lines;
  copies.reserve(order.size() - frames.size());
  // The entries of `order` past the present count name the frames whose copies are added; each
  // copy takes its original's line text.
  for (std::size_t i = frames.size(); i < order.size(); ++i) {
    copies.push_back(frames[order[i]]);
    lines << list.item(Row(order[i]))->text();
  }
  frames.reserve(order.size());
  // Nothing below allocates for the frames: they are in their places or none is.
  std::move(copies.begin(), copies.end(), std::back_inserter(frames));
  list.addItems(lines);
}

// Exchanges the frames and lines now shown with those held in `set`, so one call serves both
// taking back and making again; the current lines are read out before clear deletes the items.
void SwapFrameSet(frames::FrameList& frames, QListWidget& list, TFrameSet& set) {
  QStringList lines;
  lines.reserve(list.count());
  for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
  // Nothing below allocates for the frames, so they and the lines change together.
  std::swap(frames, set.frames);
  list.clear();
  list.addItems(set.lines);
  set.lines = std::move(lines);
}

// Keeps the first `count` frames and lines and moves the rest into `taken`, for AppendFrames to
// put back; with `count` equal to the size, `taken` ends empty.
void TakeFramesAfter(frames::FrameList& frames, QListWidget& list, std::size_t count,
                     TFrameSet& taken) {
  assert(count <= frames.size() && frames.size() == static_cast<std::size_t>(list.count()));
  frames::FrameList tail;
  tail.reserve(frames.size() - count);
  QStringList lines;
  for (std::size_t i = count; i < frames.size(); ++i) lines << list.item(Row(i))->text();
  std::move(frames.begin() + Offset(count), frames.end(), std::back_inserter(tail));
  frames.erase(frames.begin() + Offset(count), frames.end());
  while (static_cast<std::size_t>(list.count()) > count) delete list.takeItem(list.count() - 1);
  taken = {std::move(tail), std::move(lines)};
}

// Puts a set taken by TakeFramesAfter back at the end and leaves `taken` empty, so the frames are
// held in one place only.
void AppendFrames(frames::FrameList& frames, QListWidget& list, TFrameSet& taken) {
  frames.reserve(frames.size() + taken.frames.size());
  std::move(taken.frames.begin(), taken.frames.end(), std::back_inserter(frames));
  list.addItems(taken.lines);
  taken = {};
}

const QString TEditHistory::kReversedStatus = QStringLiteral("逆再生の順にしました。");
const QString TEditHistory::kBouncedStatus = QStringLiteral("往復するようにしました。");

void TEditHistory::Record(TStep step) {
  // A new edit ends any redo: the undone steps no longer follow from the present state.
  FUndone.clear();
  try {
    FDone.push_back(std::move(step));
  } catch (const std::bad_alloc&) {
    // The edit is made; without its step the older ones would take back the wrong state.
    Clear();
  }
}

void TEditHistory::RecordClear(std::size_t frame, frames::ClearRecord record) {
  Record(TClearStep{frame, std::move(record)});
}

void TEditHistory::RecordRemoval(std::size_t frame, frames::Frame removed, QString line) {
  Record(TRemovalStep{frame, std::move(removed), std::move(line)});
}

void TEditHistory::RecordMove(std::size_t from, std::size_t to) { Record(TMoveStep{from, to}); }

void TEditHistory::RecordDelays(TDelayChange change, QString done, QString undone) {
  Record(TDelayStep{std::move(change), std::move(done), std::move(undone)});
}

void TEditHistory::RecordReverse(TDelayChange change) { Record(TReverseStep{std::move(change)}); }

void TEditHistory::RecordBounce(std::size_t count, TDelayChange change) {
  Record(TBounceStep{count, std::move(change)});
}

// `whole` holds the frames as they were before the crop; Undo and Redo swap it with the frames in
// place.
void TEditHistory::RecordCrop(std::optional<std::size_t> line, frames::FrameList whole) {
  Record(TCropStep{line, std::move(whole)});
}

QString TEditHistory::CroppedStatus(std::int32_t width, std::int32_t height) {
  return QStringLiteral("すべてのフレームを %1 x %2 に切り抜きました。")
      .arg(QString::number(width), QString::number(height));
}

QString TEditHistory::CropUndoneStatus(std::int32_t width, std::int32_t height) {
  return QStringLiteral("切り抜きを元に戻しました（キャンバス %1 x %2）。")
      .arg(QString::number(width), QString::number(height));
}

void TEditHistory::RecordReplace(TFrameSet before, TDelayChange delays, TDelayChange loops,
                                 QString done, QString undone) {
  Record(TReplaceStep{std::move(before), std::move(delays), std::move(loops), std::move(done),
                      std::move(undone)});
}

// The appended frames are already in the list; `taken` stays empty until Undo moves them off.
void TEditHistory::RecordAppend(std::size_t count, QString done, QString undone) {
  Record(TAppendStep{count, {}, std::move(done), std::move(undone)});
}

// How many frames Redo would add as copies: only a bounce step on top of the undone stack adds
// any, as many as its bounce order is longer than its frame count; any other step gives 0.
std::size_t TEditHistory::CopiesToRedo() const {
  if (FUndone.empty()) return 0;
  const auto* bounce = std::get_if<TBounceStep>(&FUndone.back());
  if (bounce == nullptr) return 0;
  return frames::BounceOrder(frames::ForwardOrder(bounce->count)).size() - bounce->count;
}

void TEditHistory::RecordClearAll(
    std::size_t line, std::vector<std::pair<std::size_t, frames::ClearRecord>> records) {
  Record(TClearAllStep{line, std::move(records)});
}

void TEditHistory::RecordCleaning(std::size_t frame, frames::EdgeRecord record) {
  Record(TCleaningStep{frame, std::move(record)});
}

frames::ClearedBackgrounds TEditHistory::BackgroundsOf(std::size_t frame, std::size_t frameCount,
                                                       std::int32_t width,
                                                       std::int32_t height) const {
  // Back from the newest step, following the frame to where it stood at each step, and the
  // number of frames there were; then the steps on it are taken forwards, in the order they
  // were made.
  std::vector<const TStep*> onFrame;
  std::vector<const frames::ClearRecord*> clearsAll;
  // The frame's place and the frame count just after the step being looked at, adjusted as the
  // walk goes back past each step.
  std::size_t at = frame;
  std::size_t count = frameCount;
  for (auto it = FDone.rbegin(); it != FDone.rend(); ++it) {
    // Edits before a crop were made on frames of another size, and those before a GIF's frames
    // took the frames' place on other frames: what they cleared is not where the pixels are.
    if (std::holds_alternative<TCropStep>(*it) || std::holds_alternative<TReplaceStep>(*it)) {
      break;
    }
    if (const auto* append = std::get_if<TAppendStep>(&*it)) {
      // A frame the step added had no edits before it.
      if (at >= append->count) break;
      // Before the append there were `append->count` frames, and the frame stood where it stands
      // now.
      count = append->count;
      continue;
    }
    // Each step changes `at` and `count` the way it moved frames, undone in thought; a reverse
    // mirrors the place, so with 5 frames place 0 was place 4.
    std::visit(
        TOverloaded{[&](const TClearStep& clear) {
                      if (clear.frame == at) onFrame.push_back(&*it);
                    },
                    [&](const TRemovalStep& removal) {
                      // Before a removal at place r, the frames from r on stood one later and
                      // there was one more: after removing frame 1, frame 2 was frame 3.
                      if (at >= removal.frame) ++at;
                      ++count;
                    },
                    [&](const TDelayStep&) {}, [&](const TReverseStep&) { at = count - 1 - at; },
                    [&](const TBounceStep& bounce) {
                      // Frame count + k is a copy of frame count - 2 - k.
                      if (at >= bounce.count) at = 2 * bounce.count - 2 - at;
                      // Before the bounce there were bounce.count frames. Example with 4: place 5
                      // is a copy of 2*4-2-5 = 1, so the edits of frame 1 are followed.
                      count = bounce.count;
                    },
                    [&](const TMoveStep& move) {
                      // The frame now at `to` stood at `from`, and those between shifted back.
                      // Example after a move from 1 to 3: place 3 was 1, place 1 was 2, place 2
                      // was 3.
                      if (at == move.to) {
                        at = move.from;
                      } else if (move.from < move.to && at >= move.from && at < move.to) {
                        ++at;
                      } else if (move.from > move.to && at > move.to && at <= move.from) {
                        --at;
                      }
                    },
                    [&](const TClearAllStep& clearAll) {
                      // The step is listed once for each record on this frame, and its record is
                      // kept beside it for the forward pass.
                      for (const auto& [index, record] : clearAll.records) {
                        if (index == at) {
                          onFrame.push_back(&*it);
                          clearsAll.push_back(&record);
                        }
                      }
                    },
                    [&](const TCleaningStep& cleaning) {
                      if (cleaning.frame == at) onFrame.push_back(&*it);
                    },
                    [&](const TCropStep&) {}, [&](const TReplaceStep&) {},
                    [&](const TAppendStep&) {}},
        *it);
  }
  frames::ClearedBackgrounds backgrounds(width, height);
  // Steps were found newest first; going backwards applies them in the order they were made.
  for (auto it = onFrame.rbegin(); it != onFrame.rend(); ++it) {
    if (const auto* clear = std::get_if<TClearStep>(*it)) {
      backgrounds.AddClear(clear->record);
    } else if (std::holds_alternative<TClearAllStep>(**it)) {
      // Found newest first, one record of each such step.
      backgrounds.AddClear(*clearsAll.back());
      clearsAll.pop_back();
    } else if (const auto* cleaning = std::get_if<TCleaningStep>(*it)) {
      backgrounds.AddCleaning(cleaning->record);
    }
  }
  return backgrounds;
}

std::optional<TEditHistory::TOutcome> TEditHistory::Undo(frames::FrameList& frames,
                                                         QListWidget& list) {
  if (FDone.empty()) return std::nullopt;
  // Room first: a step that has been taken back must not be lost on its way to the other side.
  MakeRoomForOne(FUndone);
  // The reference stays valid: FDone is not changed until the step has been moved out.
  TStep& step = FDone.back();
  TOutcome outcome = std::visit(
      TOverloaded{
          [&](TClearStep& clear) {
            // at() throws std::out_of_range rather than reaching past the frames.
            clear.record.Restore(frames.at(clear.frame));
            return TOutcome{clear.frame, QStringLiteral("透明化を元に戻しました。")};
          },
          [&](TRemovalStep& removal) {
            InsertFrameLine(frames, list, removal.frame, std::move(removal.removed), removal.line);
            // The frame has been moved into the list; the step holds no pixels until Redo moves
            // the frame back into it through TakeFrameLine.
            removal.removed = frames::Frame();
            return TOutcome{removal.frame, QStringLiteral("フレームの削除を元に戻しました。")};
          },
          [&](TMoveStep& move) {
            MoveFrameLine(frames, list, move.to, move.from);
            return TOutcome{move.from, QStringLiteral("フレームの移動を元に戻しました。")};
          },
          [&](TDelayStep& delays) {
            // A delay step changes no frame here: the outcome carries the delays as they were, for
            // the caller to put back.
            return TOutcome{delays.change.line, delays.undone, delays.change.before};
          },
          [&](TReverseStep& reverse) {
            ReverseFrameLines(frames, list);
            return TOutcome{reverse.change.line, QStringLiteral("逆再生を元に戻しました。"),
                            reverse.change.before};
          },
          [&](TBounceStep& bounce) {
            assert(bounce.count <= frames.size());
            // The copies are dropped, not kept: Redo makes them again from the frames with
            // AppendBounceFrameLines, which is why CopiesToRedo reports how many it will add.
            frames.erase(frames.begin() + Offset(bounce.count), frames.end());
            while (static_cast<std::size_t>(list.count()) > bounce.count) {
              delete list.takeItem(list.count() - 1);
            }
            return TOutcome{bounce.change.line, QStringLiteral("往復を元に戻しました。"),
                            bounce.change.before};
          },
          [&](TClearAllStep& clearAll) {
            // Newest first, as any run of steps is taken back.
            for (auto it = clearAll.records.rbegin(); it != clearAll.records.rend(); ++it) {
              it->second.Restore(frames.at(it->first));
            }
            return TOutcome{clearAll.line, QStringLiteral("全フレームの透明化を元に戻しました。")};
          },
          [&](TCleaningStep& cleaning) {
            cleaning.record.Restore(frames.at(cleaning.frame));
            return TOutcome{cleaning.frame, QStringLiteral("縁のなじませを元に戻しました。")};
          },
          [&](TCropStep& crop) {
            assert(crop.frames.size() == frames.size() && !frames.empty());
            // After the swap the step holds the cropped frames, so Redo swaps them back.
            frames.swap(crop.frames);
            return TOutcome{crop.line,
                            CropUndoneStatus(frames.front().Width(), frames.front().Height())};
          },
          [&](TReplaceStep& replace) {
            SwapFrameSet(frames, list, replace.other);
            return TOutcome{replace.delays.line, replace.undone, replace.delays.before,
                            replace.loops.before};
          },
          [&](TAppendStep& append) {
            // The appended frames and their lines move into the step, to be put back by Redo.
            TakeFramesAfter(frames, list, append.count, append.taken);
            std::optional<std::size_t> line;
            // The last remaining line is selected, or none when no frame is left.
            if (!frames.empty()) line = frames.size() - 1;
            return TOutcome{line, append.undone};
          }},
      step);
  // Room was made above, so the stack does not grow while the step moves across.
  FUndone.push_back(std::move(step));
  FDone.pop_back();
  return outcome;
}

std::optional<TEditHistory::TOutcome> TEditHistory::Redo(frames::FrameList& frames,
                                                         QListWidget& list) {
  if (FUndone.empty()) return std::nullopt;
  MakeRoomForOne(FDone);
  TStep& step = FUndone.back();
  TOutcome outcome = std::visit(
      TOverloaded{
          [&](TClearStep& clear) {
            clear.record.Reapply(frames.at(clear.frame));
            return TOutcome{clear.frame, QStringLiteral("透明化をやり直しました。")};
          },
          [&](TRemovalStep& removal) {
            TakeFrameLine(frames, list, removal.frame, removal.removed);
            std::optional<std::size_t> next;
            // The line that followed the removed one takes its place, or the new last line.
            // Example: removing frame 4 of 5 leaves 4 frames and selects 3.
            if (!frames.empty()) next = std::min(removal.frame, frames.size() - 1);
            return TOutcome{next, QStringLiteral("フレームを削除しました。")};
          },
          [&](TMoveStep& move) {
            MoveFrameLine(frames, list, move.from, move.to);
            return TOutcome{move.to, QStringLiteral("フレームを移動しました。")};
          },
          [&](TDelayStep& delays) {
            return TOutcome{delays.change.line, delays.done, delays.change.after};
          },
          [&](TReverseStep& reverse) {
            ReverseFrameLines(frames, list);
            std::optional<std::size_t> line;
            if (reverse.change.line) line = frames.size() - 1 - *reverse.change.line;
            return TOutcome{line, kReversedStatus, reverse.change.after};
          },
          [&](TBounceStep& bounce) {
            // The copies are made afresh from the frames now present, as Undo dropped them.
            AppendBounceFrameLines(frames, list);
            return TOutcome{bounce.change.line, kBouncedStatus, bounce.change.after};
          },
          [&](TClearAllStep& clearAll) {
            for (const auto& [frame, record] : clearAll.records) {
              record.Reapply(frames.at(frame));
            }
            return TOutcome{clearAll.line, QStringLiteral("全フレームの透明化をやり直しました。")};
          },
          [&](TCleaningStep& cleaning) {
            cleaning.record.Reapply(frames.at(cleaning.frame));
            return TOutcome{cleaning.frame, QStringLiteral("縁のなじませをやり直しました。")};
          },
          [&](TCropStep& crop) {
            assert(crop.frames.size() == frames.size() && !frames.empty());
            frames.swap(crop.frames);
            return TOutcome{crop.line,
                            CroppedStatus(frames.front().Width(), frames.front().Height())};
          },
          [&](TReplaceStep& replace) {
            SwapFrameSet(frames, list, replace.other);
            return TOutcome{replace.loops.line, replace.done, replace.delays.after,
                            replace.loops.after};
          },
          [&](TAppendStep& append) {
            // The first appended frame's place, taken before the append.
            const std::size_t first = frames.size();
            AppendFrames(frames, list, append.taken);
            return TOutcome{first, append.done};
          }},
      step);
  FDone.push_back(std::move(step));
  FUndone.pop_back();
  return outcome;
}

void TEditHistory::Clear() {
  FDone.clear();
  FUndone.clear();
}

// An estimate: both stacks' storage at full capacity, plus for each step the frame data and record
// data it holds beyond its own slot; other step kinds count only their slot.
std::size_t TEditHistory::ByteSize() const {
  std::size_t bytes = sizeof(*this) + (FDone.capacity() + FUndone.capacity()) * sizeof(TStep);
  for (const auto* steps : {&FDone, &FUndone}) {
    for (const TStep& step : *steps) {
      if (const auto* clear = std::get_if<TClearStep>(&step)) {
        // The record's own size is already counted in the step's slot, so it is taken off the
        // record's total.
        bytes += clear->record.ByteSize() - sizeof(frames::ClearRecord);
      } else if (const auto* removal = std::get_if<TRemovalStep>(&step)) {
        bytes += removal->removed.Bytes().size();
      } else if (const auto* cleaning = std::get_if<TCleaningStep>(&step)) {
        bytes += cleaning->record.ByteSize() - sizeof(frames::EdgeRecord);
      } else if (const auto* clearAll = std::get_if<TClearAllStep>(&step)) {
        // The records vector's storage, then each record's data beyond its own size.
        bytes += clearAll->records.capacity() * sizeof(clearAll->records.front());
        for (const auto& entry : clearAll->records) {
          bytes += entry.second.ByteSize() - sizeof(frames::ClearRecord);
        }
      } else if (const auto* crop = std::get_if<TCropStep>(&step)) {
        for (const frames::Frame& frame : crop->frames) bytes += frame.Bytes().size();
      } else if (const auto* replace = std::get_if<TReplaceStep>(&step)) {
        for (const frames::Frame& frame : replace->other.frames) bytes += frame.Bytes().size();
      } else if (const auto* append = std::get_if<TAppendStep>(&step)) {
        for (const frames::Frame& frame : append->taken.frames) bytes += frame.Bytes().size();
      }
    }
  }
  return bytes;
}

}  // namespace ui

// The main window's commands on the timing and order of play, all in the frame list's context
// menu: the time of the selected frame or of every frame, twice or half the speed, the frames
// reversed or bounced. The delay edit stays the one place the delays are kept: each command
// reads the delays from it and writes them back in their shortest text.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frames/edit/delay.h"
#include "frames/edit/frame_order.h"
#include "frames/load/load_memory.h"
#include "frames/write/write_gif.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/edit_history.h"
#include "ui/load_job.h"
#include "ui/pellimo_main.h"

namespace ui {

namespace {

const QString kDelayCaption = QStringLiteral("表示時間");
const QString kDelayChanged = QStringLiteral("表示時間を変更しました。");
const QString kDelayChangeUndone = QStringLiteral("表示時間の変更を元に戻しました。");
const QString kSpeedChangeUndone = QStringLiteral("速さの変更を元に戻しました。");

// Frames fewer than these leave nothing to reverse or to bounce back through.
constexpr std::size_t kFramesToReverse = 2;
constexpr std::size_t kFramesToBounce = 3;

template <typename Handler>
void AddTimingLine(QMenu& menu, const QString& text, bool enabled, TMainForm* receiver,
                   Handler handler) {
  QAction* action = menu.addAction(text);
  action->setEnabled(enabled);
  QObject::connect(action, &QAction::triggered, receiver, handler);
}

QString LineName(const QListWidget& list, std::size_t line) {
  return list.item(static_cast<int>(line))->text();
}

}  // namespace

void TMainForm::AddTimingMenuLines(QMenu& menu) {
  const std::optional<std::size_t> line = SelectedLine();
  const bool editable = FramesEditable() && !FFrames.empty();
  menu.addSeparator();
  AddTimingLine(menu, QStringLiteral("表示時間…"), editable && line && *line < FFrames.size(), this,
                &TMainForm::FrameDelayClick);
  AddTimingLine(menu, QStringLiteral("すべてのフレームの表示時間…"), editable, this,
                &TMainForm::AllDelaysClick);
  AddTimingLine(menu, QStringLiteral("速さ ×2"), editable, this, &TMainForm::SpeedUpClick);
  AddTimingLine(menu, QStringLiteral("速さ ×1/2"), editable, this, &TMainForm::SlowDownClick);
  menu.addSeparator();
  AddTimingLine(menu, QStringLiteral("逆再生"), editable && FFrames.size() >= kFramesToReverse,
                this, &TMainForm::ReverseClick);
  AddTimingLine(menu, QStringLiteral("往復"), editable && FFrames.size() >= kFramesToBounce, this,
                &TMainForm::BounceClick);
}

std::vector<std::int32_t> TMainForm::FrameDelaysCs() const {
  return frames::FrameDelays(FDelayEdit->text().toStdString(), FFrames.size());
}

void TMainForm::ChangeDelays(const std::vector<std::int32_t>& delaysCs, const QString& done,
                             const QString& undone) {
  // The text as typed stays when no frame's time would change.
  if (delaysCs == FrameDelaysCs()) return;
  const QString before = FDelayEdit->text();
  const QString after = QString::fromStdString(frames::DelayText(delaysCs));
  FHistory.RecordDelays({SelectedLine(), before, after}, done, undone);
  FDelayEdit->setText(after);
  FStatus->setText(done);
}

void TMainForm::FrameDelayClick() {
  GuardHandler([this] {
    if (!FramesEditable()) return;
    const std::optional<std::size_t> line = SelectedLine();
    if (!line || *line >= FFrames.size()) return;
    std::vector<std::int32_t> delaysCs = FrameDelaysCs();
    const std::optional<std::int32_t> chosen = Dialogs().AskDelay(
        this, kDelayCaption,
        QStringLiteral("%1 の表示時間（1/100秒、1〜%2）:")
            .arg(LineName(*FFrameList, *line), QString::number(frames::kMaxDelayCs)),
        delaysCs[*line]);
    if (!chosen) return;
    // The frames may have changed while the box was open (a drop that loaded others).
    if (!FramesEditable() || delaysCs.size() != FFrames.size()) return;
    delaysCs[*line] = std::clamp(*chosen, 1, frames::kMaxDelayCs);
    ChangeDelays(delaysCs, kDelayChanged, kDelayChangeUndone);
  });
}

void TMainForm::AllDelaysClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.empty()) return;
    const std::optional<std::size_t> line = SelectedLine();
    const std::vector<std::int32_t> delaysCs = FrameDelaysCs();
    const std::optional<std::int32_t> chosen =
        Dialogs().AskDelay(this, kDelayCaption,
                           QStringLiteral("すべてのフレームの表示時間（1/100秒、1〜%1）:")
                               .arg(QString::number(frames::kMaxDelayCs)),
                           delaysCs[line && *line < delaysCs.size() ? *line : 0]);
    if (!chosen) return;
    if (!FramesEditable() || FFrames.empty()) return;
    ChangeDelays(
        std::vector<std::int32_t>(FFrames.size(), std::clamp(*chosen, 1, frames::kMaxDelayCs)),
        kDelayChanged, kDelayChangeUndone);
  });
}

void TMainForm::SpeedUpClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.empty()) return;
    ChangeDelays(frames::HalveDelays(FrameDelaysCs()), QStringLiteral("速さを2倍にしました。"),
                 kSpeedChangeUndone);
  });
}

void TMainForm::SlowDownClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.empty()) return;
    ChangeDelays(frames::DoubleDelays(FrameDelaysCs()), QStringLiteral("速さを1/2にしました。"),
                 kSpeedChangeUndone);
  });
}

void TMainForm::ReverseClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.size() < kFramesToReverse) return;
    const std::vector<std::size_t> order =
        frames::ReverseOrder(frames::ForwardOrder(FFrames.size()));
    const QString before = FDelayEdit->text();
    const QString after =
        QString::fromStdString(frames::DelayText(frames::ReorderDelays(FrameDelaysCs(), order)));
    const std::optional<std::size_t> line = SelectedLine();
    {
      const QSignalBlocker noClick(FFrameList);
      ReverseFrameLines(FFrames, *FFrameList);
    }
    FHistory.RecordReverse({line, before, after});
    FDelayEdit->setText(after);
    // The selected frame stays selected, at its new place.
    if (line) SelectAndShow(FFrames.size() - 1 - *line);
    FStatus->setText(TEditHistory::kReversedStatus);
  });
}

void TMainForm::BounceClick() {
  GuardHandler([this] {
    if (!FramesEditable() || FFrames.size() < kFramesToBounce) return;
    const std::vector<std::size_t> order =
        frames::BounceOrder(frames::ForwardOrder(FFrames.size()));
    // Refused now rather than at the save, which could not write so many.
    frames::CheckWritableFrameCount(order.size());
    // Every copy is a whole frame held in memory: refused before the first, as a load is.
    frames::CheckCopyMemory(FFrames.front().Width(), FFrames.front().Height(),
                            order.size() - FFrames.size(), AvailableMemory());
    const QString before = FDelayEdit->text();
    const QString after =
        QString::fromStdString(frames::DelayText(frames::ReorderDelays(FrameDelaysCs(), order)));
    const std::size_t count = FFrames.size();
    {
      const QSignalBlocker noClick(FFrameList);
      AppendBounceFrameLines(FFrames, *FFrameList);
    }
    FHistory.RecordBounce(count, {SelectedLine(), before, after});
    FDelayEdit->setText(after);
    FStatus->setText(TEditHistory::kBouncedStatus);
  });
}

}  // namespace ui

#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/dialogs.h"

namespace uitest {

struct TMessage {
  ui::TMessageKind kind;
  QString caption;
  QString text;
  QWidget* owner;
};

struct TDelayQuestion {
  QString caption;
  QString label;
  std::int32_t delayCs;
  QWidget* owner;
};

struct TFileDialogCall {
  ui::TFileDialogRequest request;
  QWidget* owner;
};

// Answers every box at once and keeps what it was asked to show; in place while it lives.
// File dialogs take their answers from FileAnswers in turn; with none left the user cancels.
class TRecordingDialogs : public ui::TDialogs {
 public:
  TRecordingDialogs() : FPrevious(ui::SetDialogs(this)) {}
  ~TRecordingDialogs() override { ui::SetDialogs(FPrevious); }
  TRecordingDialogs(const TRecordingDialogs&) = delete;
  TRecordingDialogs& operator=(const TRecordingDialogs&) = delete;

  void ShowMessage(QWidget* owner, ui::TMessageKind kind, const QString& caption,
                   const QString& text) override {
    Messages.push_back({kind, caption, text, owner});
  }

  QStringList ChooseFiles(QWidget* owner, const ui::TFileDialogRequest& request) override {
    FileDialogs.push_back({request, owner});
    if (FileAnswers.empty()) return {};
    QStringList answer = std::move(FileAnswers.front());
    FileAnswers.pop_front();
    return answer;
  }

  std::unique_ptr<ui::TProgress> ShowProgress(QWidget* owner, const QString& caption,
                                              const QString& text) override {
    ProgressBoxes.push_back({ui::TMessageKind::Information, caption, text, owner});
    return std::make_unique<TRecordingProgress>(*this);
  }

  std::optional<ui::TExportChoice> ChooseExport(
      QWidget*, std::shared_ptr<const ui::TExportRequest> request) override {
    ExportRequests.push_back(std::move(request));
    if (ExportAnswers.empty()) return std::nullopt;
    const ui::TExportChoice answer = ExportAnswers.front();
    ExportAnswers.pop_front();
    return answer;
  }

  std::optional<std::int32_t> AskDelay(QWidget* owner, const QString& caption, const QString& label,
                                       std::int32_t delayCs) override {
    DelayQuestions.push_back({caption, label, delayCs, owner});
    if (DelayAnswers.empty()) return std::nullopt;
    const std::optional<std::int32_t> answer = DelayAnswers.front();
    DelayAnswers.pop_front();
    return answer;
  }

  std::optional<QColor> ChooseColour(QWidget*, const QColor& initial,
                                     const QString& title) override {
    ColourDialogs.push_back({initial, title});
    if (ColourAnswers.empty()) return std::nullopt;
    const QColor answer = ColourAnswers.front();
    ColourAnswers.pop_front();
    return answer;
  }

  std::vector<TMessage> Messages;
  // The delay box's answers in turn (nothing: the user cancels); with none left the user
  // cancels.
  std::deque<std::optional<std::int32_t>> DelayAnswers;
  std::vector<TDelayQuestion> DelayQuestions;
  // The colour dialog's answers in turn; with none left the user cancels.
  std::deque<QColor> ColourAnswers;
  // What each colour dialog started at, and its title.
  std::vector<std::pair<QColor, QString>> ColourDialogs;
  // The export dialog's answers in turn; with none left the user cancels.
  std::deque<ui::TExportChoice> ExportAnswers;
  std::vector<std::shared_ptr<const ui::TExportRequest>> ExportRequests;
  std::deque<QStringList> FileAnswers;
  std::vector<TFileDialogCall> FileDialogs;
  std::vector<TMessage> ProgressBoxes;
  // Every step reported, as (done, total).
  std::vector<std::pair<std::size_t, std::size_t>> ProgressSteps;
  // The user asks to stop once this many steps have been reported.
  std::optional<std::size_t> CancelAfterSteps;

 private:
  class TRecordingProgress : public ui::TProgress {
   public:
    explicit TRecordingProgress(TRecordingDialogs& owner) : FOwner(owner) {}
    bool Step(std::size_t done, std::size_t total) override {
      FOwner.ProgressSteps.emplace_back(done, total);
      return !FOwner.CancelAfterSteps || FOwner.ProgressSteps.size() < *FOwner.CancelAfterSteps;
    }

   private:
    TRecordingDialogs& FOwner;
  };

  ui::TDialogs* FPrevious;
};

}  // namespace uitest

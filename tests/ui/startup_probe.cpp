// Linked only into test builds of the program (never into `pellimo`): it answers every
// message box by printing it, and once the event loop runs it prints the main window's
// state and closes it, so the start-up can be checked from its output and exit code.

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "ui/dialogs.h"

namespace {

QByteArray Escaped(QString text) {
  text.replace(u'\r', QStringLiteral("\\r"));
  text.replace(u'\n', QStringLiteral("\\n"));
  return text.toUtf8();
}

class TPrintingDialogs : public ui::TDialogs {
 public:
  void ShowMessage(QWidget* owner, ui::TMessageKind kind, const QString& caption,
                   const QString& text) override {
    std::printf("box %s owner=%s caption=%s text=%s\n",
                kind == ui::TMessageKind::Error ? "error" : "information",
                owner != nullptr ? "window" : "none", Escaped(caption).constData(),
                Escaped(text).constData());
    std::fflush(stdout);
  }

  // The probe closes the window before anyone could ask for a file.
  QStringList ChooseFiles(QWidget*, const ui::TFileDialogRequest& request) override {
    std::printf("file dialog title=%s\n", Escaped(request.title).constData());
    std::fflush(stdout);
    return {};
  }

  std::unique_ptr<ui::TProgress> ShowProgress(QWidget*, const QString&, const QString&) override {
    struct TSilentProgress : ui::TProgress {
      bool Step(std::size_t, std::size_t) override { return true; }
    };
    return std::make_unique<TSilentProgress>();
  }

  std::optional<ui::TExportChoice> ChooseExport(
      QWidget*, std::shared_ptr<const ui::TExportRequest>) override {
    return std::nullopt;
  }

  std::optional<std::int32_t> AskDelay(QWidget*, const QString&, const QString&,
                                       std::int32_t) override {
    return std::nullopt;
  }
  std::optional<QColor> ChooseColour(QWidget*, const QColor&, const QString&) override {
    return std::nullopt;
  }
};

void CloseMainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const auto* status = window->findChild<QLabel*>(QStringLiteral("FStatus"));
    const auto* list = window->findChild<QListWidget*>(QStringLiteral("FFrameList"));
    if (status == nullptr || list == nullptr) continue;
    std::printf("window title=%s status=%s visible=%d frames=%d\n",
                Escaped(window->windowTitle()).constData(), Escaped(status->text()).constData(),
                window->isVisible() ? 1 : 0, static_cast<int>(list->count()));
    std::fflush(stdout);
    window->close();
  }
}

void InstallProbe() {
  static TPrintingDialogs dialogs;
  ui::SetDialogs(&dialogs);
  // Runs once the event loop has started, that is after the window has been shown.
  QTimer::singleShot(0, CloseMainWindow);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

// Program entry: start-up in order, then the event loop until the main window closes.

#include <exception>
#include <memory>

#include "frames/write/safe_file.h"
#include "ui/application.h"
#include "ui/pellimo_main.h"
#include "ui/startup.h"

namespace {

std::unique_ptr<ui::TMainForm> CreateMainForm() { return std::make_unique<ui::TMainForm>(); }

}  // namespace

int main(int argc, char* argv[]) {
  frames::TakeClosedStandardDescriptors();
  // The program takes no command line: Qt is shown the program's name only.
  int qtArgc = argc > 0 ? 1 : 0;
  ui::TApplication application(qtArgc, argv);
  // Names the installed desktop entry, which Wayland shells match windows to by this id.
  ui::TApplication::setDesktopFileName(QStringLiteral("io.github.pellimo.Pellimo"));

  std::unique_ptr<ui::TMainForm> mainForm;
  try {
    mainForm = CreateMainForm();
  } catch (const std::exception& error) {
    ui::ShowStartupFailure(error, reinterpret_cast<const void*>(&CreateMainForm));
    return 1;
  }
  mainForm->show();
  // Closing the main window, by any means, ends the loop with 0.
  return application.exec();
}

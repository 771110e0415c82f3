#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

#include <exception>
#include <utility>

namespace ui {

// The caption of the program's window and of the box that reports a failure.
inline constexpr const char* kApplicationTitle = "アニメーションGIF作成";

// A failure's message as the error box shows it: "." is appended when the message is not
// empty and its last character comes after "." in code order (so also after "。").
QString ErrorBoxText(const QString& message);

// Shows `error` in the modal error box captioned with the application title (error icon,
// one OK button) over the active window. Every handler's failure ends up here.
void ShowException(const std::exception& error);

// Runs a handler's body; an exception that leaves it is shown by ShowException and the
// program goes on. Qt does not carry exceptions through its event dispatch, so every
// handler of ours runs its body through this.
template <typename Body>
void GuardHandler(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

// Shows the error box for `message` once control is back in the event loop.
void ShowExceptionLater(const QString& message);

// As GuardHandler, for a paint handler: the box is shown once the paint is over, because a
// modal box inside a paint event would repaint (and maybe fail) recursively.
template <typename Body>
void GuardPaint(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& error) {
    ShowExceptionLater(QString::fromUtf8(error.what()));
  }
}

// The application object. Its event delivery is the last line of defence: an exception
// that escapes any event handler is shown as by GuardHandler instead of ending the program.
// Qt's own texts (file dialogs, the question before replacing a file) are in Japanese like
// the rest of the program when Qt's translations are installed, in English otherwise. What Qt
// formats for the program (the names of file types, dates, sizes, numbers) follows the
// Japanese locale (ja_JP) whatever the user's; the C library keeps the user's locale.
// Qt's settings (where its file dialog keeps its history and last folder) live in a folder of
// this run only: nothing is read from the user's or the system's configuration, and nothing
// is left there.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Whether Qt's Japanese translations were found and are in use.
  bool QtTranslated() const { return FQtTranslated; }

 private:
  QTemporaryDir FSettingsFolder;
  QTranslator FQtTranslator;
  bool FQtTranslated = false;
};

}  // namespace ui

/*
 * Builds and shows the error box for a start-up that an exception ended. The exception's class
 * name comes from its demangled type name, the program's file name from the application path, and
 * the place from a zero-padded hex address; StartupFailureText joins them into one message.
 */
#include "ui/startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cxxabi.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "ui/dialogs.h"

namespace ui {

QString StartupFailureText(const QString& kind, const QString& module, const void* place,
                           const QString& message) {
  // Pads to two hex digits per pointer byte, so a 64-bit build always shows 16 uppercase digits.
  const QString address = QStringLiteral("%1")
                              .arg(reinterpret_cast<std::uintptr_t>(place),
                                   static_cast<int>(sizeof(void*) * 2), 16, QChar(u'0'))
                              .toUpper();
  const QString period =
      message.isEmpty() || message.endsWith(u'.') ? QString() : QStringLiteral(".");
  return QStringLiteral("%1 がモジュール %2 の %3 で発生しました。\r\n%4%5\r\n")
      .arg(kind, module, address, message, period);
}

QString ExceptionKind(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // Falls back to the raw mangled name when demangling fails or returns null.
  QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
  const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
  // A name such as "app::EResNotFound" becomes "EResNotFound"; a name without "::" stays whole.
  if (colons >= 0) name = name.mid(colons + 2);
  return name;
}

void ShowStartupFailure(const std::exception& error, const void* place) {
  const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  Dialogs().ShowMessage(
      nullptr, TMessageKind::Error, QStringLiteral("アプリケーションエラー"),
      StartupFailureText(ExceptionKind(error), module, place, QString::fromUtf8(error.what())));
}

}  // namespace ui

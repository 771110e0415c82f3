#pragma once

#include <QString>

#include <exception>

namespace ui {

// The text of the box that reports a failed start-up: the failure's kind, the program file,
// the start-up step where it arose, the message, and "." unless the message is empty or
// already ends with one.
QString StartupFailureText(const QString& kind, const QString& module, const void* place,
                           const QString& message);

// The class name of an exception, without namespaces ("EResNotFound").
QString ExceptionKind(const std::exception& error);

// Shows the box "アプリケーションエラー" (no owner, error icon, one OK) for a failure that ended
// the start-up at `place`. The caller then ends the process with exit code 1.
void ShowStartupFailure(const std::exception& error, const void* place);

}  // namespace ui

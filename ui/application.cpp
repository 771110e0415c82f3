#include "ui/application.h"

#include <QLibraryInfo>
#include <QMetaObject>
#include <QSettings>
#include <QWidget>

#include "ui/dialogs.h"

namespace ui {

namespace {

void ShowErrorBox(const QString& message) {
  Dialogs().ShowMessage(QApplication::activeWindow(), TMessageKind::Error,
                        QString::fromUtf8(kApplicationTitle), ErrorBoxText(message));
}

}  // namespace

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
  return message;
}

void ShowException(const std::exception& error) { ShowErrorBox(QString::fromUtf8(error.what())); }

void ShowExceptionLater(const QString& message) {
  QMetaObject::invokeMethod(
      qApp, [message] { ShowErrorBox(message); }, Qt::QueuedConnection);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The program keeps no state between runs. Where no folder can be made, a path below a
  // file: nothing can be read or written there.
  const QString settings =
      FSettingsFolder.isValid() ? FSettingsFolder.path() : QStringLiteral("/dev/null/settings");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, settings);
    }
  }
  // Japanese whatever the user's locale, like every text of the program.
  FQtTranslated = FQtTranslator.load(QStringLiteral("qtbase_ja"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                  installTranslator(&FQtTranslator);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

}  // namespace ui

#include "ui/application.h"

#include <QByteArray>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaObject>
#include <QSettings>
#include <QWidget>
#include <QtGlobal>

#include "ui/dialogs.h"

namespace ui {

namespace {

void ShowErrorBox(const QString& message) {
  Dialogs().ShowMessage(QApplication::activeWindow(), TMessageKind::Error,
                        QString::fromUtf8(kApplicationTitle), ErrorBoxText(message));
}

// Makes what Qt formats for the program Japanese whatever the user's locale, in this process
// only. Qt mostly formats with the default locale, set here; but the file dialog's sizes and
// dates follow QLocale::system(), which Qt on Unix reads from LC_ALL (or from LANGUAGE, where
// its first language differs) once, when it is first asked for, and the QApplication asks.
// The user's values are put back at once, so the C library still takes its locale from them
// when the QApplication calls setlocale (no Japanese C locale need be generated) and nothing
// else sees a change. Takes and returns the QApplication's argc, so that it runs before the
// QApplication is made.
int& ReadSystemLocaleAsJapanese(int& argc) {
  struct TVariable {
    const char* name;
    const char* japanese;
    bool wasSet;
    QByteArray was;
  };
  TVariable variables[] = {{"LC_ALL", "ja_JP.UTF-8", false, {}}, {"LANGUAGE", "ja_JP", false, {}}};
  for (TVariable& variable : variables) {
    variable.wasSet = qEnvironmentVariableIsSet(variable.name);
    variable.was = qgetenv(variable.name);
    qputenv(variable.name, variable.japanese);
  }
  // Qt keeps the list of the languages of the user interface too, once it has read it.
  static_cast<void>(QLocale::system().uiLanguages());
  for (const TVariable& variable : variables) {
    if (variable.wasSet) {
      qputenv(variable.name, variable.was);
    } else {
      qunsetenv(variable.name);
    }
  }
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  return argc;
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

TApplication::TApplication(int& argc, char** argv)
    : QApplication(ReadSystemLocaleAsJapanese(argc), argv) {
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

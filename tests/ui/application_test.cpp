// How failures reach the user: the error box of a handler, and the box of a failed start-up.

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

#include "frames/errors.h"
#include "tests/ui/recording_dialogs.h"
#include "tests/ui/test_registry.h"
#include "ui/application.h"
#include "ui/pellimo_main.h"
#include "ui/startup.h"

namespace {

// An object whose event handler fails, as a handler of ours might without its guard.
class TThrowingObject : public QObject {
 public:
  // Only a QEvent::User event throws; every other event goes on to QObject as usual.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw frames::EWriteError("ディスクがいっぱいです");
    return QObject::event(event);
  }
};

}  // namespace

class TApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows fix where ErrorBoxText adds a full stop: '/' (0x2F), just after '.', gets one, while
  // '-' (0x2D), just before it, does not, nor do ')' and a space; letters and the Japanese full
  // stop get one, and an empty message stays empty.
  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc.");
    QTest::newRow("ends with a full stop") << QStringLiteral("abc.") << QStringLiteral("abc.");
    QTest::newRow("Japanese full stop")
        << QStringLiteral("保存しました。") << QStringLiteral("保存しました。.");
    QTest::newRow("Japanese letter")
        << QStringLiteral("見つかりません") << QStringLiteral("見つかりません.");
    QTest::newRow("slash, just above the full stop")
        << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("hyphen, just below") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("closing parenthesis") << QStringLiteral("(x)") << QStringLiteral("(x)");
    QTest::newRow("space") << QStringLiteral("a ") << QStringLiteral("a ");
  }

  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(ui::ErrorBoxText(message), expected);
  }

  void guardedHandlerShowsTheErrorBoxAndGoesOn() {
    uitest::TRecordingDialogs dialogs;
    bool after = false;
    ui::GuardHandler([] { throw frames::EInvalidGraphic("画像を読み込めません: /tmp/a.png"); });
    // Reached only because GuardHandler caught the exception instead of letting it out.
    after = true;
    QVERIFY(after);
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].kind, ui::TMessageKind::Error);
    QCOMPARE(dialogs.Messages[0].caption, QStringLiteral("アニメーションGIF作成"));
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("画像を読み込めません: /tmp/a.png."));
  }

  // A failure while painting is shown once the paint is over, not inside it.
  void paintFailureIsShownAfterThePaint() {
    uitest::TRecordingDialogs dialogs;
    ui::GuardPaint([] { throw std::runtime_error("描画できません"); });
    // Nothing is shown before GuardPaint returns; QTRY_COMPARE then runs the event loop until the
    // deferred box appears or its timeout ends.
    QVERIFY(dialogs.Messages.empty());
    QTRY_COMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("描画できません."));
  }

  // The application's event delivery catches what escapes any event handler.
  void applicationCatchesEscapingExceptions() {
    // The catching under test is the application's, so the run must use a ui::TApplication.
    QVERIFY(dynamic_cast<ui::TApplication*>(QCoreApplication::instance()));
    uitest::TRecordingDialogs dialogs;
    TThrowingObject target;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the box is already recorded when it returns.
    QCoreApplication::sendEvent(&target, &event);
    QCOMPARE(dialogs.Messages.size(), std::size_t{1});
    QCOMPARE(dialogs.Messages[0].text, QStringLiteral("ディスクがいっぱいです."));
  }

  void startupFailureText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The expected text is the kind, module and place, CR LF, the message with a full stop added,
    // and a final CR LF; the place 0xDEADBEEF shows as 16 upper-case hex digits with leading
    // zeros.
    QTest::newRow("missing resource")
        << QStringLiteral("PELLIMO リソースが見つかりません")
        << QStringLiteral(
               "EResNotFound がモジュール pellimo の 00000000DEADBEEF で発生しました。"
               "\r\nPELLIMO リソースが見つかりません.\r\n");
    // Unlike the handler's box, only a message already ending in "." goes without one.
    QTest::newRow("Japanese full stop")
        << QStringLiteral("無効です。")
        << QStringLiteral(
               "EResNotFound がモジュール pellimo の 00000000DEADBEEF で発生しました。"
               "\r\n無効です。.\r\n");
    QTest::newRow("full stop") << QStringLiteral("bad.")
                               << QStringLiteral(
                                      "EResNotFound がモジュール pellimo の 00000000DEADBEEF "
                                      "で発生しました。\r\nbad.\r\n");
    // An empty message leaves an empty line, with no full stop, between the two CR LF pairs.
    QTest::newRow("empty") << QString()
                           << QStringLiteral(
                                  "EResNotFound がモジュール pellimo の 00000000DEADBEEF "
                                  "で発生しました。\r\n\r\n");
  }

  void startupFailureText() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // The pointer is made from a number only so that its value appears in the expected text.
    const auto* place = reinterpret_cast<const void*>(std::uintptr_t{0xDEADBEEF});
    QCOMPARE(ui::StartupFailureText(QStringLiteral("EResNotFound"), QStringLiteral("pellimo"),
                                    place, message),
             expected);
  }

  // The kind is the bare class name without its namespace, for ui, frames and std exceptions
  // alike.
  void exceptionKindIsTheClassName() {
    QCOMPARE(ui::ExceptionKind(ui::EResNotFound("x")), QStringLiteral("EResNotFound"));
    QCOMPARE(ui::ExceptionKind(frames::EInvalidGraphic("x")), QStringLiteral("EInvalidGraphic"));
    QCOMPARE(ui::ExceptionKind(std::runtime_error("x")), QStringLiteral("runtime_error"));
  }

  // Test builds of the program itself (the same main) whose message boxes are answered by a
  // probe that prints them; see startup_probe.cpp.
  void programStartup_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The doubled escapes match a printed backslash followed by r or n, so the probe's output
    // shows each CR LF as those four characters; \. is a literal full stop, and %1 to %3 are
    // filled in unescaped, so a pattern can stand for the kind.
    const QString failure = QStringLiteral(
        "box error owner=none caption=アプリケーションエラー text=%1 がモジュール %2 の "
        "[0-9A-F]{16} で発生しました。\\\\r\\\\n%3\\.\\\\r\\\\n\n");
    QTest::newRow("starts, plays the sample, closes with 0")
        << QStringLiteral(PELLIMO_STARTUP_OK) << 0
        << QStringLiteral(
               "window title=アニメーションGIF作成 status=完成イメージ（埋め込みGIF）を再生中 "
               "visible=1 frames=0\n");
    QTest::newRow("no resource") << QStringLiteral(PELLIMO_STARTUP_NORESOURCE) << 1
                                 << failure.arg(QStringLiteral("EResNotFound"),
                                                QStringLiteral("pellimo_startup_noresource"),
                                                QStringLiteral("PELLIMO リソースが見つかりません"));
    // Only the module and the message are fixed here; the kind is left as any word.
    QTest::newRow("resource not a GIF")
        << QStringLiteral(PELLIMO_STARTUP_NOTGIF) << 1
        << failure.arg(QStringLiteral("\\w+"), QStringLiteral("pellimo_startup_notgif"),
                       QStringLiteral("GIF のシグネチャが無効です"));
  }

  void programStartup() {
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    process.start(program, {});
    // A program that does not finish within 60 seconds fails the row before its output is read.
    QVERIFY(process.waitForFinished(60000));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Anchoring at both ends makes the whole standard output match, so an extra or missing line
    // fails, and the failure prints what was seen.
    const QRegularExpression expected(QStringLiteral("^") + output + QStringLiteral("$"));
    QVERIFY2(expected.match(printed).hasMatch(), qPrintable(printed));
  }
};

PELLIMO_UI_TEST(TApplicationTest)

#include "application_test.moc"

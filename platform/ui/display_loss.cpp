#include "platform/ui/display_loss.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"

namespace vor::ui {
namespace {

// How the toolkit says the display has gone: from its event loop ("... (error
// N). Did the X11 server die?"), and from the display library's I/O error
// handler (": <cause> (code N)"). Either ends the process once said. Both
// are warnings of the default category.
constexpr char kLossWarning[] = "The X11 connection broke";

// How the toolkit's X platform says at its start that it cannot connect
// ("could not connect to display :99", nothing after it when DISPLAY is not
// set), in its own category; the start then fails with a fatal message and
// an abort.
constexpr char kNoDisplayWarning[] = "could not connect to display";
constexpr char kXcbCategory[] = "qt.qpa.xcb";
constexpr char kDefaultCategory[] = "default";

// How the toolkit says at its start that a platform named is not installed
// ("Could not find the Qt platform plugin \"wayland\" in \"\""), in its own
// category; with no other platform to take, the start then fails with a
// fatal message and an abort, as it does when a platform's own start fails
// ("Could not find DRM device!", "EGL error").
constexpr char kPluginCategory[] = "qt.qpa.plugin";
constexpr char kNotInstalledWarning[] = "Could not find the Qt platform plugin";
// The toolkit's fatal message when no platform of the list could start.
constexpr char kNoPlatformFatal[] = "This application failed to start because";

QtMessageHandler g_previous = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// Until the application object exists: the X platform's warnings are heard.
std::atomic<bool> g_starting{true};
// From watchDisplayLoss on: the default category's warnings are heard.
std::atomic<bool> g_watching{false};
std::atomic<bool> g_lost{false};

// Whether the user's logging rules (and any filter before this one) show
// the warnings that are heard whatever they say.
std::atomic<bool> g_rulesShowDefaultWarnings{true};
std::atomic<bool> g_rulesShowXcbWarnings{true};

// The start-up's messages while the application object is being made, and
// from the X platform's failure to connect on: said only if the start goes
// on after all (another platform of a list taken).
struct HeldMessage {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};
std::mutex g_startMutex;
bool g_noDisplay = false;   // the X platform could not connect
QString g_displayTried;     // the display it named
bool g_notInstalled = false;  // a platform named is not installed
QString g_platformSaid;       // the last warning of a platform's start
QString g_startSaid;          // the last warning while the object is made
QString g_startFailed;        // its first critical message (a cause)
std::vector<HeldMessage> g_held;

bool onGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool isCategory(const char* category, const char* name) {
  if (!category) return std::strcmp(name, kDefaultCategory) == 0;
  return std::strcmp(category, name) == 0;
}

// Whether the logging rules show a message that reached the handler: only
// the warnings heard whatever the rules say may be ones they turned off.
bool shownByRules(QtMsgType type, const QMessageLogContext& context) {
  if (type != QtWarningMsg) return true;
  if (isCategory(context.category, kDefaultCategory)) return g_rulesShowDefaultWarnings.load();
  if (isCategory(context.category, kXcbCategory)) return g_rulesShowXcbWarnings.load();
  return true;
}

void say(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!shownByRules(type, context)) return;
  if (g_previous) g_previous(type, context, text);
  else std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Runs behind the rules' filter: notes what the rules decided for the
// warnings that must be heard, and turns those on.
void hearWatchedWarnings(QLoggingCategory* category) {
  if (g_previousFilter) g_previousFilter(category);
  const char* name = category->categoryName();
  if (isCategory(name, kDefaultCategory)) {
    g_rulesShowDefaultWarnings = category->isWarningEnabled();
    if (g_watching) category->setEnabled(QtWarningMsg, true);
  } else if (isCategory(name, kXcbCategory)) {
    g_rulesShowXcbWarnings = category->isWarningEnabled();
    if (g_starting) category->setEnabled(QtWarningMsg, true);
  }
}

// The categories filtered again, after the set of warnings to hear changed.
void refilter() {
  const QLoggingCategory::CategoryFilter other = QLoggingCategory::installFilter(hearWatchedWarnings);
  // A filter installed after this one (it runs this one first, or replaces
  // it) goes back on top.
  if (other != hearWatchedWarnings) QLoggingCategory::installFilter(other);
}

[[noreturn]] void endForNoDisplay() {
  const char* program = program_invocation_short_name;
  if (!g_displayTried.isEmpty())
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program, qPrintable(g_displayTried));
  else if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    std::fprintf(stderr,
                 "%s: cannot open a display: DISPLAY is not set (the program draws through X; WAYLAND_DISPLAY "
                 "alone is not used)\n",
                 program);
  else if (!qEnvironmentVariableIsSet("DISPLAY"))
    std::fprintf(stderr, "%s: cannot open a display: DISPLAY is not set\n", program);
  else
    std::fprintf(stderr, "%s: cannot open a display: DISPLAY is empty\n", program);
  std::fflush(nullptr);
  // Inside the application object's constructor: nothing of the program
  // has run that an exit would owe a close to.
  std::_Exit(kNoDisplayStatus);
}

// A platform that could not start (not installed, or its own start failed):
// said in one line naming it, instead of the toolkit's abort.
[[noreturn]] void endForNoPlatform(const QString& fatal) {
  const char* program = program_invocation_short_name;
  const QByteArray named = qgetenv("QT_QPA_PLATFORM");
  QString cause = fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (cause.startsWith(QLatin1String(kNoPlatformFatal)))
    cause = g_notInstalled            ? QStringLiteral("it is not installed")
            : !g_platformSaid.isEmpty() ? g_platformSaid
                                        : QStringLiteral("it could not be loaded");
  if (named.isEmpty())
    std::fprintf(stderr, "%s: cannot start the default display platform: %s\n", program, qPrintable(cause));
  else
    std::fprintf(stderr, "%s: cannot start the display platform \"%s\": %s\n", program, named.constData(),
                 qPrintable(cause));
  std::fflush(nullptr);
  std::_Exit(kNoDisplayStatus);
}

// The start-up's share of the messages: true when it took `text`. What is
// said while the application object is being made (where the platform
// starts) is held, and said only if the start goes on: a start that fails
// ends the program with its one line instead of the toolkit's fatal message
// and abort. From the X platform's failure to connect on, everything is
// held; any other fatal message while the object is being made is a
// platform's start that failed.
bool takenByStartUp(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!g_starting) return false;
  std::lock_guard lock(g_startMutex);
  // Before the object exists, a fatal message is the program's own.
  const bool making = QCoreApplication::instance() != nullptr;
  if (type == QtFatalMsg) {
    if (g_noDisplay) endForNoDisplay();
    if (making) endForNoPlatform(text);
    return false;
  }
  if (!g_noDisplay && type == QtWarningMsg && isCategory(context.category, kXcbCategory) &&
      text.startsWith(QLatin1String(kNoDisplayWarning))) {
    g_noDisplay = true;
    g_displayTried = text.mid(int(std::strlen(kNoDisplayWarning))).trimmed();
  } else if (!g_noDisplay) {
    if (!making) return false;
    if (type == QtWarningMsg && isCategory(context.category, kPluginCategory) &&
        text.startsWith(QLatin1String(kNotInstalledWarning)))
      g_notInstalled = true;
    else if (type == QtWarningMsg && context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0)
      g_platformSaid = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (type == QtWarningMsg) g_startSaid = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (type == QtCriticalMsg && g_startFailed.isEmpty())
      g_startFailed = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  }
  g_held.push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                    context.function ? context.function : "", context.line, text});
  return true;
}

// A platform that started but found no screen to show a window on (a
// framebuffer platform with no framebuffer device): said in one line naming
// it, with the platform's word of its start (its first error, else its
// last warning: "Failed to open framebuffer /dev/fb0 (No such file or
// directory)"), instead of the abort that
// comes with the first window.
[[noreturn]] void endForNoScreen() {
  QString cause;
  {
    std::lock_guard lock(g_startMutex);
    cause = !g_startFailed.isEmpty() ? g_startFailed
            : !g_startSaid.isEmpty() ? g_startSaid
                                     : QStringLiteral("it found no screen");
  }
  std::fprintf(stderr, "%s: cannot show a window on the display platform \"%s\": %s\n",
               program_invocation_short_name, qPrintable(QGuiApplication::platformName()), qPrintable(cause));
  std::fflush(nullptr);
  // Inside the application object's constructor, as above.
  std::_Exit(kNoDisplayStatus);
}

// The application object exists: the start went on, on some platform.
void startUpDone() {
  if (!g_starting.load()) return;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::screens().isEmpty())
    endForNoScreen();
  if (!g_starting.exchange(false)) return;
  std::vector<HeldMessage> held;
  {
    std::lock_guard lock(g_startMutex);
    held.swap(g_held);
  }
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    say(m.type, context, m.text);
  }
  refilter();
}
Q_COREAPP_STARTUP_FUNCTION(startUpDone)

// The boxes open now belong to the stack frames that run them (a message
// box of a window's method lives on its stack), which never resume: they are
// taken from their windows, so that a window deleted below does not delete
// them as its children.
void detachOpenBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->parentWidget() && (w->isModal() || w->windowType() == Qt::Popup)) w->setParent(nullptr);
  }
}

[[noreturn]] void endForLoss() {
  // Nobody can answer a box any more: one asked for by an end answers with
  // its default button, as without a display.
  setHeadlessOverride(true);
  detachOpenBoxes();
  runSessionEndsNow();
  // What the ends closed goes now, its links and workers stopped in its
  // destructor: the event loop that would delete it never runs again. A
  // destructor may hand one more object over.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::fflush(nullptr);
  // Ended without running exit()'s destructors: the toolkit's and the bus's
  // threads still run, and nothing they use may go under them.
  std::_Exit(kDisplayLostStatus);
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (takenByStartUp(type, context, text)) return;
  say(type, context, text);
  if (type != QtWarningMsg || !g_watching || !isCategory(context.category, kDefaultCategory) ||
      !text.startsWith(QLatin1String(kLossWarning)))
    return;
  // Said again while the ends run (a box's own loop found it): the toolkit
  // ends the process then.
  if (!onGuiThread() || g_lost.exchange(true)) return;
  endForLoss();
}

// Before main, so before any application object: the messages go through
// handleMessage, and the warnings it must hear are heard.
[[maybe_unused]] const bool g_listening = [] {
  g_previous = qInstallMessageHandler(handleMessage);
  g_previousFilter = QLoggingCategory::installFilter(hearWatchedWarnings);
  return true;
}();

}  // namespace

void watchDisplayLoss() {
  if (g_watching || !onGuiThread()) return;
  g_watching = true;
  refilter();
}

bool displayLost() { return g_lost.load(); }

}  // namespace vor::ui

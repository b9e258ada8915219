/*
 * Turns a style number and text into a message box and gives back the number of the button that
 * ended it. The blocking and the modeless call try the same routes in order: an installed hook
 * answers first, then headless mode logs a line and takes the default button, and only then is a
 * real box built by setUpBox and read by answerOfBox. The title, log and headless override are
 * process-wide settings kept under one mutex.
 */
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/ui/hook.h"

namespace vor::ui {
namespace {

// Guards the three settings below. It is not recursive, so it is held only to copy or assign them,
// not while a callback runs.
std::mutex g_msgMutex;
std::optional<std::string> g_appTitle;
std::function<void(std::string_view)> g_headlessLog;
std::optional<bool> g_headlessOverride;

// A box whose set has no Cancel cannot be dismissed by Esc or the window's
// close button, only by one of its buttons, as on the platform.
class RuntimeBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool escapable = true;

 protected:
  // Esc is accepted here without reaching the base class, which would otherwise handle it as a
  // dismissal.
  void keyPressEvent(QKeyEvent* e) override {
    if (!escapable && e->key() == Qt::Key_Escape) {
      e->accept();
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // Once a button has been clicked, closing goes through; before that, a box that is not
    // escapable ignores the close.
    if (!escapable && !clickedButton()) {
      e->ignore();
      return;
    }
    QMessageBox::closeEvent(e);
  }
};

QMessageBox::StandardButton standardButton(int answer) {
  switch (answer) {
    case kAnswerOk: return QMessageBox::Ok;
    case kAnswerCancel: return QMessageBox::Cancel;
    case kAnswerAbort: return QMessageBox::Abort;
    case kAnswerRetry: return QMessageBox::Retry;
    case kAnswerIgnore: return QMessageBox::Ignore;
    case kAnswerYes: return QMessageBox::Yes;
    default: return QMessageBox::No;
  }
}

QString displayText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs go first: replacing a lone CR earlier would turn one CRLF into two line breaks.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

void writeHeadless(const MessageBoxRequest& r, int answer) {
  std::string text = r.text;
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the CR of a pair so that its LF alone adds the separator: "a\r\nb" becomes "a | b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') flat += " | ";
    else flat += text[i];
  }
  const std::string line = fmt::format("{}: {} -> {}", r.title, flat, answerName(answer));
  std::function<void(std::string_view)> log;
  {
    std::lock_guard lk(g_msgMutex);
    // Copied so that the callback runs with the mutex released and may itself call setHeadlessLog
    // or appTitle without deadlock.
    log = g_headlessLog;
  }
  if (log) log(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

// Gives `box` the request's caption, text, icon and buttons; answerOf maps
// each button to its answer.
void setUpBox(RuntimeBox& box, const MessageBoxRequest& r, std::map<QAbstractButton*, int>& answerOf) {
  box.setWindowTitle(QString::fromStdString(r.title));
  // Keeps Qt from detecting markup, so a text such as "<b>" shows as written.
  box.setTextFormat(Qt::PlainText);
  box.setText(displayText(r.text));
  // The icon is a number in bits 4 to 6, not a set of flags: 48 contains the bits of 16 and 32, so
  // the whole masked value is compared. Style 52 gives 48, the warning icon.
  switch (r.style & 0x70) {
    case kIconCritical: box.setIcon(QMessageBox::Critical); break;
    case kIconQuestion: box.setIcon(QMessageBox::Question); break;
    case kIconExclamation: box.setIcon(QMessageBox::Warning); break;
    case kIconInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  const std::vector<int> answers = buttonsOf(r.style);
  QAbstractButton* defaultButton = nullptr;
  const int defaultIt = defaultAnswer(r.style);
  bool hasCancel = false;
  for (int a : answers) {
    QPushButton* b = box.addButton(standardButton(a));
    answerOf[b] = a;
    if (a == defaultIt) defaultButton = b;
    if (a == kAnswerCancel) {
      hasCancel = true;
      box.setEscapeButton(b);
    }
  }
  // A lone button also serves as the escape button, so a box with only OK can be dismissed with
  // Esc.
  if (answers.size() == 1) box.setEscapeButton(box.buttons().front());
  box.escapable = hasCancel || answers.size() == 1;
  box.setDefaultButton(static_cast<QPushButton*>(defaultButton));
  if (r.style & (kSystemModal | kTopmost)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (r.style & (kSetForeground | kSystemModal)) {
    // Runs once the event loop is turning, after the box has been shown. With the box as context
    // object, the call is dropped if the box is destroyed first, so the captured reference does
    // not dangle.
    QTimer::singleShot(0, &box, [&box] {
      box.raise();
      box.activateWindow();
    });
  }
}

// When no button was clicked the lookup uses a null key, finds nothing, and the style's default
// answer is returned.
int answerOfBox(const RuntimeBox& box, const std::map<QAbstractButton*, int>& answerOf, int style) {
  const auto it = answerOf.find(box.clickedButton());
  return it == answerOf.end() ? defaultAnswer(style) : it->second;
}

int showBox(const MessageBoxRequest& r) {
  RuntimeBox box(QApplication::activeWindow());
  std::map<QAbstractButton*, int> answerOf;
  setUpBox(box, r, answerOf);
  box.exec();
  // Tested before the clicked button, so a cancelled box answers by its style: a Yes/No box gives
  // No even where Yes is the default.
  if (cancelledFromOutside(&box)) return cancelledAnswer(r.style);
  return answerOfBox(box, answerOf, r.style);
}

bool onUiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

std::vector<int> buttonsOf(int style) {
  switch (style & 0x7) {
    case kOkCancel: return {kAnswerOk, kAnswerCancel};
    case kAbortRetryIgnore: return {kAnswerAbort, kAnswerRetry, kAnswerIgnore};
    case kYesNoCancel: return {kAnswerYes, kAnswerNo, kAnswerCancel};
    case kYesNo: return {kAnswerYes, kAnswerNo};
    case kRetryCancel: return {kAnswerRetry, kAnswerCancel};
    default: return {kAnswerOk};
  }
}

// Bits 8 and 9 hold a zero-based button index. Style 260 (256 + 4) gives index 1 of Yes, No, so
// No; style 516 gives index 2, past the end, so Yes.
int defaultAnswer(int style) {
  const auto buttons = buttonsOf(style);
  const size_t index = static_cast<size_t>((style >> 8) & 0x3);
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string_view answerName(int answer) {
  switch (answer) {
    case kAnswerOk: return "OK";
    case kAnswerCancel: return "Cancel";
    case kAnswerAbort: return "Abort";
    case kAnswerRetry: return "Retry";
    case kAnswerIgnore: return "Ignore";
    case kAnswerYes: return "Yes";
    case kAnswerNo: return "No";
    default: return "?";
  }
}

int showMessageBox(std::string_view text, int style, std::string_view title) {
  MessageBoxRequest request{std::string(text), style, title.empty() ? appTitle() : std::string(title)};
  // The hook comes before the headless and thread tests, so it runs on the calling thread,
  // whichever that is.
  if (UiHook* hook = installedHook()) return hook->showMessageBox(request);
  if (headless() || !onUiThread()) {
    const int answer = defaultAnswer(style);
    writeHeadless(request, answer);
    return answer;
  }
  return showBox(request);
}

int showMessageBoxFromAnyThread(std::string_view text, int style, std::string_view title) {
  // The thread test also prevents a deadlock: a blocking queued call to the caller's own thread
  // would wait for itself.
  if (installedHook() || headless() || onUiThread()) return showMessageBox(text, style, title);
  int answer = defaultAnswer(style);
  const std::string t(text), ti(title);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { answer = showMessageBox(t, style, ti); }, Qt::BlockingQueuedConnection);
  return answer;
}

void showMessageBoxModeless(std::string text, int style, std::string title, std::function<void(int)> closed) {
  MessageBoxRequest request{std::move(text), style, title.empty() ? appTitle() : std::move(title)};
  if (UiHook* hook = installedHook()) {
    const int answer = hook->showMessageBox(request);
    if (closed) closed(answer);
    return;
  }
  if (headless()) {
    const int answer = defaultAnswer(style);
    writeHeadless(request, answer);
    if (closed) closed(answer);
    return;
  }
  // Owns the request and callback by move, since the queued call may run after this function has
  // returned.
  auto show = [request = std::move(request), closed = std::move(closed)] {
    auto* box = new RuntimeBox(nullptr);
    // Shared with the finished handler, which needs the map after this lambda has ended.
    auto answerOf = std::make_shared<std::map<QAbstractButton*, int>>();
    setUpBox(*box, request, *answerOf);
    box->setWindowModality(Qt::NonModal);
    const int style = request.style;
    QObject::connect(box, &QDialog::finished, box, [box, answerOf, style, closed] {
      const int answer = answerOfBox(*box, *answerOf, style);
      // Deferred because the box is still emitting its own signal here; the answer was read
      // beforehand.
      box->deleteLater();
      if (closed) closed(answer);
    });
    box->show();
  };
  if (onUiThread()) show();
  else QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(show), Qt::QueuedConnection);
}

std::string appTitle() {
  {
    std::lock_guard lk(g_msgMutex);
    // An empty title that was set still counts, so the fallbacks below apply only when none was
    // set.
    if (g_appTitle) return *g_appTitle;
  }
  if (QCoreApplication::instance()) {
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty()) return name.toStdString();
  }
  return "Vor";
}

void setAppTitle(std::string title) {
  std::lock_guard lk(g_msgMutex);
  g_appTitle = std::move(title);
}

void setHeadlessLog(std::function<void(std::string_view)> log) {
  std::lock_guard lk(g_msgMutex);
  g_headlessLog = std::move(log);
}

void setHeadlessOverride(std::optional<bool> headless) {
  std::lock_guard lk(g_msgMutex);
  g_headlessOverride = headless;
}

bool headless() {
  std::optional<bool> forced;
  {
    std::lock_guard lk(g_msgMutex);
    forced = g_headlessOverride;
  }
  if (forced && *forced) return true;
  // Without a QApplication there is nothing to show a box with, forced or not.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  // Reached only with a QApplication, so forcing false shows boxes even on the platforms named
  // below.
  if (forced) return false;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace vor::ui

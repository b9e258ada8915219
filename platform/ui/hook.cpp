/*
 * Holds the process-wide hook pointer and a scripted hook that stands in for the operator.
 * ScriptedUi installs itself when made; each request it receives is recorded and answered from the
 * front of the queue for its kind. One mutex guards the queues and the records together, so tests
 * may queue answers while other threads open dialogs.
 */
#include "platform/ui/hook.h"

#include <atomic>
#include <filesystem>

namespace vor::ui {
namespace {

// Not owned: whoever installs a hook keeps it alive while it is installed.
std::atomic<UiHook*> g_uiHook{nullptr};

// Takes no lock itself; callers hold mutex_. An empty queue gives nullopt, which lets each caller
// choose its fallback.
template <class T>
std::optional<T> popFront(std::deque<T>& q) {
  if (q.empty()) return std::nullopt;
  T v = std::move(q.front());
  q.pop_front();
  return v;
}

}  // namespace

// Replaces whatever hook was there; the earlier one is not remembered.
void installHook(UiHook* hook) { g_uiHook.store(hook); }
UiHook* installedHook() { return g_uiHook.load(); }

// The members are built before this body runs, so a request from another thread finds the mutex
// and queues ready.
ScriptedUi::ScriptedUi() { installHook(this); }

ScriptedUi::~ScriptedUi() {
  UiHook* self = this;
  // Clears the pointer just when it still names this object, so a hook installed later stays. The
  // exchange overwrites its first argument on failure, hence the local copy.
  g_uiHook.compare_exchange_strong(self, nullptr);
}

void ScriptedUi::answerMessageBox(int answer) {
  std::lock_guard lk(mutex_);
  messageBoxAnswers_.push_back(answer);
}

void ScriptedUi::answerFile(std::string path, int filterIndex) {
  std::lock_guard lk(mutex_);
  FileDialogResult r;
  r.cancelled = false;
  // Must be read before path is moved from below; "/data/run.txt" gives "run.txt".
  r.fileTitle = std::filesystem::path(path).filename().string();
  r.fileName = std::move(path);
  r.filterIndex = filterIndex;
  fileAnswers_.push_back(std::move(r));
}

void ScriptedUi::answerPrinter(std::string printer) {
  std::lock_guard lk(mutex_);
  printerAnswers_.push_back(PrinterDialogResult{false, std::move(printer)});
}

void ScriptedUi::answerColor(std::int32_t bgr) {
  std::lock_guard lk(mutex_);
  colorAnswers_.push_back(ColorDialogResult{false, bgr});
}

void ScriptedUi::answerFont(FontDialogResult font) {
  std::lock_guard lk(mutex_);
  // Whatever the caller left in the flag, a font queued here counts as a choice; cancelFont queues
  // a cancel.
  font.cancelled = false;
  fontAnswers_.push_back(std::move(font));
}

void ScriptedUi::cancelFile() {
  std::lock_guard lk(mutex_);
  // Unlike an empty queue, this takes a turn: answers queued after it wait for the next dialog.
  fileAnswers_.push_back(FileDialogResult{});
}

void ScriptedUi::cancelPrinter() {
  std::lock_guard lk(mutex_);
  printerAnswers_.push_back(PrinterDialogResult{});
}

void ScriptedUi::cancelColor() {
  std::lock_guard lk(mutex_);
  colorAnswers_.push_back(ColorDialogResult{});
}

void ScriptedUi::cancelFont() {
  std::lock_guard lk(mutex_);
  fontAnswers_.push_back(FontDialogResult{});
}

std::vector<MessageBoxRequest> ScriptedUi::messageBoxes() const {
  // The getters return copies made under the lock, so a test can read them while requests still
  // arrive.
  std::lock_guard lk(mutex_);
  return messageBoxes_;
}
std::vector<FileDialogRequest> ScriptedUi::fileDialogs() const {
  std::lock_guard lk(mutex_);
  return fileDialogs_;
}
std::vector<PrinterDialogRequest> ScriptedUi::printerDialogs() const {
  std::lock_guard lk(mutex_);
  return printerDialogs_;
}
std::vector<ColorDialogRequest> ScriptedUi::colorDialogs() const {
  std::lock_guard lk(mutex_);
  return colorDialogs_;
}
std::vector<FontDialogRequest> ScriptedUi::fontDialogs() const {
  std::lock_guard lk(mutex_);
  return fontDialogs_;
}

int ScriptedUi::showMessageBox(const MessageBoxRequest& request) {
  std::lock_guard lk(mutex_);
  // Recording and answering under one lock keeps requests and answers paired in order across
  // threads.
  messageBoxes_.push_back(request);
  // A queued answer is returned as it is, without a check against the buttons in the style.
  return popFront(messageBoxAnswers_).value_or(defaultAnswer(request.style));
}

FileDialogResult ScriptedUi::fileDialog(const FileDialogRequest& request) {
  std::lock_guard lk(mutex_);
  fileDialogs_.push_back(request);
  FileDialogResult r = popFront(fileAnswers_).value_or(FileDialogResult{});
  // An answer queued without a filter takes the request's: filter 2 asked for, 2 returned. A
  // cancel is left untouched.
  if (!r.cancelled && r.filterIndex == 0) r.filterIndex = request.filterIndex;
  return r;
}

PrinterDialogResult ScriptedUi::printerDialog(const PrinterDialogRequest& request) {
  std::lock_guard lk(mutex_);
  printerDialogs_.push_back(request);
  return popFront(printerAnswers_).value_or(PrinterDialogResult{});
}

ColorDialogResult ScriptedUi::colorDialog(const ColorDialogRequest& request) {
  std::lock_guard lk(mutex_);
  colorDialogs_.push_back(request);
  return popFront(colorAnswers_).value_or(ColorDialogResult{});
}

FontDialogResult ScriptedUi::fontDialog(const FontDialogRequest& request) {
  std::lock_guard lk(mutex_);
  fontDialogs_.push_back(request);
  // The queued font is returned whole; nothing is filled in from the request.
  return popFront(fontAnswers_).value_or(FontDialogResult{});
}

}  // namespace vor::ui

/*
 * Collects lines into pages on the caller's thread and prints them on a worker thread.
 * StorePrintLine splits a text, addLine and breakPage build the pages, and flush packs them with
 * the current printer, window and message into a task for the queue. The worker takes tasks in
 * order and posts the outcome to the task's window. Only the queue, its flags and the thread are
 * shared under the mutex; the pages belong to the caller's side and need no lock.
 */
#include "outside/print_server/print_server.h"

#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/threads/thread_start.h"
#include "platform/windows/windows.h"

namespace vor::printserver {
namespace {

constexpr std::int32_t kFail = -2147467259;  // E_FAIL, 0x80004005

}  // namespace

VorPrintServer::VorPrintServer() = default;

VorPrintServer::~VorPrintServer() {
  {
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VorPrintServer::requireOpen(const char* member) const {
  if (!setUp_ || closed_)
    throw bus::Error(bus::ErrorKind::Server, kFail, "The print server is not set up.",
                     std::string(member) + " before SetupPrintServer or after ClosePrintServer");
}

std::int32_t VorPrintServer::ClosePrintServer() {
  // Closing before set-up or a second time is no error; there is just nothing to flush.
  if (setUp_ && !closed_) flush();
  closed_ = true;
  return 0;
}

std::int32_t VorPrintServer::PrintBuffer() {
  requireOpen("PrintBuffer");
  flush();
  return 0;
}

std::int32_t VorPrintServer::StorePrintLine(const std::string& line, std::int32_t formFeed, std::int32_t bufferLines) {
  requireOpen("StorePrintLine");
  if (bufferLines > 0) bufferLines_ = bufferLines;
  std::string current;
  // True while `current` holds a line not yet added: "A\r\n" adds A and leaves this false, so no
  // empty line follows.
  bool open = line.empty();  // an empty text is one empty line
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      addLine(std::move(current));
      current.clear();
      open = false;
    } else if (c == '\f') {
      if (open) addLine(std::move(current));
      current.clear();
      open = false;
      if (formFeed != 0) breakPage();
    } else {
      current += c;
      open = true;
    }
  }
  if (open) addLine(std::move(current));
  // addLine flushes at the limit itself; this catches a text that adds no line, such as a lone FF,
  // when `bufferLines` has just lowered the limit to the stored count.
  if (stored_ >= bufferLines_) flush();
  return 0;
}

std::int16_t VorPrintServer::SetupPrintServer(std::int32_t bufferLines, const std::string& printerName,
                                              std::int16_t /*reserved*/, std::int32_t window, std::int32_t message) {
  const auto handle = static_cast<windows::Handle>(window);
  if (bufferLines < 1 || window <= 0 || !windows::isWindow(handle)) return 0;
  bufferLines_ = bufferLines;
  printer_ = printerName;
  window_ = handle;
  message_ = static_cast<std::uint32_t>(message);
  setUp_ = true;
  closed_ = false;
  Task check;
  check.kind = Task::Kind::Check;
  check.printer = printer_;
  check.window = window_;
  check.message = message_;
  hand(std::move(check));
  return 1;
}

void VorPrintServer::addLine(std::string line) {
  if (pages_.empty()) pages_.emplace_back();
  pages_.back().push_back(std::move(line));
  // A job never holds more than the buffer, even when one text brings many
  // lines: it goes the moment the buffer is full.
  if (++stored_ >= bufferLines_) flush();
}

void VorPrintServer::breakPage() {
  // No break on an empty page, so two FFs in a row still give one new page.
  if (!pages_.empty() && !pages_.back().empty()) pages_.emplace_back();
}

void VorPrintServer::flush() {
  if (stored_ == 0) {
    pages_.clear();
    return;
  }
  // An FF after the last line leaves one empty page at the end, which would print as a blank
  // sheet.
  if (pages_.back().empty()) pages_.pop_back();
  Task job;
  job.printer = printer_;
  job.window = window_;
  job.message = message_;
  job.document.title = "Vor print job";
  job.document.pages = std::move(pages_);
  pages_.clear();
  stored_ = 0;
  hand(std::move(job));
}

void VorPrintServer::hand(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // The thread starts with the first task and blocks on the mutex until this call releases it.
  if (!thread_.joinable()) thread_ = threads::spawn("vor-print", [this] { run(); });
  wake_.notify_one();
}

void VorPrintServer::waitIdle() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last task may be off the queue and still printing, which
  // `busy_` tells.
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void VorPrintServer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // quitting with nothing left to print
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    // Released while printing, so that the caller can queue more without waiting for the printer.
    lock.unlock();
    perform(task);
    lock.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

void VorPrintServer::perform(const Task& task) {
  if (!print::printerExists(task.printer)) {
    windows::post(task.window, WM_ECHOPRINTER_ERROR, kInvalidPrinter, 0);
    return;
  }
  if (task.kind == Task::Kind::Check) {
    windows::post(task.window, task.message, kServerReady, 0);
    return;
  }
  const print::PrintResult done = print::printText(task.printer, task.document);
  windows::post(task.window, done.ok ? task.message : WM_ECHOPRINTER_ERROR, done.ok ? kJobDone : kInvalidPrinter, 0);
}

void registerServer() { bus::ClassTable::add(classEntry()); }

bool unregisterServer() { return bus::ClassTable::remove(kClsid); }

void linkPrintServer() { bus::addInProcessClass<VorPrintServer>(kClsid); }

}  // namespace vor::printserver

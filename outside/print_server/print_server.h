// VorPrintServer: the suite's print server, one object per window that
// echoes to a printer (the typers, the console). The window stores lines;
// the server prints them as a job when its buffer of lines is full or when
// asked, on the printer named at set-up, and tells the window by posting it
// notices. Rendering runs on a thread of the object's own, so no member ever
// waits for a printer.
//
//   auto server = vor::bus::createInProcess<VorPrintServer>(kClsid);  // class table
//   if (server->SetupPrintServer(60, "Vor PDF Printer", 0, window, WM_PRINT_READY)) {
//     server->StorePrintLine("LINE", 1, 60);   // a job every 60 lines
//     server->PrintBuffer();                   // and the rest now
//     server->ClosePrintServer();
//   }
//
// Notices (to the set-up window): (message given at set-up, kServerReady)
// once the printer is found, (that message, kJobDone) after each job, and
// (WM_ECHOPRINTER_ERROR, kInvalidPrinter) when the printer is not there or a
// job could not be printed on it.
//
// Lines: a stored text is split at its line ends (CR LF, LF or CR; a final
// line end ends the line without adding an empty one, and an empty text is
// one empty line). With a non-zero form-feed value each FF ends the page, so
// a lone FF starts the next lines on a new sheet; with 0 an FF is dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/print_server/registration.h"
#include "platform/print/print.h"

namespace vor::printserver {

inline constexpr std::uint32_t WM_PASTE_TO_PRINTER = 0x502;
inline constexpr std::uint32_t WM_PRINT_READY = 0x503;
inline constexpr std::uint32_t WM_ECHOPRINTER_ERROR = 0x504;
// wParam of the notices.
inline constexpr std::int64_t kJobDone = 0x101;
inline constexpr std::int64_t kServerReady = 0x102;
inline constexpr std::int64_t kPasteJobFinished = 0x103;
inline constexpr std::int64_t kInvalidPrinter = 1001;

class VorPrintServer {
 public:
  VorPrintServer();
  // Prints what is still queued first.
  ~VorPrintServer();
  VorPrintServer(const VorPrintServer&) = delete;
  VorPrintServer& operator=(const VorPrintServer&) = delete;

  // The members' failures (a call before set-up or after the close) throw
  // vor::bus::Error, which the caller gets as a failed call.

  // Prints the lines still stored, then takes no more until set up again.
  std::int32_t ClosePrintServer();
  // Prints the stored lines now (nothing when none are stored).
  std::int32_t PrintBuffer();
  // Stores `line`; a job prints once `bufferLines` (when above 0, else the
  // set-up's count) lines are stored.
  std::int32_t StorePrintLine(const std::string& line, std::int32_t formFeed, std::int32_t bufferLines);
  // 0 when the server cannot serve: a buffer below one line or no such
  // window. Otherwise non-zero; whether the printer exists is told by notice.
  // Setting up again keeps the stored lines and takes the new values.
  std::int16_t SetupPrintServer(std::int32_t bufferLines, const std::string& printerName, std::int16_t reserved,
                                std::int32_t window, std::int32_t message);

  // Waits until every job handed to the printer so far is done (tests).
  void waitIdle();

 private:
  struct Task {
    enum class Kind { Check, Print } kind = Kind::Print;
    std::string printer;
    std::uint32_t window = 0;
    std::uint32_t message = 0;
    print::TextDocument document;
  };

  void requireOpen(const char* member) const;
  void addLine(std::string line);
  void breakPage();
  void flush();
  void hand(Task task);
  void run();
  static void perform(const Task& task);

  // Caller's side (one thread, the window's).
  bool setUp_ = false;
  bool closed_ = false;
  std::int32_t bufferLines_ = 0;
  std::string printer_;
  std::uint32_t window_ = 0;
  std::uint32_t message_ = 0;
  std::vector<std::vector<std::string>> pages_;
  std::int32_t stored_ = 0;

  // Shared with the rendering thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

// "RegServer" / "UnregServer" of the class in the class table (in-process).
void registerServer();
bool unregisterServer();
// Lets bus::createInProcess<VorPrintServer>(kClsid) make objects here.
void linkPrintServer();

}  // namespace vor::printserver

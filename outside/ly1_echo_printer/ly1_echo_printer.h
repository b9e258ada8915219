// Ly1EchoPrinter: the Lyr1 station's echo printer, on the suite's print
// server. The station stores each echoed line; the lines are printed as a
// job once the buffer holds its count of lines, or when asked. The station's
// window hears 0x502 once the printer is found (its Echo To Printer item is
// enabled again) and 0x501 after each job.
//
//   auto printer = vor::bus::createInProcess<Ly1EchoPrinter>(kClsid);
//   printer->SetupEchoPrinter(60, "Vor PDF Printer", 0, window);
//   printer->StoreEchoLine("LINE");   // a job every 60 lines
//   printer->StoreEchoLine("");       // and what is stored, now
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "outside/ly1_echo_printer/registration.h"
#include "outside/print_server/print_server.h"
#include "platform/windows/windows.h"

namespace vor::ly1echo {

inline constexpr std::uint32_t WM_ECHO_PRINTED = 0x501;
inline constexpr std::uint32_t WM_ECHO_PRINTER_READY = 0x502;

class Ly1EchoPrinter {
 public:
  Ly1EchoPrinter();
  ~Ly1EchoPrinter();
  Ly1EchoPrinter(const Ly1EchoPrinter&) = delete;
  Ly1EchoPrinter& operator=(const Ly1EchoPrinter&) = delete;

  // The members' failures (a call before set-up) throw vor::bus::Error.

  // Prints the lines stored so far.
  void PrintEchoBuffer();
  // Keeps one line for printing; an empty text prints what is kept.
  void StoreEchoLine(const std::string& line);
  // Prints on `printer` (named exactly) every `bufferLines` lines and tells
  // `window`. The third argument is not used.
  void SetupEchoPrinter(std::int32_t bufferLines, const std::string& printer, std::int32_t reserved, std::int32_t window);

  // Waits until every job handed over so far is printed (tests).
  void waitIdle();

 private:
  bool relay(std::uint32_t msg, std::int64_t wParam);

  std::unique_ptr<printserver::VorPrintServer> server_;
  // The server's notices come here and go on to the station as its own.
  windows::Window notices_;
  windows::Handle station_ = 0;
};

// "RegServer" / "UnregServer" of the class in the class table (in-process).
void registerServer();
bool unregisterServer();
// Lets bus::createInProcess<Ly1EchoPrinter>(kClsid) make objects here.
void linkEchoPrinter();

}  // namespace vor::ly1echo

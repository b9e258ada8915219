/*
 * Prints a station's echoed lines through the suite's print server and turns that server's notices
 * into the station's own window messages. SetupEchoPrinter comes first: it makes the server, names
 * notices_ as the window to notify and then keeps the station's handle. Stored lines go to the
 * server, and its answers come back through relay(), which posts them on to that handle.
 */
#include "outside/ly1_echo_printer/ly1_echo_printer.h"

#include "platform/bus/error.h"
#include "platform/bus/in_process.h"

namespace vor::ly1echo {
namespace {

constexpr std::int32_t kFail = -2147467259;  // E_FAIL, 0x80004005
// What the print server posts to the relay window.
constexpr std::uint32_t kServerNotice = windows::WM_USER + 0x101;

}  // namespace

Ly1EchoPrinter::Ly1EchoPrinter()
    : notices_("Ly1EchoPrinter", [this](std::uint32_t m, std::int64_t w, std::int64_t) { return relay(m, w); },
               windows::WindowOptions{0, true}) {}

Ly1EchoPrinter::~Ly1EchoPrinter() = default;  // the server prints what is queued

bool Ly1EchoPrinter::relay(std::uint32_t msg, std::int64_t wParam) {
  // With no station to tell, as before the first set-up, the notice is dropped.
  if (station_ == 0) return true;
  if (msg == kServerNotice && wParam == printserver::kServerReady) windows::post(station_, WM_ECHO_PRINTER_READY);
  // A job done, or one the printer did not take: either way it is over.
  if ((msg == kServerNotice && wParam == printserver::kJobDone) || msg == printserver::WM_ECHOPRINTER_ERROR)
    windows::post(station_, WM_ECHO_PRINTED, wParam);
  return true;
}

void Ly1EchoPrinter::SetupEchoPrinter(std::int32_t bufferLines, const std::string& printer, std::int32_t,
                                      std::int32_t window) {
  // A repeated set-up reuses the server already made.
  if (!server_) server_ = std::make_unique<printserver::VorPrintServer>();
  if (server_->SetupPrintServer(bufferLines, printer, 0, static_cast<std::int32_t>(notices_.handle()), kServerNotice) == 0)
    throw bus::Error(bus::ErrorKind::Server, kFail, "The echo printer cannot be set up.",
                     "a print buffer below one line or no window to notify");
  // Reached only when the server took the set-up, so a refused one leaves the earlier station, or
  // none, in place.
  station_ = static_cast<windows::Handle>(window);
}

void Ly1EchoPrinter::StoreEchoLine(const std::string& line) {
  if (!server_) throw bus::Error(bus::ErrorKind::Server, kFail, "The echo printer is not set up.", "StoreEchoLine");
  if (line.empty())
    server_->PrintBuffer();
  else
    server_->StorePrintLine(line, 0, 0);
}

void Ly1EchoPrinter::PrintEchoBuffer() {
  if (!server_) throw bus::Error(bus::ErrorKind::Server, kFail, "The echo printer is not set up.", "PrintEchoBuffer");
  server_->PrintBuffer();
}

void Ly1EchoPrinter::waitIdle() {
  // Before a set-up no job can be pending, so there is nothing to wait for.
  if (server_) server_->waitIdle();
}

void registerServer() { bus::ClassTable::add(classEntry()); }

bool unregisterServer() { return bus::ClassTable::remove(kClsid); }

void linkEchoPrinter() { bus::addInProcessClass<Ly1EchoPrinter>(kClsid); }

}  // namespace vor::ly1echo

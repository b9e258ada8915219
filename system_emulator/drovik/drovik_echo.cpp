// The console's echo to file and to the printer.
#include <filesystem>

#include <fmt/format.h>

#include "executive_services/common/message_log_client.h"
#include "outside/print_server/print_server.h"
#include "platform/bus/in_process.h"
#include "platform/echo/echo_file.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"
#include "platform/sanitizer/handover.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/echo_naming.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_texts.h"
#include "platform/threads/thread_start.h"

namespace vor::drovik {
namespace {

constexpr std::chrono::milliseconds kEchoPass{500};
constexpr std::chrono::milliseconds kEchoRetryFirst{1000};
constexpr std::chrono::milliseconds kEchoRetryLongest{30000};

// The echo file as a Linux path: a Windows-style path through the paths
// rules, a Linux path as it is.
paths::Result<std::filesystem::path> echoTargetOf(const std::string& name) {
  if (!name.empty() && name.front() == '/') return std::filesystem::path(name);
  return paths::toLinux(name);
}

// The echo file offered by default: `name` in the install's echo folder,
// as a Linux path when the install folder converts to one.
std::string inEchoFolder(const std::string& install, const std::string& name) {
  const std::string folder = paths::join(install, "EchoPrint\\");
  if (const auto path = paths::toLinux(folder)) return (*path / name).string();
  return paths::join(folder, name);
}

bool regularFileAt(const std::string& name) {
  const auto target = echoTargetOf(name);
  std::error_code ec;
  return target && std::filesystem::symlink_status(*target, ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

std::string CDrovikDlg::echoFilePath() {
  std::lock_guard lock(echoPathLock_);
  return setup_.echoFileName;
}

void CDrovikDlg::QueueUnechoed(std::string text) {
  DisplayItem item{std::move(text), setup_.serialColour, kCharHeight};
  item.echo = false;
  display_.push(std::move(item));
}

void CDrovikDlg::StartEchoWriter() {
  echo_.setOpenFailureWords("Re-trying echo file open");
  // A write the file refuses is said as the console says a file's fault.
  echo_.setWriteFailureLine([](const std::string& stamp, const std::string& cause, const std::string& name) {
    return fmt::format("{} {} \r\n File - {} \r\n", stamp, echo::notWrittenText(cause), name);
  });
  echoRun_ = true;
  echoWriter_ = vor::threads::spawn("vor-echo", [this] { EchoWriter(); });
}

void CDrovikDlg::EchoWriter() {
  while (echoRun_) {
    echoEvent_.wait([this] { return !echoRun_; });
    if (!echoRun_) break;
    std::chrono::milliseconds pause = kEchoPass;
    if (echo_.pending() > 0) {
      const std::string name = echoFilePath();
      try {
        // A file that cannot be had is said once, in the window and in the
        // message log; its lines wait, bounded.
        const echo::EchoFileWriter::Pass done = echo_.pass(echoTargetOf(name), typer::makeTimeStamp(clock_.wallNow()),
                                                           name, [this](const std::string& t) { QueueUnechoed(t); });
        if (done.outcome == echo::EchoFileWriter::Outcome::NewFailure) {
          QMetaObject::invokeMethod(this, handOver([this, text = echo::notWrittenText(echo_.failure(), name)] {
                                      msglog::MessageLog(msglog::kEmulation).log(windowTitle().toStdString() + " " + text);
                                    }),
                                    Qt::QueuedConnection);
        }
      } catch (const std::exception& e) {
        QueueUnechoed(fmt::format("{} {} \r\n File - {} \r\n", typer::makeTimeStamp(clock_.wallNow()), e.what(), name));
      }
      // Tried again after a second, backing off to half a minute.
      if (echo_.pending() > 0) pause = std::min(std::max(echoRetry_.load() * 2, kEchoRetryFirst), kEchoRetryLongest);
    }
    echoRetry_ = pause;
    std::unique_lock lock(echoSleepLock_);
    clock_.waitFor(lock, echoWake_, pause, [this] { return !echoRun_.load(); });
  }
}

void CDrovikDlg::FinishEcho(const std::string& caption) {
  if (echo_.unwritten() == 0) return;
  const std::string name = echoFilePath();
  const echo::EchoFileWriter::Pass done = echo_.finish(echoTargetOf(name));
  const std::size_t left = echo_.unwritten();
  if (left == 0 && done.dropped == 0) return;
  msglog::MessageLog messageLog(msglog::kEmulation);
  if (done.dropped > 0) messageLog.log(caption + " " + echo::droppedText(done, name));
  if (left > 0) messageLog.log(caption + " " + echo::unwrittenText(left, echo_.failure(), name));
}

void CDrovikDlg::showEchoSwitch(bool on) {
  statusBar_->setOn(5, on);
  checkMenu(ID_ECHO_TO_FILE, on);
  echoToFile_ = on;
  if (on) {
    echoEvent_.set();
  } else {
    echo_.clear();
    echoEvent_.reset();
  }
}

void CDrovikDlg::SwitchEchoToFile() { showEchoSwitch(true); }

void CDrovikDlg::OnEchoToFile() {
  try {
    const std::string install = ReadInstallPath().value_or(installPath_);
    const std::string defaultName = inEchoFolder(install, DefaultEchoName(setup_.serialTestName, portName_, currentDate_));
    setup_.echoFileStatus = kFalse;
    if (statusBar_->isOn(5)) {
      showEchoSwitch(false);
      SetStatusText("File echo disabled");
    } else {
      showEchoSwitch(true);
      ui::FileDialogRequest request;
      request.fileName = defaultName;
      request.defaultExt = "txt";
      const ui::FileDialogResult chosen = ui::showOpen(request);
      const auto off = [this] { showEchoSwitch(false); };
      if (chosen.cancelled) {
        off();
      } else if (chosen.fileName.empty()) {
        QueueSerialText(" Invalid echo file path...\r\nPath = " + chosen.fileName + "\r\n");
        off();
      } else {
        const auto target = echoTargetOf(chosen.fileName);
        const int fd = target ? echo::openForAppend(*target) : -1;
        if (fd < 0) {
          QueueSerialText(" Invalid echo file path configured in database.\r\nPath = " + chosen.fileName + "\r\n");
          off();
        } else {
          ::close(fd);
          {
            std::lock_guard lock(echoPathLock_);
            setup_.echoFileName = chosen.fileName;
          }
          QueueSerialText(chosen.fileName + "\r\n");
          SetStatusText(chosen.fileName);
          setup_.echoFileStatus = kTrue;
          echoEvent_.set();
        }
      }
    }
    enableMenu(ID_OPEN_ECHO_FILE, regularFileAt(echoFilePath()));
  } catch (const std::exception& e) {
    QueueSerialText(fmt::format("{} {} \r\n", typer::makeTimeStamp(clock_.wallNow()), e.what()));
  }
}

void CDrovikDlg::OnEchoToPrinter() {
  if (statusBar_->isOn(6)) {
    statusBar_->setOn(6, false);
    checkMenu(ID_ECHO_TO_PRINTER, false);
    echoToPrinter_ = false;
    if (printServerReady_) {
      try {
        // Lines shown while the echo was on are printed, not dropped with
        // the server (the list is drained only every few seconds).
        DrainPrinterList();
        closePrintServer();
      } catch (const std::exception&) {
      }
      SetStatusText("Vor print server disabled! ");
    }
    return;
  }
  statusBar_->setOn(6, true);
  checkMenu(ID_ECHO_TO_PRINTER, true);
  echoToPrinter_ = true;
  if (SetupEchoPrintServer()) {
    QueueSerialText(printerName_ + "\r\n");
  } else {
    statusBar_->setOn(6, false);
    checkMenu(ID_ECHO_TO_PRINTER, false);
    echoToPrinter_ = false;
  }
}

bool CDrovikDlg::SetupEchoPrintServer() {
  try {
    printServer_ = bus::createInProcess<printserver::VorPrintServer>(printserver::kClsid);
  } catch (const std::exception&) {
    printServer_.reset();
  }
  if (!printServer_) {
    QueueSerialText("Failed to setup Vor commmon print server.\r\n");
    printServerReady_ = false;
    return false;
  }
  if (printerName_.empty()) OnPrinterSetup();
  if (printerName_ == "IDCANCEL") {
    printerName_.clear();
    printServer_.reset();
    return false;
  }
  try {
    if (printServer_->SetupPrintServer(60, printerName_, 0, static_cast<std::int32_t>(handle_), printserver::WM_PRINT_READY) != 0) {
      printServerReady_ = true;
      return true;
    }
    QueueSerialText(" Print server setup error.\r\n");
  } catch (const std::exception&) {
    QueueSerialText(" Failed to setup Vor commmon print server.\r\n");
  }
  printServer_.reset();
  printServerReady_ = false;
  return false;
}

void CDrovikDlg::OnPrinterSetup() {
  try {
    ui::PrinterDialogRequest request;
    request.printers = print::printerNames();
    request.printer = printerName_ == "IDCANCEL" ? std::string() : printerName_;
    const ui::PrinterDialogResult chosen = ui::showPrinter(request);
    if (chosen.cancelled || chosen.printer.empty()) {
      printerName_ = "IDCANCEL";
      return;
    }
    // This console's printer only: no default printer is written and no
    // other window is told.
    printerName_ = chosen.printer;
    QueueSerialText("\r\n      PRINTER NOTIFICATION    \r\n Current printer is " + printerName_ +
                    "\r\n Changing printer only applies to this emulator instance.\r\n");
  } catch (const std::exception& e) {
    QueueSerialText(fmt::format("{} {} \r\n", typer::makeTimeStamp(clock_.wallNow()), e.what()));
  }
}

void CDrovikDlg::OnOpenEchoFile() {
  std::string name = echoFilePath();
  const bool chose = name.empty();
  if (chose) {
    ui::FileDialogRequest request;
    request.defaultExt = "txt";
    const ui::FileDialogResult chosen = ui::showOpen(request);
    if (chosen.cancelled) return;
    name = chosen.fileName;
  }
  // Only a regular file opens, never what a link there points at.
  if (regularFileAt(name)) {
    launch::openDocument(echoTargetOf(name)->string());
    return;
  }
  ui::showMessageBox("Echo file-" + name + "\r\nis missing or a bad path specified" + (chose ? "..." : " in database."),
             ui::kOkOnly, "Echo File Error");
}

}  // namespace vor::drovik

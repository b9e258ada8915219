// The console's file transfers over the serial port: Send File as a plain
// byte stream, Receive Nem File through the driver's XMODEM receive.
#include <QLineEdit>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "serial_driver/pinwick/vek_comm.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/file_sender.h"
#include "platform/threads/thread_start.h"

namespace vor::drovik {
namespace {

// Sends a file over the serial port as plain bytes, and receives one through the driver's XMODEM
// transfer. A send uses two threads: one pushes the blocks and posts the result to the window, the
// other posts the byte count about once a second until sending_ falls. A receive starts no thread
// here; it names the target file and switches the driver's transfer on. transferActive_ marks a
// transfer, receiving_ marks a receive, and endTransfer clears both and restores the time stamping
// saved beforehand.
constexpr const char* kTransferFilter = "Nem hex files(*.hex)|*.hex| All files (*.*)|*.*";
constexpr std::chrono::milliseconds kProgressPause{1000};

}  // namespace

void CDrovikDlg::timeStampingOffForTransfer() {
  savedTimeStamping_ = timeStamping_;
  checkMenu(ID_TIME_STAMP, false);
  setup_.timeStamp = kFalse;
  timeStamping_ = false;
}

// Touches labels and the menu, so it must run on the window's thread. Time stamping returns to the
// value timeStampingOffForTransfer saved, not simply to on.
void CDrovikDlg::endTransfer() {
  packetCount_ = 0;
  sendProgress_->hide();
  recvProgress_->hide();
  transferActive_ = false;
  receiving_ = false;
  timeStamping_ = savedTimeStamping_;
  checkMenu(ID_TIME_STAMP, timeStamping_);
  setup_.timeStamp = timeStamping_ ? kTrue : kFalse;
}

// Clearing sending_ ends only the progress thread. The sender is handed stopSending_ instead, so
// unless that is raised first, its join waits until the whole file has gone out.
void CDrovikDlg::joinSendThreads() {
  {
    std::lock_guard lock(progressLock_);
    sending_ = false;
  }
  progressWake_.notify_all();
  if (sendThread_.joinable()) sendThread_.join();
  if (progressThread_.joinable()) progressThread_.join();
}

void CDrovikDlg::OnSendFile() {
  if (!driver_ || driver_->IsActive() == 0) {
    ui::showMessageBox("No serial port open", ui::kOkOnly, "Serial port error");
    return;
  }
  if (sending_) {
    QueueColouredText(" A file is being sent already.\r\n", kErrorColour);
    return;
  }
  bytesSent_ = 0;
  ui::FileDialogRequest request;
  request.title = "Nem Send File";
  request.filter = kTransferFilter;
  request.filterIndex = 1;
  const ui::FileDialogResult chosen = ui::showOpen(request);
  if (chosen.cancelled) {
    QueueColouredText(TimeStamp() + " Send file selection aborted..\r\n", kErrorColour);
    return;
  }
  timeStampingOffForTransfer();
  const std::string name = chosen.fileName;
  if (name.empty()) {
    QueueColouredText("ERROR: no send file selected.\r\n", kErrorColour);
    return;
  }
  // Opened only to report an unreadable file at once. The sender opens the file again by name, so
  // it can still fail there, which the r.opened case covers.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    QueueColouredText("ERROR opening send file = " + std::string(std::strerror(errno)) + "\r\n", kErrorColour);
    return;
  }
  ::close(fd);
  QueueSerialText("File transfer will disable timestamp...\r\n");
  QueueSerialText(fmt::format(" \r\n{} Sending Filename:  {}\r\n", TimeStamp(), name));
  sendProgress_->show();
  transferActive_ = true;
  joinSendThreads();  // a send that ended before
  stopSending_ = false;
  // Raised after joinSendThreads, which clears it, and before the threads start: a progress thread
  // that found it down would end at once.
  sending_ = true;
  // The sender keeps this bare pointer, so driver_ must not be replaced or released before
  // sendThread_ has been joined.
  pinwick::VekComm* driver = driver_.get();
  sendThread_ = vor::threads::spawn("vor-send", [this, driver, name] {
    const SendOutcome r = SendFileInBlocks(
        name, [driver](const std::uint8_t* p, std::int32_t n) { return driver->SendData(p, n); }, bytesSent_, &stopSending_);
    {
      std::lock_guard lock(progressLock_);
      // Cleared under the progress thread's lock, so the wake that follows cannot fall between
      // that thread's test and its wait.
      sending_ = false;
    }
    progressWake_.notify_all();
    // What follows belongs to the window's thread.
    QMetaObject::invokeMethod(
        this,
        [this, r, name] {
          if (!r.opened) {
            ui::showMessageBox(std::strerror(r.error), ui::kOkOnly, "Error opening send file");
          } else if (r.readFailed) {
            QueueSerialText("Send file error..\r\n");
          } else if (r.writeFailed) {
            QueueColouredText(fmt::format("\r\n{} Send file stopped, the serial port took no more...Bytes transfer = {} "
                                          "File Size = {}\r\n",
                                          TimeStamp(), r.sent, r.size),
                              kErrorColour);
          } else {
            QueueSerialText(fmt::format("\r\n{} Send file finished...Bytes transfer = {} File Size = {}\r\n", TimeStamp(),
                                        r.sent, r.size));
          }
          // A receive shares the marks and the saved time stamping, so a send that finishes
          // meanwhile must not reset them; then only the send's own label is hidden.
          if (!receiving_) endTransfer();
          sendProgress_->hide();
        },
        Qt::QueuedConnection);
  });
  progressThread_ = vor::threads::spawn("vor-send-progress", [this] {
    std::unique_lock lock(progressLock_);
    while (sending_) {
      // Copied now, so the queued call shows this count even if more bytes have gone out by the
      // time it runs.
      const std::int64_t sent = bytesSent_;
      QMetaObject::invokeMethod(
          this, [this, sent] { sendProgress_->setText(QString::fromStdString(fmt::format("Bytes transfered = {}", sent))); },
          Qt::QueuedConnection);
      clock_.waitFor(lock, progressWake_, kProgressPause, [this] { return !sending_.load(); });
    }
  });
}

// Returns once the driver's transfer is switched on and does not wait for the file.
void CDrovikDlg::OnReceiveFile() {
  if (!driver_) return;
  // One transfer at a time, and only over an open port: a receive started
  // otherwise would overwrite the running one's file and state.
  if (transferActive_) {
    QueueColouredText(" Receive refused: a file transfer is running.\r\n", kErrorColour);
    return;
  }
  if (driver_->IsActive() == 0) {
    QueueColouredText(" Receive refused: the serial port is closed.\r\n", kErrorColour);
    return;
  }
  ui::FileDialogRequest request;
  request.title = "Nem Recv File(Save XMODEM)";
  request.filter = kTransferFilter;
  request.filterIndex = 1;
  const ui::FileDialogResult chosen = ui::showSave(request);
  if (chosen.cancelled) {
    QueueColouredText(TimeStamp() + " Receive Nem file selection aborted...\r\n", kErrorColour);
    return;
  }
  timeStampingOffForTransfer();
  const std::string name = chosen.fileName;
  packetCount_ = 0;
  if (name.empty()) {
    QueueColouredText("ERROR: no recv file selected.\r\n", kErrorColour);
    return;
  }
  // Whether the file can be written, without emptying an old one: the
  // driver puts a new file in its place only once the receive is whole.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    QueueColouredText("ERROR opening recv file = " + std::string(std::strerror(errno)) + "\r\n", kErrorColour);
    return;
  }
  ::close(fd);
  QueueSerialText("File transfer will disable timestamp...:\r\n");
  QueueSerialText(fmt::format("recvFile XMODEM Filename:  {} \r\n", name));
  // Both marks go up before the driver starts, because OnSerialDataAvailable passes
  // transferActive_ to the receiver with each delivery.
  transferActive_ = true;
  receiving_ = true;
  recvProgress_->show();
  // The target has to be known before the transfer is switched on, since data may arrive from then
  // on.
  driver_->XMODEMTargetFile(name);
  driver_->XMODEMTransfer(true);
}

// Switches the driver's transfer off and resets the packet count. transferActive_, receiving_ and
// the progress label are left alone here; endTransfer is what clears them.
void CDrovikDlg::OnCancelReceive() {
  if (!driver_) return;
  driver_->XMODEMTransfer(false);
  packetCount_ = 0;
  QueueSerialText("Sending XMODEM CANCEL to Nem.\r\n");
}

}  // namespace vor::drovik

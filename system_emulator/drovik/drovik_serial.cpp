// The console's serial session: opening, closing and setting up the port,
// and the text the node sends over it.
#include <QMetaObject>

#include <cerrno>

#include <fmt/format.h>

#include "config_control/malvordata/kestra_data.h"
#include "serial_driver/common/node_errors.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "typer/common/status_bar.h"

namespace vor::drovik {

// Opens, closes and sets up the serial port through driver_, and keeps port name, menu, status bar
// and title in step with it. Received bytes enter through the driver's callback, are copied and
// posted to the window's thread, where serialRx_ cuts them into display text. Opening registers
// the callback before it connects, and closing removes it before it disconnects. Setup fills the
// driver's dialog from the address book and saved settings, then stores the choices under the
// port's name. Opening also reloads the port's last address as the current one for queries.
void CDrovikDlg::OnSerialDataAvailable(const char* data, std::int32_t count) {
  // The reader thread only hands the bytes on; the window's thread cuts
  // them, in the order they came.
  std::string bytes = data && count > 0 ? std::string(data, static_cast<std::size_t>(count)) : std::string();
  // A null pointer or a count of zero or less has become an empty string by now; it is still
  // posted, so the receiver and the refresh run with no bytes.
  QMetaObject::invokeMethod(
      this,
      [this, bytes = std::move(bytes)] {
        // The connection test arms the count itself.
        const SerialReceiveMode mode{hexDisplay_, transferActive_, true};
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (auto& text : serialRx_.deliver(std::span(p, bytes.size()), mode)) QueueSerialText(std::move(text));
        setNewData();
      },
      Qt::QueuedConnection);
}

void CDrovikDlg::OpenSerialPortAtStart() { OnOpenSerialPort(); }

void CDrovikDlg::OnOpenSerialPort() {
  if (!driver_) return;
  try {
    const auto callback = [this](const char* d, std::int32_t n) { OnSerialDataAvailable(d, n); };
    portName_ = driver_->CommPort();
    driver_->SetDataAvailableCallBack(callback, handle_);
    driver_->CommPort(portName_);
    driver_->SetDataAvailableCallBack(callback, handle_);
    pinwick::COMMPORTTIMEOUTS t;
    driver_->GetCommPortTimeOuts(portName_, t);
    // The driver's current values are passed by position, with the write multiplier ahead of the
    // write constant. Swapping the two would still compile.
    const TimeOutValues v = OpenTimeOuts(setup_.timeOuts, {t.ReadIntervalTimeout, t.ReadTotalTimeoutConstant,
                                                           t.ReadTotalTimeoutMultiplier, t.WriteTotalTimeoutMultiplier,
                                                           t.WriteTotalTimeoutConstant});
    t.ReadIntervalTimeout = v.readInterval;
    t.ReadTotalTimeoutConstant = v.readConstant;
    t.ReadTotalTimeoutMultiplier = v.readMultiplier;
    t.WriteTotalTimeoutMultiplier = v.writeMultiplier;
    t.WriteTotalTimeoutConstant = v.writeConstant;
    driver_->SetCommPortTimeOuts(portName_, t);
    const std::int32_t status = driver_->OpenKSRConnection();
    // Any status but 0 is an error number. The early return leaves the setup menu items as they
    // were, so the settings can be changed and the opening tried again.
    if (status != 0) {
      QueueSerialText(fmt::format(" FAILED to open serial port {} err= {}\r\n", portName_,
                                  nodeerrors::errorText(status, nodeerrors::Variant::Console)));
      statusBar_->setText(7, portName_);
      SetMainTitle(sessionTitle(false));
      return;
    }
    // Loaded before the title is built, because sessionTitle shows request_.address.
    setup_.lastIpAddrUsed = ReadPortSetting(portName_, kLastIpAddrUsed, "0.0.0.0");
    request_.address = setup_.lastIpAddrUsed;
    SetMainTitle(sessionTitle(true));
    QueueSerialText(PortSettingsText(portName_, setup_.serialTestIp, setup_.serialTestName, driver_->BaudRate(),
                                     driver_->Parity(), driver_->ByteSize(), driver_->StopBits(), driver_->FlowControl()));
    // Opening again and changing the settings are shut off while the port is open;
    // OnCloseSerialPort enables them again.
    for (int id : {ID_OPEN_SERIAL_PORT, ID_PORT_SETUP, ID_FLOW_CONTROL, ID_TIME_OUTS}) enableMenu(id, false);
    statusBar_->setText(7, portName_);
  } catch (const std::exception& e) {
    // The failure's own text says more than the last socket error would.
    QueueSerialText(fmt::format(" Exception error. Open serial port = {}\r\n", e.what()));
  }
}

void CDrovikDlg::OnCloseSerialPort() {
  if (!driver_) return;
  portName_ = driver_->CommPort();
  // Detached first, so the driver holds no callback into the window while the connection goes
  // down.
  driver_->SetDataAvailableCallBack({}, 0);
  driver_->CloseKSRConnection();
  // A driver that still reports -1 counts as a failed close. Menu and title stay as they were, so
  // the user can try again.
  if (driver_->IsActive() == -1) {
    QueueColouredText("ERROR: failed to close all serial port resources. Please try again.\r\n", kErrorColour);
    return;
  }
  for (int id : {ID_CLOSE_SERIAL_PORT, ID_OPEN_SERIAL_PORT, ID_PORT_SETUP, ID_FLOW_CONTROL, ID_TIME_OUTS}) enableMenu(id, true);
  QueueSerialText(fmt::format("\r\n Closing {} \r\n", portName_));
  statusBar_->setText(7, portName_);
  SetMainTitle(sessionTitle(false));
}

void CDrovikDlg::OnPortSetup() {
  if (!driver_) return;
  portName_ = driver_->CommPort();
  // Without this, each setup would add the whole address book to the selections once more.
  driver_->ClearNemSelection();
  const std::string book = ReadNemAddressBook();
  std::size_t from = 0;
  // Splits the book at semicolons: "A;;NULL;B" adds only A and B. from may equal the size after a
  // trailing semicolon; substr then gives an empty piece and the loop ends.
  while (from <= book.size()) {
    const auto end = book.find(';', from);
    const std::string piece = book.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!piece.empty() && piece != "NULL") driver_->AddNemSelection(piece);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  driver_->SetNemTestIPAdrr(setup_.serialTestIp);
  driver_->SetNemTestName(setup_.serialTestName);
  // The choices are read back right below, which relies on this call returning only when the
  // dialog is done.
  driver_->ViewCommPortSetupDialog();
  // The dialog may have switched ports, so the name is read again before the settings are stored
  // under it.
  portName_ = driver_->CommPort();
  setup_.serialTestIp = driver_->GetNemTestIPAdrr();
  WritePortValue(portName_, kSerialTestIp, setup_.serialTestIp);
  setup_.serialTestName = driver_->GetNemTestName();
  // The window title follows the test name, so a setup replaces any title saved for the port
  // earlier.
  setup_.windowTitle = setup_.serialTestName;
  WritePortValue(portName_, kWindowTitle, setup_.windowTitle);
  WritePortValue(portName_, kSerialTestName, setup_.serialTestName);
  DisplayPortSetting();
  QueueSerialText(fmt::format(" {} setup complete. You may open port \r\n", portName_));
  statusBar_->setText(7, portName_);
}

// The settings text is built first: if the driver throws while being read, the address and title
// stay unchanged. driver_ is used without a test, so the caller must have checked it.
void CDrovikDlg::DisplayPortSetting() {
  try {
    const std::string text = PortSettingsText(portName_, setup_.serialTestIp, setup_.serialTestName, driver_->BaudRate(),
                                              driver_->Parity(), driver_->ByteSize(), driver_->StopBits(),
                                              driver_->FlowControl());
    setup_.lastIpAddrUsed = ReadPortSetting(portName_, kLastIpAddrUsed, "0.0.0.0");
    request_.address = setup_.lastIpAddrUsed;
    SetMainTitle(sessionTitle(driver_->IsActive() == -1));
    QueueSerialText(text);
  } catch (const std::exception&) {
    QueueSerialText(fmt::format(" Exception error = {}, Function DisplayPortSetting...\r\n", errno));
  }
}

}  // namespace vor::drovik

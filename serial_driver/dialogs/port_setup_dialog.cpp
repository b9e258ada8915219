/*
 * Lets the user pick a serial port, see and change its line settings, and test a node.
 * readAndShow() is the one path from the port to the holder and the boxes; the constructor,
 * choosePort() and a successful apply() all go through it and pass the status to showFailure(). In
 * the new-setting lists an index of -1 means "not chosen", and apply() writes only fields with a
 * chosen entry. contact() runs the node test through the nodeTest_ functions and keeps the address
 * and name for the caller to fetch after exec().
 */
#include "serial_driver/dialogs/port_setup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <fmt/format.h>

#include "platform/net/net.h"
#include "platform/serial/port.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/editable_combo.h"
#include "serial_driver/dialogs/ip_address_edit.h"
#include "serial_driver/dialogs/node_test.h"

namespace vor::pinwick {

using namespace serialdriver;

namespace {

// Fills the baud list and is indexed by that list's position in apply(), so both always share one
// order: position 5 is 9600 and position 10 is 115200.
constexpr std::uint32_t kBaudTable[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 115200};

QString q(const std::string& s) { return QString::fromStdString(s); }

// The DCB parity value is the index, 0 for none up to 4 for space; the bound keeps a larger value
// from reading past the table.
std::string parityText(std::uint8_t parity) {
  static const char* kTexts[] = {"none", "odd", "even", "mark", "space"};
  return parity < 5 ? kTexts[parity] : "BAD DATA";
}

// The DCB value is a code and not a count of bits: 0 is one stop bit, 1 is one and a half, 2 is
// two.
std::string stopBitsText(std::uint8_t stop) {
  static const char* kTexts[] = {"1 bit", "1.5 bit", "2 bit"};
  return stop < 3 ? kTexts[stop] : "BAD DATA";
}

QLineEdit* readOnlyEdit(const char* name, int id) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  e->setProperty("controlId", id);
  e->setReadOnly(true);
  return e;
}

QComboBox* combo(const char* name, int id, const QStringList& items, bool editable) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromLatin1(name));
  c->setProperty("controlId", id);
  if (editable) ui::makeEditable(*c);
  c->addItems(items);
  // Qt selects the first item when items are added to an empty list, so the selection is cleared
  // after addItems(). Otherwise apply() would take the first entry as the user's choice.
  c->setCurrentIndex(-1);
  return c;
}

QPushButton* setupButton(const char* text, const char* name, int id) {
  auto* b = new QPushButton(QString::fromLatin1(text));
  b->setObjectName(QString::fromLatin1(name));
  b->setProperty("controlId", id);
  // Keeps Enter from pressing whichever button has the focus; Ok is made the default in the
  // constructor.
  b->setAutoDefault(false);
  return b;
}

// "%d.%d.%d.%03d" of a dotted address, as the node list spells addresses;
// empty when the text is not four numbers.
std::string listSpelling(const std::string& address) {
  std::uint32_t a = 0;
  if (!net::parseIPv4(address, a)) return {};
  return fmt::format("{}.{}.{}.{:03}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

}  // namespace

// The order matters near the end: the widgets must exist before readAndShow() fills them, and the
// lists are preselected before their signals are connected. The port is opened during
// construction, so its settings are on show when the dialog appears.
PortSetupDialog::PortSetupDialog(PortSettings& holder, const std::vector<std::string>& nemSelections,
                                 std::string nemTestAddress, std::string nemTestName, QWidget* parent)
    : QDialog(parent), holder_(holder), nemTestAddress_(std::move(nemTestAddress)), nemTestName_(std::move(nemTestName)) {
  setWindowTitle(QStringLiteral("Comm Port Setup"));
  // contact() reaches the network only through these two functions, and expects the first to
  // return the text and the pass flag in that order.
  nodeTest_.echo = [](const std::string& address) {
    const EchoResult r = echoTest(address);
    return std::make_pair(r.text, r.passed);
  };
  nodeTest_.name = [](const std::string& address) { return nameRequest(address); };

  QStringList ports;
  for (int i = 1; i <= 8; ++i) ports << QStringLiteral("COM%1").arg(i);
  port_ = combo("cboPort", 260, ports, false);
  curPort_ = readOnlyEdit("txtPort", 216);
  curBaud_ = readOnlyEdit("txtBaud", 217);
  curParity_ = readOnlyEdit("txtParity", 218);
  curDataBits_ = readOnlyEdit("txtDataBits", 219);
  curStopBits_ = readOnlyEdit("txtStopBits", 220);
  curFlow_ = readOnlyEdit("txtFlowControl", 221);
  QStringList bauds;
  for (auto b : kBaudTable) bauds << QString::number(b);
  newBaud_ = combo("cboNewBaud", 223, bauds, true);
  newParity_ = combo("cboNewParity", 224, {"0-None", "1-Odd", "2-Even", "3-Mark", "4-Space"}, true);
  newDataBits_ = combo("cboNewDataBits", 225, {"4", "5", "6", "7", "8"}, true);
  newStopBits_ = combo("cboNewStopBits", 226, {"1   STOPBIT", "1.5 STOPBIT", "2   STOPBIT"}, true);
  newFlow_ = combo("cboNewFlowControl", 227, {"Xon/Xoff", "hardware", "none"}, true);
  apply_ = setupButton("Apply", "cmdApply", 215);
  status_ = readOnlyEdit("txtStatus", 256);
  ip_ = new IpAddressEdit;
  ip_->setObjectName(QStringLiteral("ipNemAddress"));
  ip_->setProperty("controlId", 261);
  nem_ = combo("cboNem", 262, {}, true);
  contact_ = setupButton("Contact", "cmdContact", 222);
  nemName_ = new QLineEdit;
  nemName_->setObjectName(QStringLiteral("txtNemName"));
  nemName_->setProperty("controlId", 263);
  auto* ok = setupButton("Ok", "cmdOk", 1);
  ok->setDefault(true);

  auto* select = new QGroupBox(QStringLiteral("Select Desired Serial Port"));
  (new QVBoxLayout(select))->addWidget(port_);
  auto* current = new QGroupBox(QStringLiteral("Current Port Settings"));
  auto* cg = new QGridLayout(current);
  auto* fresh = new QGroupBox(QStringLiteral("New Port Settings"));
  auto* ng = new QGridLayout(fresh);
  const char* rows[] = {"Port:", "Baud:", "Parity:", "Data Bits:", "Stop Bits:", "Flow Control:"};
  QWidget* curs[] = {curPort_, curBaud_, curParity_, curDataBits_, curStopBits_, curFlow_};
  QWidget* news[] = {nullptr, newBaud_, newParity_, newDataBits_, newStopBits_, newFlow_};
  for (int r = 0; r < 6; ++r) {
    cg->addWidget(new QLabel(QString::fromLatin1(rows[r])), r, 0);
    cg->addWidget(curs[r], r, 1);
    if (news[r]) {
      ng->addWidget(new QLabel(QString::fromLatin1(rows[r])), r, 0);
      ng->addWidget(news[r], r, 1);
    }
  }
  ng->addWidget(apply_, 6, 1);
  auto* node = new QGroupBox(QStringLiteral("Local Nem IPAddress for serial test"));
  auto* nl = new QGridLayout(node);
  nl->addWidget(ip_, 0, 0);
  nl->addWidget(nem_, 0, 1);
  nl->addWidget(contact_, 1, 0);
  nl->addWidget(nemName_, 1, 1);
  auto* defaults = new QLabel(QStringLiteral(
      "Default Nem settings:  COM1  115200  none  8  1 Bit  none\n"
      "The default serial port  is COM1.  Port settings are set to Nem default settings."));

  auto* top = new QGridLayout(this);
  top->addWidget(select, 0, 0);
  top->addWidget(current, 1, 0);
  top->addWidget(fresh, 1, 1);
  top->addWidget(node, 2, 0, 1, 2);
  top->addWidget(defaults, 3, 0, 1, 2);
  top->addWidget(status_, 4, 0, 1, 2);
  top->addWidget(ok, 5, 1);

  // Start: the holder's port, its settings, the node list.
  apply_->setEnabled(false);
  currentPort_ = holder_.portName;
  // COM1 stays selected when no entry contains the holder's port name; currentPort_ still keeps
  // the holder's name. With the list ending at COM8, "COM1" cannot also match a two-digit port.
  port_->setCurrentIndex(0);
  for (int i = 0; i < port_->count(); ++i)
    if (port_->itemText(i).contains(q(holder_.portName))) {
      port_->setCurrentIndex(i);
      break;
    }
  curPort_->setText(q(holder_.portName));
  // Hidden first, because showFailure() makes the line visible again when the read fails.
  status_->setVisible(false);
  showFailure(readAndShow(currentPort_));
  for (const auto& entry : nemSelections) nem_->addItem(q(entry));
  const std::string spelled = listSpelling(nemTestAddress_);
  if (!spelled.empty())
    for (int i = 0; i < nem_->count(); ++i)
      if (nem_->itemText(i).contains(q(spelled))) {
        nem_->setCurrentIndex(i);
        break;
      }
  ip_->setAddress(nemTestAddress_);
  nemName_->setText(q(nemTestName_));

  // activated comes from the user's choice and not from setCurrentIndex(), so preselecting an
  // entry in code does not read the port again.
  connect(port_, qOverload<int>(&QComboBox::activated), this, [this](int i) { choosePort(i); });
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  connect(nem_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const QString entry = nem_->itemText(i);
    ip_->setAddress(entry.section(QLatin1Char(':'), 0, 0).toStdString());
  });
  connect(contact_, &QPushButton::clicked, this, [this] { contact(); });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The address box is read here and in contact(). Closing the dialog by other means leaves the
    // address it was given, or the one last contacted.
    nemTestAddress_ = ip_->address();
    accept();
  });
  // Entering a new setting offers Apply; its own list closing is no entering.
  for (QComboBox* c : {newBaud_, newParity_, newDataBits_, newStopBits_, newFlow_})
    ui::watchBoxFocus(c, [this] { newSettingFocused(); }, {});
}

// Moving to a new setting also takes away the message of the last failure. A port named "COM0"
// never gets Apply enabled from here.
void PortSetupDialog::newSettingFocused() {
  status_->setVisible(false);
  if (currentPort_ != "COM0") apply_->setEnabled(true);
}

// Everything that can fail comes before the first assignment, so on failure copy_, the holder's
// settings and the boxes are untouched, and the caller passes the returned status to
// showFailure(). On success settingsOf records which port the numbers belong to; it can differ
// from portName when a newly chosen port could not be read.
std::int32_t PortSetupDialog::readAndShow(const std::string& portName) {
  serial::Port port;
  if (port.open(portName) != serial::kOk) return kOpenFailed;
  port.clearError(nullptr, nullptr);
  serial::Dcb d;
  const serial::Error e = port.getState(d);
  port.close();
  if (e != serial::kOk) return kGetStateFailed;
  copy_ = d;
  holder_.baudRate = static_cast<std::int32_t>(d.BaudRate);
  holder_.dataBits = d.ByteSize;
  holder_.parity = d.Parity;
  holder_.stopBits = d.StopBits;
  holder_.flowControl = classifyFlow(d);
  holder_.settingsOf = portName;
  auto show = [](QLineEdit* edit, QComboBox* box, const std::string& text) {
    edit->setText(q(text));
    if (box) {
      // Shown, not chosen: Apply changes only what the user picks.
      box->setCurrentIndex(-1);
      box->setEditText(q(text));
    }
  };
  show(curBaud_, newBaud_, std::to_string(d.BaudRate));
  show(curDataBits_, newDataBits_, std::to_string(d.ByteSize));
  show(curStopBits_, newStopBits_, stopBitsText(d.StopBits));
  show(curParity_, newParity_, parityText(d.Parity));
  show(curFlow_, newFlow_, flowText(holder_.flowControl));
  return kStatusOk;
}

// Does nothing for kStatusOk, so callers can pass a status on without testing it. On failure the
// current settings read "0", so values of a port read earlier are not taken for this one's; the
// port name and the new-setting boxes are left alone.
void PortSetupDialog::showFailure(std::int32_t status) {
  const char* text = nullptr;
  if (status == kGetStateFailed || status == kSetStateFailed) text = "ERR_GETCOMMSTATE_CALL_FAILED";
  if (status == kOpenFailed) text = "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE";
  if (!text) return;
  status_->setText(QString::fromLatin1(text));
  status_->setVisible(true);
  for (QLineEdit* e : {curBaud_, curParity_, curDataBits_, curStopBits_, curFlow_}) e->setText(QStringLiteral("0"));
}

// The holder's port name changes before the read and stays changed if the read fails: the choice
// stands even for a port that cannot be opened.
void PortSetupDialog::choosePort(int index) {
  if (index < 0) return;
  const std::string name = port_->itemText(index).toStdString();
  holder_.portName = name;
  currentPort_ = name;
  curPort_->setText(q(name));
  status_->setVisible(false);
  showFailure(readAndShow(name));
}

// Starts from the port's present state, so settings without a chosen entry keep their values.
// Success reads the port back, which resets the lists to "not chosen"; after a failed open or
// write the choices remain. Either way Apply is then disabled until a new-setting box gets the
// focus.
void PortSetupDialog::apply() {
  std::int32_t status = kStatusOk;
  {
    // The enclosing block destroys this Port before readAndShow() opens the same port again.
    serial::Port port;
    if (port.open(currentPort_) != serial::kOk) {
      status = kOpenFailed;
    } else {
      serial::Dcb d;
      if (port.getState(d) != serial::kOk) {
        status = kSetStateFailed;
      } else {
        port.clearError(nullptr, nullptr);
        if (newBaud_->currentIndex() >= 0) d.BaudRate = kBaudTable[newBaud_->currentIndex()];
        // Parity and stop bits use the list position as the DCB code, so those lists must keep the
        // order of the codes.
        if (newParity_->currentIndex() >= 0) d.Parity = static_cast<std::uint8_t>(newParity_->currentIndex());
        if (newStopBits_->currentIndex() >= 0) d.StopBits = static_cast<std::uint8_t>(newStopBits_->currentIndex());
        if (newFlow_->currentIndex() >= 0) setFlow(d, newFlow_->currentIndex());
        // The list starts at 4 data bits, so position 0 gives 4 and position 4 gives 8.
        if (newDataBits_->currentIndex() >= 0) d.ByteSize = static_cast<std::uint8_t>(4 + newDataBits_->currentIndex());
        if (port.setState(d) != serial::kOk) status = kSetStateFailed;
      }
    }
  }
  if (status == kStatusOk) status = readAndShow(currentPort_);
  showFailure(status);
  apply_->setEnabled(false);
}

void PortSetupDialog::contact() {
  if (ip_->address() == "0.0.0.0") {
    status_->setText(QStringLiteral("ERROR: NO IP ADDRESS SELECTED"));
    status_->setVisible(true);
    return;
  }
  const QString entry = nem_->currentText();
  if (entry.contains(QLatin1Char(':'))) nemTestName_ = entry.section(QLatin1Char(':'), 1).toStdString();
  nemTestAddress_ = ip_->address();
  // Runs on the dialog's own thread, so the window does not respond until the test returns, and
  // the status line changes only afterwards. The name is asked for only when the echoes passed,
  // which spares the query's longer waits for a node that does not answer.
  const auto [echoText, passed] = nodeTest_.echo(nemTestAddress_);
  if (passed) {
    nemTestName_ = nodeTest_.name(nemTestAddress_);
    status_->setText(q(echoText + "Nem Name = " + nemTestName_));
    nemName_->setText(q(nemTestName_));
  } else {
    status_->setText(q(echoText + "PING FAILED:"));
  }
  status_->setVisible(true);
}

}  // namespace vor::pinwick

/*
 * Runs three connection dialogs and the text parsing they share. The address book is one string of
 * "address:description" entries parted by semicolons; each dialog cuts it up, keeps the pieces in
 * entries_ and shows them in a drop-down list in the same order, so a list index is also an index
 * into entries_. IPAddressDLG and NemConnectionDlg work on the main window's shared request, which
 * they read on opening and fill on OK. DrovikNewConnection keeps its result in its own members
 * instead.
 */
#include "system_emulator/drovik/query_dialogs.h"

#include <QRadioButton>

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include <fmt/format.h>

#include "config_control/malvordata/kestra_data.h"
#include "platform/ui/message_box.h"
#include "serial_driver/dialogs/ip_address_edit.h"
#include "serial_driver/dialogs/node_test.h"
#include "system_emulator/drovik/drovik_dlg.h"

namespace vor::drovik {
namespace {

QString toQ(const std::string& s) { return QString::fromStdString(s); }
std::string toStd(const QString& t) { return t.toStdString(); }

// A drop-down list sorts its entries without regard to case.
std::vector<std::string> sortedEntries(std::vector<std::string> entries) {
  // The sort is stable, so entries that differ only in case keep their order from the book.
  // Callers must fill the list from the sorted result, as the handlers look entries up by list
  // index.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
  return entries;
}

QLineEdit* namedEdit(QWidget* parent, int id) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QStringLiteral("ctl%1").arg(id));
  return e;
}

// The platform's address control: four decimal groups, typed or pasted as
// people give an address.
QLineEdit* namedAddressEdit(QWidget* parent, int id) {
  auto* e = new pinwick::IpAddressEdit(parent);
  e->setObjectName(QStringLiteral("ctl%1").arg(id));
  return e;
}

QComboBox* namedCombo(QWidget* parent, int id) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QStringLiteral("ctl%1").arg(id));
  return c;
}

QPushButton* namedButton(QWidget* parent, int id, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QStringLiteral("ctl%1").arg(id));
  // Buttons in a QDialog are auto-default unless told otherwise, and would take the Enter key
  // while focused. With that off, Enter goes to the button marked with setDefault, which is OK in
  // these dialogs.
  b->setAutoDefault(false);
  return b;
}

// Dialog units of the templates at the dialog font, roughly.
QSize dialogUnits(int x, int y) { return {x * 3 / 2, y * 2}; }

}  // namespace

std::vector<std::string> AddressBookEntries(const std::string& book) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes book.size() so that a last entry without a semicolon is handled by the same
  // steps; start then becomes size + 1 and ends the loop. Empty pieces are dropped: "a:1;;b:2;"
  // gives "a:1" and "b:2".
  while (start <= book.size()) {
    std::size_t end = book.find(';', start);
    if (end == std::string::npos) end = book.size();
    if (end > start) out.push_back(book.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string EntryAddress(const std::string& entry) {
  const auto colon = entry.find(':');
  return colon == std::string::npos ? std::string() : entry.substr(0, colon);
}

std::string EntryDescription(const std::string& entry) {
  const auto colon = entry.find(':');
  return colon == std::string::npos ? entry : entry.substr(colon + 1);
}

int LeadingNumber(const std::string& text) {
  errno = 0;
  // strtoll skips leading blanks and stops at the first character that is not a digit, so "12abc"
  // gives 12 and a text without a number gives 0. It saturates on overflow, and the clamp then
  // brings the result into int range before the cast.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::optional<int> TypedPort(const std::string& text) {
  const int port = LeadingNumber(text);
  // The range is checked on the leading number alone: "70000" is refused and "80x" is 80. An empty
  // field reads as 0, which is in range.
  if (port < 0 || port > 65535) return std::nullopt;
  return port;
}

namespace {

// A port field's number, or a word to the operator (and the focus in the
// field) when the network has no such port: nothing is taken from the
// dialog then.
std::optional<int> portOrWord(QLineEdit* field, const char* title) {
  const std::string text = toStd(field->text());
  const std::optional<int> port = TypedPort(text);
  if (!port) {
    ui::showMessageBox(fmt::format("Port \"{}\" is not a port number from 0 to 65535.", text),
                       ui::kOkOnly | ui::kIconExclamation, title);
    field->setFocus();
    // With the text selected, the operator's next typing replaces the refused number.
    field->selectAll();
  }
  return port;
}

}  // namespace

std::string RewrittenAddress(const std::string& address, bool lastThreeDigits) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = address.find('.', start);
    // Each part is stored before the test for the last dot, so the piece after it is kept as well,
    // even when empty: "1.2.3." has four parts, the last reading as 0.
    parts.push_back(address.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return {};
  int n[4];
  for (int i = 0; i < 4; ++i) n[i] = LeadingNumber(parts[static_cast<std::size_t>(i)]);
  return lastThreeDigits ? fmt::format("{}.{}.{}.{:03}", n[0], n[1], n[2], n[3])
                         : fmt::format("{}.{}.{}.{}", n[0], n[1], n[2], n[3]);
}

// ---- IPAddressDLG -------------------------------------------------------------------

IPAddressDLG::IPAddressDLG(CDrovikDlg& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("IPAddressDLG"));
  setWindowTitle(QStringLiteral("Nem Query"));
  resize(dialogUnits(260, 189));
  auto* grid = new QGridLayout(this);
  address_ = namedAddressEdit(this, 1002);
  nodes_ = namedCombo(this, 1029);
  port_ = namedEdit(this, 1004);
  data1_ = namedEdit(this, 1005);
  data2_ = namedEdit(this, 1009);
  command_ = namedEdit(this, 1010);
  help_ = namedCombo(this, 1007);
  status_ = namedEdit(this, 1071);
  status_->setReadOnly(true);
  int row = 0;
  // Captures row by reference and moves it on, so the order of these calls is the order on screen.
  // A widget added without the helper has to advance row itself.
  auto labelled = [&](const char* label, QWidget* w) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    grid->addWidget(w, row++, 1);
  };
  labelled("Current Nem IP Address:", address_);
  grid->addWidget(nodes_, row++, 1);
  labelled("Enter Nem Port(50640):", port_);
  labelled("Enter CmdData1(hex format):", data1_);
  labelled("Enter CmdData2(hex format):", data2_);
  labelled("Enter Command Code(0-255):", command_);
  labelled("Command Help Codes:", help_);
  grid->addWidget(status_, row++, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  QPushButton* ping = namedButton(this, 3, "Ping");
  QPushButton* contact = namedButton(this, 4, "Contact");
  QPushButton* cancel = namedButton(this, 2, "Cancel");
  QPushButton* ok = namedButton(this, 1, "OK");
  ok->setDefault(true);
  for (QPushButton* b : {ping, contact, cancel, ok}) buttons->addWidget(b);
  grid->addLayout(buttons, row, 0, 1, 2);
  connect(ping, &QPushButton::clicked, this, &IPAddressDLG::OnPing);
  connect(contact, &QPushButton::clicked, this, &IPAddressDLG::OnContact);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &IPAddressDLG::accept);

  const NemRequest& r = main_.request();
  address_->setText(toQ(r.address));
  port_->setText(QString::number(r.port));
  // The cast makes a negative value print as its 32-bit pattern: -1 shows as 0xFFFFFFFF, and 5 as
  // 0x005.
  data1_->setText(toQ(fmt::format("0x{:03X}", static_cast<std::uint32_t>(r.data1))));
  command_->setText(QString::number(r.command));
  data2_->setText(toQ(fmt::format("0x{:03X}", static_cast<std::uint32_t>(r.data2))));

  // Every help entry but the last two (the session and the ping, which are
  // not node commands); the last one naming the command stays selected.
  const std::vector<std::string>& helpTexts = main_.commandHelp();
  const std::vector<std::string> help = sortedEntries(
      std::vector<std::string>(helpTexts.begin(), helpTexts.end() - std::min<std::size_t>(2, helpTexts.size())));
  for (const std::string& h : help) help_->addItem(toQ(h));
  int selected = help.empty() ? -1 : 0;
  // The code is padded to three digits to match the help texts, so command 7 looks for "007". The
  // search covers the whole entry, not just its start, and without a hit the first entry stays
  // selected.
  const std::string code = fmt::format("{:03}", r.command);
  for (std::size_t i = 0; i < help.size(); ++i)
    if (help[i].find(code) != std::string::npos) selected = static_cast<int>(i);
  help_->setCurrentIndex(selected);

  entries_ = sortedEntries(AddressBookEntries(main_.ReadNemAddressBook()));
  for (const std::string& e : entries_) nodes_->addItem(toQ(e));
  nodes_->setCurrentIndex(entries_.empty() ? -1 : 0);
  std::string address = r.address;
  // With no address in the request, the first entry in sorted order supplies one. This changes
  // only the field; the request is written in accept.
  if (address.empty() && !entries_.empty()) address = EntryAddress(entries_.front());
  address_->setText(toQ(address));
  if (const std::string rewritten = RewrittenAddress(address, true); !rewritten.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].find(rewritten) != std::string::npos) {
        nodes_->setCurrentIndex(static_cast<int>(i));
        break;
      }
  }
  // Only the operator's choices change the fields from here on.
  connect(help_, &QComboBox::activated, this, &IPAddressDLG::OnHelpCodeChanged);
  connect(nodes_, &QComboBox::activated, this, &IPAddressDLG::OnNodeChanged);
}

void IPAddressDLG::OnHelpCodeChanged(int index) {
  const std::string text = toStd(help_->itemText(index));
  // Takes the part before the colon as the command, so an entry starting "007:" puts "007" in the
  // field, which accept later reads as 7. Without a colon, find returns npos and the whole text is
  // taken.
  command_->setText(toQ(text.substr(0, text.find(':'))));
}

void IPAddressDLG::OnNodeChanged(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  address_->setText(toQ(EntryAddress(entries_[static_cast<std::size_t>(index)])));
  // Of this dialog's methods only this one sets description_, so the title built in accept takes
  // its description from the operator's pick, not from the entry preselected on opening.
  description_ = EntryDescription(entries_[static_cast<std::size_t>(index)]);
}

void IPAddressDLG::OnPing() {
  const std::string address = toStd(address_->text());
  // The heading is queued before the ping is started so that it comes ahead of the ping's own
  // output. The address comes from the field as it stands, whether or not OK has been pressed.
  main_.QueueTcpText(fmt::format("\r\nPINGing IPAddress {}\r\n\r\n", address));
  main_.StartDialogPing(address, PingVariant::QueryDialog);
}

void IPAddressDLG::OnContact() {
  const pinwick::NameReply reply = pinwick::nameReply(toStd(address_->text()));
  // On failure reply.text is shown without the prefix, so the same field serves for the name and
  // for the failure text.
  status_->setText(toQ(reply.ok ? "Nem name = " + reply.text : reply.text));
}

void IPAddressDLG::accept() {
  const std::optional<int> port = portOrWord(port_, "Nem Query");
  // The port is checked before the request is touched, so a refused port leaves the request
  // unchanged and the dialog open.
  if (!port) return;
  NemRequest& r = main_.request();
  r.address = toStd(address_->text());
  r.port = *port;
  // The code is sent as its low 8 bits; the question is for the code sent.
  int command = LeadingNumber(toStd(command_->text())) & 0xFF;
  if (command >= 200 && command <= 239 &&
      ui::showMessageBox("This 200-level command will stall your Zep system.\r\n\r\n                    Continue ?",
                 ui::kYesNo | ui::kIconExclamation, "Zep Warning") != ui::kAnswerYes)
    command = 0;
  r.command = command;
  // The hex conversion's result is passed on as text, and LeadingNumber makes the number from it.
  r.data1 = LeadingNumber(kestra::KestraData::GetLongfromHexValue(toStd(data1_->text())));
  r.data2 = LeadingNumber(kestra::KestraData::GetLongfromHexValue(toStd(data2_->text())));
  main_.SetMainTitle(fmt::format("{}               IP = {} Nem = {}", main_.WindowTitleText(), r.address, description_));
  QDialog::accept();
}

// ---- NemConnectionDlg ------------------------------------------------------------------

NemConnectionDlg::NemConnectionDlg(CDrovikDlg& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("NemConnectionDlg"));
  setWindowTitle(QStringLiteral("Nem Query"));
  resize(dialogUnits(190, 124));
  auto* grid = new QGridLayout(this);
  address_ = namedAddressEdit(this, 1013);
  description_ = namedEdit(this, 1022);
  port_ = namedEdit(this, 1018);
  // The port is shown for information only, and accept does not read it back, so the request keeps
  // the port it had.
  port_->setReadOnly(true);
  nodes_ = namedCombo(this, 1016);
  int row = 0;
  auto labelled = [&](const char* label, QWidget* w) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    grid->addWidget(w, row++, 1);
  };
  labelled("Nem IP Address:", address_);
  labelled("Nem Description:", description_);
  labelled("Nem Port:", port_);
  labelled("Select desired Nem IPAddress", nodes_);
  auto* buttons = new QHBoxLayout;
  QPushButton* ping = namedButton(this, 3, "Ping IP");
  QPushButton* cancel = namedButton(this, 2, "Cancel");
  QPushButton* ok = namedButton(this, 1, "OK");
  ok->setDefault(true);
  for (QPushButton* b : {ping, cancel, ok}) buttons->addWidget(b);
  grid->addLayout(buttons, row, 0, 1, 2);
  connect(ping, &QPushButton::clicked, this, &NemConnectionDlg::OnPing);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &NemConnectionDlg::accept);

  NemRequest& r = main_.request();
  address_->setText(toQ(r.address));
  port_->setText(QString::number(r.port));
  // The command and the listing flag are set as the dialog opens, and FillNodeList may set the
  // address, so the request can differ even if the operator cancels.
  r.command = 1;
  r.statusListing = true;
  FillNodeList();
  connect(nodes_, &QComboBox::activated, this, &NemConnectionDlg::OnNodeChanged);
}

void NemConnectionDlg::FillNodeList() {
  entries_ = sortedEntries(AddressBookEntries(main_.ReadNemAddressBook()));
  for (const std::string& e : entries_) nodes_->addItem(toQ(e));
  NemRequest& r = main_.request();
  if (!r.address.empty()) {
    address_->setText(toQ(r.address));
    const std::string wanted = RewrittenAddress(r.address, false);
    for (std::size_t i = 0; !wanted.empty() && i < entries_.size(); ++i) {
      if (RewrittenAddress(EntryAddress(entries_[i]), false) != wanted) continue;
      nodes_->setCurrentIndex(static_cast<int>(i));
      address_->setText(toQ(wanted));
      description_->setText(toQ(EntryDescription(entries_[i])));
      // The request takes the rewritten form too, so that it agrees with the field.
      r.address = wanted;
      return;
    }
    // Filling the list has already selected its first entry; without this, the list would show a
    // node that is not the one in the address field.
    nodes_->setCurrentIndex(-1);
    return;
  }
  if (entries_.empty()) return;
  nodes_->setCurrentIndex(0);
  // An entry without a colon has no address to offer, so it is selected in the list but the fields
  // and the request are left alone.
  if (entries_.front().find(':') != std::string::npos) {
    address_->setText(toQ(EntryAddress(entries_.front())));
    description_->setText(toQ(EntryDescription(entries_.front())));
    r.address = EntryAddress(entries_.front());
  }
}

void NemConnectionDlg::OnNodeChanged(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
  // A pick changes only the fields; the request gets the address when accept runs.
  address_->setText(toQ(EntryAddress(entries_[static_cast<std::size_t>(index)])));
  description_->setText(toQ(EntryDescription(entries_[static_cast<std::size_t>(index)])));
}

void NemConnectionDlg::OnPing() {
  const std::string address = toStd(address_->text());
  main_.QueueTcpText(fmt::format("\r\nPINGing IPAddress {}\r\n\r\n", address));
  main_.StartDialogPing(address, PingVariant::NodeDialog);
}

void NemConnectionDlg::accept() {
  NemRequest& r = main_.request();
  r.address = toStd(address_->text());
  // The command and flag are set again with the address, so the request is complete whatever
  // happened to it while the dialog was open.
  r.command = 1;
  r.statusListing = true;
  QDialog::accept();
}

DrovikNewConnection::DrovikNewConnection(const std::string& book, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DrovikNewConnection"));
  setWindowTitle(QStringLiteral("Drovik New Connection"));
  auto* grid = new QGridLayout(this);
  auto radio = [this](int id, const char* text) {
    auto* b = new QRadioButton(QString::fromUtf8(text), this);
    b->setObjectName(QStringLiteral("ctl%1").arg(id));
    // The four buttons share one parent, where auto-exclusion would allow a single checked button
    // among them. They form two separate pairs, TCP/IP or serial and Nem or Telnet, so the
    // handlers switch the partners themselves. Without exclusion a click on a checked button
    // unchecks it, which is why each handler first checks its own button again.
    b->setAutoExclusive(false);
    return b;
  };
  auto* tcp = radio(1056, "TCP/IP");
  auto* serial = radio(1057, "Serial Port");
  auto* nem = radio(1061, "Nem Session");
  auto* telnet = radio(1062, "Telnet Session");
  tcpRadio_ = tcp;
  serialRadio_ = serial;
  nemRadio_ = nem;
  telnetRadio_ = telnet;
  ports_ = namedCombo(this, 1058);
  for (int i = 1; i <= 8; ++i) ports_->addItem(QStringLiteral("COM%1").arg(i));
  addressEdit_ = namedAddressEdit(this, 1060);
  tcpPortEdit_ = namedEdit(this, 1066);
  nodes_ = namedCombo(this, 1067);
  auto* portLabel = new QLabel(QStringLiteral("COM Port:"), this);
  auto* addressLabel = new QLabel(QStringLiteral("Selected IP:"), this);
  auto* tcpPortLabel = new QLabel(QStringLiteral("TCP Port Number:"), this);
  auto* nodesLabel = new QLabel(QStringLiteral("Nem IP Selection List:"), this);
  nodesLabel->setObjectName(QStringLiteral("ctl1068"));
  // enableTcp finds this label by its object name and uses the result without a null check, so the
  // two names must stay the same. The same holds for ctl1068 in the session handlers.
  portLabel->setObjectName(QStringLiteral("ctl1065"));
  grid->addWidget(tcp, 0, 0);
  grid->addWidget(serial, 0, 1);
  grid->addWidget(portLabel, 1, 0);
  grid->addWidget(ports_, 1, 1);
  grid->addWidget(nem, 2, 0);
  grid->addWidget(telnet, 2, 1);
  grid->addWidget(addressLabel, 3, 0);
  grid->addWidget(addressEdit_, 3, 1);
  grid->addWidget(tcpPortLabel, 4, 0);
  grid->addWidget(tcpPortEdit_, 4, 1);
  grid->addWidget(nodesLabel, 5, 0);
  grid->addWidget(nodes_, 5, 1);
  auto* buttons = new QHBoxLayout;
  QPushButton* ok = namedButton(this, 1, "OK");
  QPushButton* cancel = namedButton(this, 2, "Cancel");
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 6, 0, 1, 2);
  // These controls are enabled together for TCP/IP; the COM port list and its label take the
  // opposite state. The list must be filled before enableTcp is first called below.
  tcpControls_ = {addressEdit_, addressLabel, nodes_, nem, telnet, tcpPortLabel, tcpPortEdit_, nodesLabel};
  connect(tcp, &QRadioButton::clicked, this, &DrovikNewConnection::OnTcp);
  connect(serial, &QRadioButton::clicked, this, &DrovikNewConnection::OnSerial);
  connect(nem, &QRadioButton::clicked, this, &DrovikNewConnection::OnNemSession);
  connect(telnet, &QRadioButton::clicked, this, &DrovikNewConnection::OnTelnetSession);
  connect(nodes_, &QComboBox::activated, this, &DrovikNewConnection::OnNodeChanged);
  connect(ok, &QPushButton::clicked, this, &DrovikNewConnection::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  serial->setChecked(true);
  // setChecked does not emit clicked, so OnSerial does not run here and the controls have to be
  // set directly.
  enableTcp(false);
  for (const auto& entry : AddressBookEntries(book)) {
    // entries_ and the list grow together in book order, unsorted here, which keeps their indexes
    // equal for OnNodeChanged.
    entries_.push_back(entry);
    nodes_->addItem(toQ(entry));
  }
}

void DrovikNewConnection::enableTcp(bool on) {
  for (QWidget* w : tcpControls_) w->setEnabled(on);
  ports_->setEnabled(!on);
  findChild<QWidget*>(QStringLiteral("ctl1065"))->setEnabled(!on);
}

void DrovikNewConnection::OnTcp() {
  static_cast<QRadioButton*>(tcpRadio_)->setChecked(true);
  static_cast<QRadioButton*>(serialRadio_)->setChecked(false);
  // This enables the node list as well, so it must come before the session handler, which disables
  // that list again for Telnet.
  enableTcp(true);
  mode_ = 1;
  auto* nem = static_cast<QRadioButton*>(nemRadio_);
  auto* telnet = static_cast<QRadioButton*>(telnetRadio_);
  // Neither session is checked the first time TCP/IP is chosen, and Nem is then the default. On
  // later visits the earlier choice still stands, because OnSerial leaves the session buttons as
  // they are.
  if (!nem->isChecked() && !telnet->isChecked()) {
    nem->setChecked(true);
    tcpPortEdit_->setText(QStringLiteral("50640"));
  }
  // The session already chosen decides.
  if (telnet->isChecked()) OnTelnetSession();
  else OnNemSession();
}

void DrovikNewConnection::OnSerial() {
  static_cast<QRadioButton*>(serialRadio_)->setChecked(true);
  static_cast<QRadioButton*>(tcpRadio_)->setChecked(false);
  enableTcp(false);
  mode_ = 0;
}

void DrovikNewConnection::OnNemSession() {
  static_cast<QRadioButton*>(nemRadio_)->setChecked(true);
  static_cast<QRadioButton*>(telnetRadio_)->setChecked(false);
  tcpPortEdit_->setText(QStringLiteral("50640"));
  mode_ = 1;
  // A preset only: accept replaces it with the number in the port field, which the operator may
  // have edited.
  tcpPort_ = 50640;
  command_ = 0;
  nodes_->setEnabled(true);
  findChild<QWidget*>(QStringLiteral("ctl1068"))->setEnabled(true);
}

void DrovikNewConnection::OnTelnetSession() {
  static_cast<QRadioButton*>(telnetRadio_)->setChecked(true);
  static_cast<QRadioButton*>(nemRadio_)->setChecked(false);
  tcpPortEdit_->setText(QStringLiteral("23"));
  mode_ = 2;
  tcpPort_ = 23;
  command_ = 244;
  // The node list is closed for Telnet, but the address field stays enabled, so the address can
  // still be typed.
  nodes_->setEnabled(false);
  findChild<QWidget*>(QStringLiteral("ctl1068"))->setEnabled(false);
}

void DrovikNewConnection::OnNodeChanged(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  addressEdit_->setText(toQ(EntryAddress(entries_[static_cast<std::size_t>(index)])));
}

void DrovikNewConnection::accept() {
  // The port field is checked in serial mode too. If TCP/IP was never chosen the field is still
  // empty, reads as 0 and passes.
  const std::optional<int> tcpPort = portOrWord(tcpPortEdit_, "Drovik New Connection");
  if (!tcpPort) return;
  // The COM port, address and TCP port are all taken whatever the mode, so mode_ decides which of
  // them matter.
  port_ = ports_->currentText().toStdString();
  address_ = addressEdit_->text().trimmed().toStdString();
  tcpPort_ = *tcpPort;
  QDialog::accept();
}

}  // namespace vor::drovik

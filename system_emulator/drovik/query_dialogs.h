// The two dialogs that fill the console's query request: IPAddressDLG
// ("Nem Query", the New query button) where node, port, command and both
// data words are chosen, and NemConnectionDlg (the Connection status button)
// where only the node is chosen. Both offer the node address book and a
// ping. Controls are named "ctl<id>" by their identifiers (ctl1 OK, ctl2
// Cancel, ctl3 Ping, ctl4 Contact, ...).
#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

namespace vor::drovik {

class CDrovikDlg;

// The entries of an address book text ("a:d;b:e", "NULL"), empty parts left
// out; and an entry's address (before its first ":", empty without one) and
// description (after it, or the whole entry).
std::vector<std::string> AddressBookEntries(const std::string& book);
std::string EntryAddress(const std::string& entry);
std::string EntryDescription(const std::string& entry);
// The leading decimal number of a text as atoi reads it (0 when none).
int LeadingNumber(const std::string& text);
// The port a port field's text gives (its leading number), or none when
// that is no port of the network (below 0 or above 65535).
std::optional<int> TypedPort(const std::string& text);
// An address with every part read as a decimal number, joined as
// "%d.%d.%d.%d" ("%d.%d.%d.%03d" with `lastThreeDigits`); empty for a text
// that does not have four parts, so that it matches no entry.
std::string RewrittenAddress(const std::string& address, bool lastThreeDigits);

class IPAddressDLG : public QDialog {
 public:
  explicit IPAddressDLG(CDrovikDlg& main);
  void accept() override;
  void OnHelpCodeChanged(int index);
  void OnNodeChanged(int index);
  void OnPing();
  void OnContact();
  const std::string& nodeDescription() const { return description_; }

 private:
  CDrovikDlg& main_;
  QLineEdit* address_;
  QComboBox* nodes_;
  QLineEdit* port_;
  QLineEdit* data1_;
  QLineEdit* data2_;
  QLineEdit* command_;
  QComboBox* help_;
  QLineEdit* status_;
  std::vector<std::string> entries_;
  std::string description_;
};

class NemConnectionDlg : public QDialog {
 public:
  explicit NemConnectionDlg(CDrovikDlg& main);
  void accept() override;
  void OnNodeChanged(int index);
  void OnPing();

 private:
  void FillNodeList();

  CDrovikDlg& main_;
  QLineEdit* address_;
  QLineEdit* description_;
  QLineEdit* port_;
  QComboBox* nodes_;
  std::vector<std::string> entries_;
};

// "Drovik New Connection": serial port or TCP/IP, and for TCP/IP a node
// session or a Telnet session, before a "NEW CONNECTION" console starts.
// Controls: ctl1056 TCP/IP, ctl1057 Serial Port, ctl1058 the port list,
// ctl1061 Nem Session, ctl1062 Telnet Session, ctl1060 the address, ctl1066
// the TCP port, ctl1067 the node list, ctl1 OK, ctl2 Cancel.
class DrovikNewConnection : public QDialog {
 public:
  // `book`: the node address book text.
  explicit DrovikNewConnection(const std::string& book, QWidget* parent = nullptr);

  void OnTcp();
  void OnSerial();
  void OnNemSession();
  void OnTelnetSession();
  void OnNodeChanged(int index);
  void accept() override;

  // The choice, after OK.
  int connectionMode() const { return mode_; }
  int sessionCommand() const { return command_; }
  const std::string& port() const { return port_; }
  const std::string& address() const { return address_; }
  int tcpPort() const { return tcpPort_; }

 private:
  void enableTcp(bool on);

  std::vector<std::string> entries_;
  QWidget* tcpRadio_;
  QWidget* serialRadio_;
  QComboBox* ports_;
  QWidget* nemRadio_;
  QWidget* telnetRadio_;
  QLineEdit* addressEdit_;
  QLineEdit* tcpPortEdit_;
  QComboBox* nodes_;
  std::vector<QWidget*> tcpControls_;
  int mode_ = 0;
  int command_ = 1;
  std::string port_ = "COM1";
  std::string address_;
  int tcpPort_ = 50640;
};

}  // namespace vor::drovik

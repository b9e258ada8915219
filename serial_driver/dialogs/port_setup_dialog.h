// The port setup dialog ("Comm Port Setup"): shows a port's line settings,
// sets new ones, and tests a node over the network. Controls (objectName,
// resource id):
//   cboPort 260 (COM1..COM8); current settings txtPort 216, txtBaud 217,
//   txtParity 218, txtDataBits 219, txtStopBits 220, txtFlowControl 221;
//   new settings cboNewBaud 223, cboNewParity 224, cboNewDataBits 225,
//   cboNewStopBits 226, cboNewFlowControl 227; cmdApply 215; status line
//   txtStatus 256; node test ipNemAddress 261, cboNem 262, cmdContact 222,
//   txtNemName 263; cmdOk 1.
// The port device is opened for each read or write and closed again, so the
// dialog works only while no one holds the port.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/comm.h"
#include "serial_driver/common/comm_status.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vor::pinwick {

class IpAddressEdit;

class PortSetupDialog : public QDialog {
 public:
  PortSetupDialog(serialdriver::PortSettings& holder, const std::vector<std::string>& nemSelections,
                  std::string nemTestAddress, std::string nemTestName, QWidget* parent = nullptr);

  const std::string& nemTestAddress() const { return nemTestAddress_; }
  const std::string& nemTestName() const { return nemTestName_; }
  const std::string& currentPort() const { return currentPort_; }

  // What "Contact" runs; tests replace it to stand in for the network.
  struct NodeTest {
    std::function<std::pair<std::string, bool>(const std::string& address)> echo;
    std::function<std::string(const std::string& address)> name;
  };
  void setNodeTest(NodeTest test) { nodeTest_ = std::move(test); }

 private:
  std::int32_t readAndShow(const std::string& port);
  void showFailure(std::int32_t status);
  void choosePort(int index);
  void apply();
  void contact();
  void newSettingFocused();

  serialdriver::PortSettings& holder_;
  std::string currentPort_ = "COM0";
  serial::Dcb copy_{};
  std::string nemTestAddress_;
  std::string nemTestName_;
  NodeTest nodeTest_;

  QComboBox* port_;
  QLineEdit* curPort_;
  QLineEdit* curBaud_;
  QLineEdit* curParity_;
  QLineEdit* curDataBits_;
  QLineEdit* curStopBits_;
  QLineEdit* curFlow_;
  QComboBox* newBaud_;
  QComboBox* newParity_;
  QComboBox* newDataBits_;
  QComboBox* newStopBits_;
  QComboBox* newFlow_;
  QPushButton* apply_;
  QLineEdit* status_;
  IpAddressEdit* ip_;
  QComboBox* nem_;
  QPushButton* contact_;
  QLineEdit* nemName_;
};

}  // namespace vor::pinwick

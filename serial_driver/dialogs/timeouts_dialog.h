// The time-out dialog ("<port> Timeouts"): reads, writes and resets a
// port's time-outs. Controls (objectName, resource id): txtReadInterval 237
// (signed), txtReadMultiplier 238, txtReadConstant 239, txtWriteMultiplier
// 240, txtWriteConstant 241; cmdGetTimeOuts 233, cmdSetTimeOuts 234,
// cmdDefaultSettings 235, cmdOk 1; status line txtStatus 256.
#pragma once

#include <QDialog>
#include <string>

#include "serial_driver/common/comm_status.h"

class QLineEdit;

namespace vor::pinwick {

class TimeoutsDialog : public QDialog {
 public:
  TimeoutsDialog(std::string portName, serialdriver::PortSettings& holder, QWidget* parent = nullptr);

 private:
  std::int32_t readTimeouts();
  std::int32_t writeTimeouts();
  void defaults();
  void showValues(const serial::CommTimeouts& t);
  void showFailure(std::int32_t status);

  std::string portName_;
  serialdriver::PortSettings& holder_;
  QLineEdit* edits_[5];
  QLineEdit* status_;
};

}  // namespace vor::pinwick

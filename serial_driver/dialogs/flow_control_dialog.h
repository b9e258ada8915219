// The flow control dialog ("<port> Flow Control Settings"): the port's
// hardware and software flow control, with three presets. Controls
// (objectName, resource id): chkCtsOutput 241, chkDsrOutput 242,
// chkDsrSensitivity 243, cmdRtsCts 244, cmdDtrDsr 245, cboDtrControl 246,
// cboRtsControl 247, cmdXoffXon 248, chkXonXoffOutput 249, chkXonXoffInput
// 250, chkTxContinue 251, txtXonLimit 252, txtXoffLimit 253, txtXonChar 254,
// txtXoffChar 255, cmdReset 216, cmdApply 215, cmdOk 1, status line
// txtStatus 256.
#pragma once

#include <QDialog>
#include <string>

#include "platform/serial/comm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vor::pinwick {

class FlowControlDialog : public QDialog {
 public:
  explicit FlowControlDialog(std::string portName, QWidget* parent = nullptr);

 private:
  void clearSettings();
  void preset(QCheckBox* a, QCheckBox* b, int rts, int dtr);
  void changed();
  void apply();

  std::string portName_;
  serial::Dcb copy_{};
  QCheckBox* cts_;
  QCheckBox* dsr_;
  QCheckBox* sensitivity_;
  QCheckBox* xonOut_;
  QCheckBox* xonIn_;
  QCheckBox* txContinue_;
  QComboBox* dtr_;
  QComboBox* rts_;
  QLineEdit* xonLimit_;
  QLineEdit* xoffLimit_;
  QLineEdit* xonChar_;
  QLineEdit* xoffChar_;
  QPushButton* reset_;
  QPushButton* apply_;
  QLineEdit* status_;
};

}  // namespace vor::pinwick

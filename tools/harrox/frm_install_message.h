// frmInstallMessage ("Vor Database Update"): the automatic run's only window.
// One second after it loads it runs the batch once, then shows the verdict,
// the "View Detail" switch and the enabled "Continue", which ends the
// program. Closing it in any way ends the program too.
//
// Object names: txtGenMsg (summary log), txtMsg (detail and error logs),
// cmdDetail, cmdExit, Image1.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/clock/clock.h"
#include "tools/harrox/log_box.h"
#include "tools/harrox/upgrade_apis.h"

class QLabel;
class QPushButton;

namespace vor::harrox {

class frmInstallMessage : public QWidget {
 public:
  // `unloadMain` unloads the main window when this one closes.
  frmInstallMessage(Harrox& h, std::function<void()> unloadMain);
  ~frmInstallMessage() override;

  LogBox* txtGenMsg() const { return txtGenMsg_; }
  LogBox* txtMsg() const { return txtMsg_; }
  // Whether the batch has run.
  bool BatchDone() const { return batchDone_; }

  void cmdDetail_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Update_Timer();
  void stopTimer();
  void layOut();

  Harrox& h_;
  std::function<void()> unloadMain_;
  LogBox* txtGenMsg_ = nullptr;
  LogBox* txtMsg_ = nullptr;
  QPushButton* cmdDetail_ = nullptr;
  QPushButton* cmdExit_ = nullptr;
  QLabel* Image1_ = nullptr;
  clock::TimerId timer_ = 0;
  bool timerEnabled_ = false;
  bool batchDone_ = false;
};

}  // namespace vor::harrox

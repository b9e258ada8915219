// The uninstaller's window: the warning, the log (msgList), "UnInstall" and
// "Exit", the continuation after a restart, and the removal command behind
// them.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "tools/welkam/removal.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace vor::welkam {

// The whole command line, compared exactly.
enum class StartAction { Window, WindowFixedLayout, Cancel, Unknown };
StartAction startAction(const std::string& commandLine);

struct WindowSetup {
  std::string commandLine;  // "" or "RemoveVor"
  RemovalSetup removal;
  // Ends the program at once; by default the application's event loop ends.
  std::function<void()> endProgram;
};

class frmMainUnInstall : public QWidget, private Host {
 public:
  explicit frmMainUnInstall(WindowSetup setup);
  ~frmMainUnInstall() override;

  // The window's events as the operator and the timer cause them.
  void cmdUnInstallAll_Click();
  void cmdCancel_Click();
  void Timer1_Timer();

  bool timerEnabled() const { return timer_ != 0; }
  const std::string& installPath() const { return installPath_; }
  const std::string& phase() const { return phase_; }
  // The log as written, with its CR LF line ends.
  const std::string& logText() const { return log_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Form_Load();
  void Form_Resize();
  void buildControls();
  void syncListings();

  // Host
  void append(std::string_view raw) override;
  void scrollToEnd() override;
  void repaint() override;
  int showMessageBox(std::string_view text, int style, std::string_view title) override;
  void completed() override;
  void endProgram() override;

  WindowSetup setup_;
  Removal removal_;
  std::string installPath_;
  std::string phase_;
  std::string log_;
  bool resizing_ = false;
  clock::TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QLabel* Image1 = nullptr;
  QTextEdit* txtRemoveAll = nullptr;
  QPlainTextEdit* msgList = nullptr;
  QPushButton* cmdUnInstallAll = nullptr;
  QPushButton* cmdCancel = nullptr;
  QListWidget* ZepFiles = nullptr;
  QListWidget* OnlineCheckPT = nullptr;
  QListWidget* List1 = nullptr;
};

}  // namespace vor::welkam

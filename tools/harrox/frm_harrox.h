// frmHarrox ("Vor Database Migration"): the tool's main window. The upper
// pane takes the detail and summary logs, the lower one the error log; the
// bar between them is dragged with the mouse. Its menus run the batch again,
// upgrade one chosen file, make a per-user database, replace the
// workstation ID, copy the catalog databases, and show help and the About
// box. In the automatic run it stays hidden.
//
// Object names: txtMessage, SplitterBar, txtErrorMsgs; menus mnuFile,
// mnuUSERidDB, mnuBrowse, mnuWKSID, mnuFTDB, mnuReRun, mnuExit, mnuHelp,
// mnuDBMig, mnuUPGrade.
#pragma once

#include <QMainWindow>

#include <functional>

#include "tools/harrox/log_box.h"
#include "tools/harrox/upgrade_apis.h"
#include "tools/harrox/window_layout.h"

class QAction;
class QMenu;

namespace vor::harrox {

class SplitterBar;

class frmHarrox : public QMainWindow {
 public:
  explicit frmHarrox(Harrox& h);

  // The load: lays out the panes, then the administrator check. False when
  // the user may not use the tool; the refusal has been shown and the
  // program is to end at once.
  bool Load();
  // Start-up of the interactive run: the File menu shows.
  void ShowFileMenu();

  LogBox* txtMessage() const { return txtMessage_; }
  LogBox* txtErrorMsgs() const { return txtErrorMsgs_; }
  const PaneLayout& panes() const { return panes_; }

  // The bar dragged with the left button held, the mouse `y` twips below
  // the bar's top.
  void barDragged(double y);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildMenus();
  void applyPanes();
  double windowWidthTwips() const;
  double windowHeightTwips() const;
  // Runs a menu command; whatever it throws is shown, never passed to Qt.
  void guarded(const std::function<void()>& command);

  void mnuWKSID_Click();

  Harrox& h_;
  LogBox* txtMessage_ = nullptr;
  SplitterBar* bar_ = nullptr;
  LogBox* txtErrorMsgs_ = nullptr;
  QMenu* mnuFile_ = nullptr;
  PaneLayout panes_;
  bool loaded_ = false;
};

}  // namespace vor::harrox

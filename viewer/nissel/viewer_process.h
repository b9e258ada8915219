// What the viewer's windows share in one process: the install folder (read
// once at start), the conversions' threads and the count of open windows,
// by which the program knows when to end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/nissel/conversion.h"

namespace vor::nissel {

class frmViewer;

// The install folder: value "PATH" of HKLM "SOFTWARE\BRAKMOOR\Vor\INSTALLPATH".
// A key that cannot be opened gives the message "Failed to Get Registry
// Install Path" and ""; a value that cannot be read gives "NO PATH". With
// `keyMissing` the message is left to the caller (ShowInstallPathMessage),
// which is told whether it is due.
std::string GetInstallPath(bool* keyMissing = nullptr);
void ShowInstallPathMessage();

class ViewerProcess {
 public:
  explicit ViewerProcess(std::string installPath);
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  const std::string& installPath() const { return installPath_; }
  Conversions& conversions() { return conversions_; }

  // A new window, loaded and hidden; it deletes itself when closed.
  frmViewer* newWindow();
  const std::vector<frmViewer*>& windows() const { return windows_; }
  // Runs whenever the last window has gone.
  void onLastWindowGone(std::function<void()> handler) { lastGone_ = std::move(handler); }

  // From a window that goes.
  void windowGone(frmViewer* window);

 private:
  std::string installPath_;
  std::vector<frmViewer*> windows_;
  std::function<void()> lastGone_;
  // Last, so that conversions still running are waited for before the
  // rest goes.
  Conversions conversions_;
};

}  // namespace vor::nissel

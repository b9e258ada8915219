#include "viewer/nissel/viewer_process.h"

#include <algorithm>

#include "configurator/common/install_settings.h"
#include "platform/ui/message_box.h"
#include "viewer/nissel/frm_viewer.h"

namespace vor::nissel {

std::string GetInstallPath(bool* keyMissing) {
  install::Fault fault;
  std::string path = install::RegistryInstallPath(&fault);
  // Only a key that cannot be opened gives an empty text; an empty value is
  // the reading's fault.
  const bool missing = path.empty() && fault.number == 0;
  if (keyMissing)
    *keyMissing = missing;
  else if (missing)
    ShowInstallPathMessage();
  return path;
}

void ShowInstallPathMessage() {
  ui::showMessageBox("Failed to Get Registry Install Path", ui::kIconInformation | ui::kSetForeground,
             install::kConfigurationMessageTitle);
}

ViewerProcess::ViewerProcess(std::string installPath) : installPath_(std::move(installPath)) {}

ViewerProcess::~ViewerProcess() {
  // Windows still open go first; their conversions are then waited for.
  const std::vector<frmViewer*> open = windows_;
  for (frmViewer* w : open) delete w;
}

frmViewer* ViewerProcess::newWindow() {
  auto* w = new frmViewer(*this);
  windows_.push_back(w);
  return w;
}

void ViewerProcess::windowGone(frmViewer* window) {
  std::erase(windows_, window);
  if (windows_.empty() && lastGone_) lastGone_();
}

}  // namespace vor::nissel

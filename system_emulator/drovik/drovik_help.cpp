// New console instances and the help documents.
#include <unistd.h>

#include <filesystem>

#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "system_emulator/drovik/drovik_dlg.h"

namespace vor::drovik {
namespace {

// The running program's own executable: a new instance never comes from a
// path in the settings.
std::filesystem::path ownProgram() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("Drovik") : self.parent_path() / "Drovik";
}

bool isPdf(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".pdf";
}

}  // namespace

void CDrovikDlg::OnNewSession() { launch::start(ownProgram().string(), {std::string(kNewSession)}); }

void CDrovikDlg::OnNewConnection() { launch::start(ownProgram().string(), {std::string(kNewConnection)}); }

void CDrovikDlg::OnHelpUsing() { OpenHelpDocument(helpFilePath_); }

void CDrovikDlg::OpenHelpDocument(const std::string& path) {
  int result = launch::kShellFileNotFound;
  // Only a PDF document that is a regular file is handed to the viewer.
  if (const auto target = paths::toLinux(path)) {
    std::error_code ec;
    if (isPdf(*target) && std::filesystem::symlink_status(*target, ec).type() == std::filesystem::file_type::regular)
      result = launch::openDocument(target->string());
  }
  if (result > 32) return;
  ui::showMessageBox("On-line help is not available..\r\na PDF viewer is not installed  OR\r\nthe Vor help file:  " + paths::forDisplay(path) +
                 " is missing.\r\nPlease refer to printed user guide.\r\n\r\n"
                 "Install a PDF viewer to access on-line help files.",
             ui::kOkOnly, "Vor Help Error");
}

}  // namespace vor::drovik

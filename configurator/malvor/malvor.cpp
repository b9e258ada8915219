#include "configurator/malvor/malvor.h"

#include <unistd.h>

#include <cstdio>

#include "configurator/common/install_settings.h"
#include "platform/launch/launch.h"
#include "platform/ui/msgbox.h"

namespace vor::malvor {

Malvor::Malvor()
    : connection(configdb::ConnectionHooks{
          [this](const std::string& text) {
            if (appendMessageLine) appendMessageLine(text);
          },
          [this] { end(kExitRefused); }}) {}

void Malvor::end(int code) {
  ended = true;
  if (endProgram) {
    endProgram(code);
    return;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

std::string Malvor::binFolder() const { return InstallPath + std::string(install::kBinFolder); }

void ShowHelpDocument(const Malvor& m) {
  const std::string path = m.binFolder() + std::string(kHelpDocument);
  const int result = launch::openDocument(path);
  if (!launch::shellOpenFailed(result)) return;
  const std::string text = fmt::format(
      "On-line help is not available.\n"
      "A PDF viewer may not be installed OR\n"
      "the Vor file: {} is missing\n"
      "Please refer to printed user guide.\n"
      "\n"
      "A free PDF viewer can be installed from the packages of your Linux distribution.\n"
      "Install a PDF viewer to access on-line help files.",
      path);
  const std::string title = fmt::format("Help system return status:{}{}", result >= 0 ? " " : "", result);
  ui::msgBox(text, ui::vbInformation | ui::vbMsgBoxSetForeground, title);
}

}  // namespace vor::malvor

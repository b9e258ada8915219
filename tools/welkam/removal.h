// The removal command of the uninstaller: the connection check, the path
// and rights checks, the confirmation, the service stops, the removal of
// the disk server's two programs (with a restart of the machine when that
// fails), and then everything else of the disk server: shortcuts, data
// folders, file share, registrations, files, folders and registry keys.
// It runs on the window's thread; its waits are on vor::clock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/welkam/disk_server.h"

namespace vor::welkam {

// What the command needs of its window.
class Host {
 public:
  virtual ~Host() = default;
  virtual void append(std::string_view raw) = 0;  // to the end of the log
  virtual void scrollToEnd() = 0;
  virtual void repaint() = 0;
  virtual int showMessageBox(std::string_view text, int style, std::string_view title) = 0;
  // The removal ran to its end: "OK", its tool tip, "UnInstall Completed".
  virtual void completed() = 0;
  // Ends the program at once.
  virtual void endProgram() = 0;
};

struct RemovalSetup {
  // This program, started again by the autostart entry after the restart.
  std::string programPath;
  // The registration command that unregisters a library from its file.
  std::string registrationTool;
  // How long an unregistration may take.
  clock::Duration unregisterWait = std::chrono::seconds(30);
};

// The per-user setting that carries the phase across the restart.
inline constexpr std::string_view kPhaseSection = "Welkam";
inline constexpr std::string_view kPhaseKey = "UNINSTALL";
inline constexpr std::string_view kPhaseNew = "NEW";
inline constexpr std::string_view kPhaseUninstall = "UNINSTALL";
std::string storedPhase();

// Texts the operator sees.
inline constexpr std::string_view kConnectedText =
    "Zep connected to Disk Server.\r\nStop Zep using Reset 0, then re-try UnInstall.\r\n";
inline constexpr std::string_view kConfirmText =
    "All Zep virtual disk files in D:\\DSOnline and \r\n"
    "D:\\DSCheckpoint will be deleted if you continue.\r\n"
    "\r\n"
    "THE DELETED FILES CANNOT BE RECOVERED!\r\n"
    "     Are you sure you want to Continue ???\r\n";
inline constexpr std::string_view kRebootText =
    "Welkam needs to stop the Zep Disk Server\r\nand Reboot to continue the UnInstall.\r\n\r\nPress OK to Reboot system. ";
inline constexpr std::string_view kRebootTitle = "Disk Server service currently running.";
inline constexpr std::string_view kNothingText = "Nothing to uninstall good bye";
inline constexpr std::string_view kDoneText = "All Disk Server components are uninstalled.\r\n";
inline constexpr std::string_view kPressOkText = "Press OK to exit uninstall and return to windows. \r\n";

// Restarts the machine through logind on the system bus; false with the
// reason when the request was refused or could not be made.
bool restartMachine(std::string* error);

class Removal {
 public:
  Removal(Host& host, RemovalSetup setup);

  // Runs the command once. `installPath` is the window's install path (an
  // empty one becomes the default folder); `phase` as the window loaded it.
  void run(std::string& installPath, const std::string& phase);

  DiskServer& diskServer() { return ds_; }
  int errors() const { return log_.errors(); }

 private:
  struct Outcome {
    bool ok = true;
    std::string message;
  };
  bool connected();
  void callService(std::string_view progId, std::string_view member);
  std::vector<std::string> missingRights(const fs::path& install, const fs::path& bin) const;
  Outcome runAndWait(const std::string& program, const std::vector<std::string>& args);
  bool removeServerProgram(const fs::path& bin, const std::string& configured);
  void removeShortcuts();
  void removeShare();
  void unregisterAll(const fs::path& bin);
  void deleteFilesAndFolders(const fs::path& install, const fs::path& bin);
  void restartProcedure();
  void nothingToUninstall();
  void pause(std::chrono::milliseconds d);

  Host& host_;
  RemovalSetup setup_;
  Log log_;
  DiskServer ds_;
  Names names_;
};

}  // namespace vor::welkam

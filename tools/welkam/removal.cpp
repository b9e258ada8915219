/*
 * Carries out the uninstall as one blocking sequence on the caller's thread. run() first makes
 * checks that change nothing, then stops the services and removes the two server programs. If that
 * fails on a fresh run, it stores a phase and an autostart entry and asks logind for a restart,
 * after which a second run skips the confirmation and that step. The rest goes from shortcuts and
 * data through unregistration to files, folders and settings keys. The steps share names_, the
 * error count in log_ and the snapshot in ds_, which two of them fill with different listings, so
 * their order matters.
 */
#include "tools/welkam/removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"

namespace vor::welkam {
namespace {

using namespace std::chrono_literals;
namespace st = vor::settings;

constexpr std::string_view kDiskConfig = "ZepServer.DiskConfig";
constexpr std::string_view kControlObject = "ZepCP.DSCP";

// Joins the arguments with single blanks for the messages of runAndWait(), so {"/u", "/s",
// "x.dll"} gives "/u /s x.dll". Nothing is quoted, so the result is for reading and not for
// starting a program.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Whether this process may create and delete entries in `folder`, or, for
// a folder still to be made, in the nearest one that exists.
bool mayChange(fs::path folder) {
  // Climbs until something exists: for /a/b/c with only /a present, the test below is made on /a.
  // A relative path can run out to empty, which ends the loop and makes access() fail, so the
  // answer is false.
  std::error_code ec;
  while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.root_path()) folder = folder.parent_path();
  // Creating and deleting entries needs write and search permission on the folder itself; the
  // permissions of the files in it don't count.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Writes the autostart entry anew; never through a link someone left in
// its place.
bool writeEntry(const fs::path& file, const std::string& text, std::string* error) {
  std::error_code ec;
  // An error here is not looked at, because the open below then fails and reports the reason.
  fs::create_directories(file.parent_path(), ec);
  fs::remove(file, ec);
  // remove() above takes away a link itself and not its target. O_EXCL then makes the open fail if
  // anything, even a dangling link, has appeared at the path since.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Saved before close(), which may overwrite errno.
  const int writeErrno = errno;
  ::close(fd);
  // A short write gives no errno, so the count is compared too; only a negative count has a system
  // error text to report.
  if (n != static_cast<ssize_t>(text.size())) {
    *error = n < 0 ? std::strerror(writeErrno) : "the disk is full";
    return false;
  }
  return true;
}

}  // namespace

// Reads the section and key that restartProcedure() sets to kPhaseUninstall and a finished run
// sets back to kPhaseNew.
std::string storedPhase() {
  return settings::readUserSetting(kProgramName, kPhaseSection, kPhaseKey, kPhaseNew);
}

// True means only that logind accepted the request. The call returns and this process runs on
// until the system ends it.
bool restartMachine(std::string* error) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    *error = "the system bus cannot be reached: " + bus.lastError().message().toStdString();
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
  call << true;  // interactive: the policy agent may ask for a password
  // logind never calls back into us, so a plain blocking call cannot
  // deadlock; the suite's own bus is not involved.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
  // A call that gets no reply within the 30000 ms also comes back as an error message, so a
  // timeout takes this path. An error may carry no text, and then its name is reported.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    *error = reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString();
    return false;
  }
  return true;
}

// log_ is declared before ds_ and so is built before it is passed on. The callbacks keep the host
// by reference, so it must outlive this object; the last one captures this, so a copied Removal
// would still pause through the original.
Removal::Removal(Host& host, RemovalSetup setup)
    : host_(host),
      setup_(std::move(setup)),
      log_([&host](std::string_view raw) { host.append(raw); }),
      ds_(
          log_,
          [&host](std::string_view text, std::string_view title) {
            host.showMessageBox(text, ui::kIconInformation | ui::kSetForeground, title);
          },
          [this](std::chrono::milliseconds d) { pause(d); }) {}

// The sleep blocks the window's thread, so the window is repainted first to show the newest log
// lines. Going through Clock::current() lets an installed clock replace the real waiting.
void Removal::pause(std::chrono::milliseconds d) {
  host_.repaint();
  clock::Clock::current().sleepFor(d);
}

// --- regime A -------------------------------------------------------------

bool Removal::connected() {
  try {
    auto config = bus::Object::create(kDiskConfig);
    const bus::Value status = config.call("GetServerConnectionStatus");
    config.release();
    // Only a variant that converts to 1 counts as connected; with a 0, for example, run() goes on.
    return status.isVariant() && values::toLong(status.variant()) == 1;
  } catch (const std::exception&) {
    // Not there, or no answer: the disk server counts as not connected.
    return false;
  }
}

// Creates the object, calls one member without arguments and drops the result. Failures are
// swallowed, so a service that isn't there doesn't stop the removal.
void Removal::callService(std::string_view progId, std::string_view member) {
  try {
    auto object = bus::Object::create(progId);
    object.call(member);
    object.release();
  } catch (const std::exception&) {
    // A service that cannot be stopped shows when its files are removed.
  }
}

// --- checks ---------------------------------------------------------------

std::vector<std::string> Removal::missingRights(const fs::path& install, const fs::path& bin) const {
  // Gathers every missing right instead of stopping at the first, so that the operator sees them
  // all in one box.
  std::vector<std::string> missing;
  if (!mayChange(bin)) missing.push_back("the disk server's program folder " + bin.string());
  if (!mayChange(install)) missing.push_back("the disk server's install folder " + install.string());
  st::Key key;
  // Tries the root of the hive with the rights the later key removal needs. Only a denied access
  // is counted; another failure to open is not taken for a missing right.
  if (st::Key::open(st::HKLM, "", st::KEY_SET_VALUE | st::KEY_CREATE_SUB_KEY | st::KEY_DELETE, key) ==
      st::kAccessDenied)
    missing.push_back("the machine settings " + st::hivePath(st::HKLM));
  if (!mayChange(autostartFolder())) missing.push_back("the autostart folder " + autostartFolder().string());
  return missing;
}

// Callers return straight after this, because endProgram() may only ask the event loop to end and
// come back here.
void Removal::nothingToUninstall() {
  host_.showMessageBox(kNothingText, ui::kOkOnly | ui::kSetForeground, kProgramName);
  host_.endProgram();
}

// --- the command ----------------------------------------------------------

void Removal::run(std::string& installPath, const std::string& phase) {
  // The window can run the command again after a refusal or a cancel, so the count starts from
  // zero each time and the final message covers this run only.
  log_.resetErrors();
  // Kept in a member for the whole run, so the later steps don't depend on settings that are
  // deleted along the way.
  names_ = Names::fromSettings();
  const bool fresh = phase == kPhaseNew;

  // The connection check, the path checks and the confirmation come before
  // anything is stopped or changed.
  if (connected()) {
    log_.plain(kConnectedText);
    host_.scrollToEnd();
    host_.showMessageBox(kConnectedText, ui::kIconInformation | ui::kSetForeground, "Zep Connected");
    return;
  }

  // installPath is the window's own string, so the default is kept there as well.
  if (installPath.empty()) installPath = std::string(kDefaultInstallPath);
  const auto converted = paths::toLinux(installPath);
  if (!converted) return nothingToUninstall();
  // A trailing slash leaves the path without a last name: /x/ds/ becomes /x/ds, while /x/ds stays
  // as it is. The checks and the final removal then work on the folder's own name.
  const fs::path install = converted->has_filename() ? *converted : converted->parent_path();
  if (auto refused = refusedFolder(install)) {
    log_.error(fmt::format(" ERROR The install path {} {}; nothing is removed from it.", install.string(), *refused));
    host_.showMessageBox(fmt::format("The Disk Server install path {} {}.\r\nNothing was changed.", install.string(), *refused),
                 ui::kIconCritical | ui::kSetForeground, kProgramName);
    host_.endProgram();
    return;
  }
  const auto binPath = paths::confine(install, "bin");
  if (!binPath || !isRealFolder(*binPath)) return nothingToUninstall();
  const fs::path bin = *binPath;
  std::error_code ec;
  if (!ds_.general().set(bin, ec)) return nothingToUninstall();
  log_.line(" Installation path processing " + bin.string());

  if (const auto missing = missingRights(install, bin); !missing.empty()) {
    std::string text = "Welkam may not change:\r\n";
    for (const auto& m : missing) {
      log_.error(" ERROR No write access to " + m);
      text += m + "\r\n";
    }
    text += "Nothing was changed. Run Welkam as a user who may change them.";
    host_.scrollToEnd();
    host_.showMessageBox(text, ui::kIconExclamation | ui::kSetForeground, kProgramName);
    return;
  }

  // A continuation after the restart doesn't ask again, since its fresh run was already confirmed.
  // "No" is the default button, and any answer other than Yes cancels before a service is stopped.
  if (fresh) {
    const int answer = host_.showMessageBox(
        ds_.confirmText(), ui::kYesNo | ui::kIconExclamation | ui::kDefaultButton2 | ui::kSetForeground, "Warning");
    if (answer != ui::kAnswerYes) {
      log_.line(" Canceled disk server Welkam");
      host_.scrollToEnd();
      return;
    }
  }

  callService(kDiskConfig, "StopZepDSService");
  callService(kControlObject, "StopZepCPService");
  // Gives the services time to end and let go of their files before the first removal.
  pause(2000ms);

  try {
    ds_.TakeSnapshot(bin, false);
  } catch (const std::exception&) {
    return nothingToUninstall();
  }

  // The server programs go first; while their service still holds them the
  // machine has to restart and the removal goes on from there.
  if (fresh && ds_.IsFileListed(fileNameOf(names_.serverProgram))) {
    // The control program is tried only when the server program is gone; a failure of either leads
    // to the restart.
    if (!removeServerProgram(bin, names_.serverProgram) || !removeServerProgram(bin, names_.controlProgram))
      return restartProcedure();
  }

  // This overwrites the snapshot of bin with the shortcut listings, which is why bin is listed
  // again further down.
  removeShortcuts();
  log_.line(" Remove all options selected.. Stand-by ");
  ds_.DeleteOnlineFiles();
  host_.scrollToEnd();
  ds_.DeleteCheckpointFiles();
  host_.scrollToEnd();
  removeShare();
  try {
    // With true the snapshot is replaced and not extended, so the shortcut names are gone and it
    // holds just the files now in bin.
    ds_.TakeSnapshot(bin, true);
  } catch (const std::system_error& e) {
    // A failed listing leaves the old snapshot in place. Without the clear,
    // deleteFilesAndFolders() would join the shortcut names to bin and try to delete those.
    ds_.snapshot().clear();
    log_.error(" ERROR " + e.code().message());
  }
  // Has to come before the deletion, because programs unregister themselves and libraries are
  // passed by file.
  unregisterAll(bin);
  host_.repaint();
  host_.scrollToEnd();
  deleteFilesAndFolders(install, bin);
  // Comes after the data folders, whose paths are read from values under these keys.
  ds_.DeleteDiskServerKeys();

  const fs::path entry = autostartFolder() / kAutostartEntry;
  // remove() reports no error for an entry that doesn't exist, so a run without a restart logs
  // nothing here.
  if (fs::remove(entry, ec), ec)
    log_.error(" ERROR " + entry.string() + ": " + ec.message());

  const int errors = log_.errors();
  if (errors == 0)
    log_.plain(kDoneText);
  else
    log_.plain(fmt::format("The Disk Server UnInstall completed with {} error{}.\r\n", errors, errors == 1 ? "" : "s"));
  log_.plain(kPressOkText);
  host_.scrollToEnd();
  // Back to the new phase, so that a later start asks for confirmation again instead of going on
  // as a continuation.
  if (auto r = settings::writeUserSetting(kProgramName, kPhaseSection, kPhaseKey, kPhaseNew); r != st::kSuccess)
    log_.error(" ERROR The phase could not be stored: " + st::resultText(r));
  host_.completed();
}

// Starts the program and blocks until it ends or unregisterWait has passed. The outcome is ok only
// for exit status 0; a failed start, a timeout and any other status each bring their own message.
Removal::Outcome Removal::runAndWait(const std::string& program, const std::vector<std::string>& args) {
  const auto started = launch::start(program, args);
  if (!started) return {false, started.message};
  const auto code = launch::waitForExit(started.pid, setup_.unregisterWait);
  if (!code)
    return {false, fmt::format("{} {} did not end within {} s", program, joined(args),
                               std::chrono::duration_cast<std::chrono::seconds>(setup_.unregisterWait).count())};
  if (*code != 0) return {false, fmt::format("{} {} ended with status {}", program, joined(args), *code)};
  return {};
}

// Returns false at the first step that fails, after logging it, and run() then turns to the
// restart. The file is deleted only after it has unregistered itself with status 0.
bool Removal::removeServerProgram(const fs::path& bin, const std::string& configured) {
  const std::string name = fileNameOf(configured);
  log_.line(" Unregister " + name);
  const auto file = paths::confine(bin, name);
  if (!file) {
    log_.error(" ERROR " + file.error().message);
    return false;
  }
  const auto outcome = runAndWait(file->string(), {"/Unregserver"});
  log_.line(" Testing " + file->string());
  host_.repaint();
  if (!outcome.ok) {
    log_.error(" ERROR " + outcome.message);
    return false;
  }
  pause(250ms);
  std::error_code ec;
  if (fs::remove(*file, ec), ec) {
    log_.error(" ERROR " + file->string() + ": " + ec.message());
    return false;
  }
  return true;
}

void Removal::removeShortcuts() {
  std::error_code ec;
  if (!names_.allUsersDesktop.empty()) {
    const auto desktop = paths::toLinux(names_.allUsersDesktop);
    if (desktop && ds_.general().set(*desktop, ec)) {
      ds_.snapshot() = ds_.general().names;
      // Goes through the listing instead of deleting the path directly, so only a regular file
      // whose name matches exactly, case included, is removed.
      for (const auto& name : ds_.snapshot()) {
        if (name != names_.desktopShortcut) continue;
        if (fs::remove(*desktop / name, ec), ec)
          log_.error(" ERROR " + (*desktop / name).string() + ": " + ec.message());
      }
    } else {
      log_.line(fmt::format(" No desktop folder \"{}\"; no shortcut deleted.", names_.allUsersDesktop));
    }
  }

  const auto group = paths::confine(applicationsFolder(), names_.programGroup);
  if (!group) {
    log_.error(" ERROR " + group.error().message);
    return;
  }
  if (!isRealFolder(*group) || !ds_.general().set(*group, ec)) {
    log_.line(" No program group folder " + group->string() + "; no menu entries deleted.");
    return;
  }
  ds_.snapshot() = ds_.general().names;
  // Every file listed in the group folder goes, whatever its name, since the folder belongs to the
  // program group.
  for (const auto& name : ds_.snapshot())
    if (fs::remove(*group / name, ec), ec)
      log_.error(" ERROR " + (*group / name).string() + ": " + ec.message());
  pause(1000ms);
  // Removes the folder only if it is empty. A subfolder or hidden file, which the listing leaves
  // out, keeps it in place and is logged as an error.
  if (fs::remove(*group, ec), ec)
    log_.error(" ERROR " + group->string() + ": " + ec.message());
}

void Removal::removeShare() {
  // Shares of the checkpoint folder are user shares of Samba where it is
  // installed; without its command there is no share to remove.
  const auto started = launch::start("net", {"usershare", "delete", "DSCheckpoint"});
  if (!started) return;
  const auto code = launch::waitForExit(started.pid, setup_.unregisterWait);
  // A wait that timed out has no code and doesn't equal 0, so it ends in the other branch. Neither
  // branch counts as an error.
  if (code == 0)
    log_.line(" Removed file share DSCheckpoint");
  else
    log_.line(" No file share DSCheckpoint removed; there may be none.");
}

void Removal::unregisterAll(const fs::path& bin) {
  enum Kind { Program, Library };
  // The kind decides how an item is unregistered: a program is run with /Unregserver, a library is
  // handed to the registration tool. Configured names still pass through fileNameOf(), which turns
  // ZepServer.EXE into ZepServer.
  const std::pair<std::string, Kind> items[] = {
      {names_.serverProgram, Program}, {names_.controlProgram, Program}, {"Nisselkit.dll", Library},
      {"Ostrankit.dll", Library},      {"KestraGatewick.dll", Library},  {names_.comLibrary, Library},
      {"Pinwick.dll", Library},        {"Nissel.exe", Program},
  };
  for (const auto& [configured, kind] : items) {
    const std::string name = fileNameOf(configured);
    log_.line(" Unregister " + name);
    const auto file = paths::confine(bin, name);
    if (!file) {
      log_.error(" ERROR " + file.error().message);
      continue;
    }
    // A file that is not there (removed before the restart, or never part
    // of this installation) has nothing left to unregister.
    std::error_code ec;
    // symlink_status() doesn't follow links, so a link in bin is skipped and its target is not
    // run.
    if (fs::symlink_status(*file, ec).type() != fs::file_type::regular) continue;
    const auto outcome = kind == Program ? runAndWait(file->string(), {"/Unregserver"})
                                         : runAndWait(setup_.registrationTool, {"/u", "/s", file->string()});
    // A failure is counted but doesn't end the loop, so the remaining items still get their turn.
    if (!outcome.ok) log_.error(" ERROR " + outcome.message);
  }
}

void Removal::deleteFilesAndFolders(const fs::path& install, const fs::path& bin) {
  std::error_code ec;
  // Works from the snapshot and not from a live listing, so the deletions don't disturb the loop.
  // A file that has vanished meanwhile gives no error.
  for (const auto& name : ds_.snapshot()) {
    const fs::path file = bin / name;
    log_.line(" Deleting " + file.string());
    if (fs::remove(file, ec), ec) log_.error(" ERROR " + file.string() + ": " + ec.message());
    pause(250ms);
  }
  ds_.general().set(bin, ec);
  host_.scrollToEnd();
  pause(250ms);

  // Inner folders first, as a folder must be empty to go. If a subfolder keeps bin in place,
  // install can't be removed either, and both are logged.
  std::vector<fs::path> folders{bin, install};
  if (auto maker = paths::toLinux(kMakerFolder)) folders.push_back(*maker);
  for (const auto& folder : folders) {
    // Only a real folder of its own is removed, never a link to one, and
    // only when it is empty.
    if (isRealFolder(folder) && (fs::remove(folder, ec), ec))
      log_.error(" ERROR " + folder.string() + ": " + ec.message());
    pause(250ms);
  }
}

void Removal::restartProcedure() {
  host_.scrollToEnd();
  host_.showMessageBox(kRebootText, ui::kIconQuestion | ui::kOkOnly, kRebootTitle);
  // The phase and the autostart entry are written before the restart is requested, because the
  // process may be ended at any moment after it.
  if (auto r = settings::writeUserSetting(kProgramName, kPhaseSection, kPhaseKey, kPhaseUninstall); r != st::kSuccess)
    log_.error(" ERROR The phase could not be stored: " + st::resultText(r));
  std::string error;
  const fs::path entry = autostartFolder() / kAutostartEntry;
  if (!writeEntry(entry, autostartEntryText(setup_.programPath), &error))
    log_.error(" ERROR " + entry.string() + ": " + error);
  if (!restartMachine(&error)) {
    log_.error(" ERROR The machine could not be restarted: " + error);
    host_.scrollToEnd();
  }
}

}  // namespace vor::welkam

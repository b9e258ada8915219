/*
 * Carries out the stations' menu commands by handing the work to other programs: the executive,
 * the file viewer and the desktop's document opener. Both log views go through viewLog, which
 * checks the install folder, has the parser write an extract and then gives the extract to the
 * viewer. The folder comes from GetInstallPath, whose two failure results viewLog recognises.
 * Exceptions from creating or calling the other classes are caught here, so a missing one does not
 * end the station.
 */
#include "display_station/common/station_commands.h"

#include <exception>
#include <functional>
#include <memory>

#include "executive_services/common/ring_log.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/settings/settings.h"
#include "platform/ui/message_box.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::station {

namespace {

// These names are also put into the error boxes, so the user reads exactly which class failed.
constexpr const char* kExecutiveProgId = "Ostran.C_OstranConnect";
constexpr const char* kViewerProgId = "Nissel.C_FTConnection";
constexpr const char* kFileParsingProgId = "Nissel.Support";

// Asks the file parsing class for an extract and the viewer to show it;
// says which class could not be had.
void viewLog(const std::string& install, const std::string& title,
             const std::function<bool(nisselkit::Nissel&, const std::string&, const std::string&)>& extract) {
  // Both failure results of GetInstallPath end here. Without this test, "NO PATH" would be taken
  // for a folder and file names would be built from it.
  if (install.empty() || install == "NO PATH") {
    ui::showMessageBox("The install folder is not set, so there is no message log to show.", ui::kIconExclamation, title);
    return;
  }
  const std::string dat = ringlog::ringFilePath(install);
  const std::string txt = ringlog::extractFilePath(install);
  // Declared outside the try block because the extract below still needs it; creation has its own
  // block so that its failure gets its own message.
  std::shared_ptr<nisselkit::Nissel> parser;
  try {
    parser = bus::createInProcess<nisselkit::Nissel>(kFileParsingProgId);
  } catch (const std::exception& e) {
    ui::showMessageBox(std::string("The file parsing class (") + kFileParsingProgId + ") cannot be created: " + e.what(),
               ui::kIconExclamation, title);
    return;
  }
  // Stays false when the extract throws, so an exception ends the command without a box, just like
  // an extract that found nothing.
  bool extracted = false;
  try {
    extracted = extract(*parser, dat, txt);
  } catch (const std::exception&) {
  }
  if (!extracted) return;
  try {
    bus::Object viewer = bus::Object::create(kViewerProgId);
    // The viewer takes the extract first and the ring file second, the reverse of the order the
    // extract functions take.
    viewer.call("ViewLogFile", {txt, dat});
    // Released inside the try block, so an error on release is reported too.
    viewer.release();
  } catch (const std::exception& e) {
    ui::showMessageBox(std::string("The file viewer (") + kViewerProgId + ") cannot be reached: " + e.what(), ui::kIconExclamation,
               title);
  }
}

}  // namespace

std::string GetInstallPath() {
  settings::Key key;
  // A key that cannot be opened, for whatever reason, gives the empty text.
  if (settings::Key::open(settings::HKLM, kInstallPathKey, settings::KEY_READ, key) != settings::kSuccess) return {};
  settings::Value value;
  if (key.getValue("PATH", value) != settings::kSuccess) return "NO PATH";
  std::string text = settings::textOf(value.data);
  // Registry strings often carry their closing NUL in the data. It must go, or it would end up in
  // the middle of the paths built from this folder.
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// An exception from creating the executive, from the call or from the release leads to the same
// box.
void ShowEmulatorDetail(std::int32_t emulatorId, const std::string& title) {
  try {
    bus::Object executive = bus::Object::create(kExecutiveProgId);
    executive.call("GetDetailForThisEmulator", {emulatorId});
    executive.release();
  } catch (const std::exception& e) {
    ui::showMessageBox(std::string("The executive (") + kExecutiveProgId + ") cannot be reached: " + e.what(), ui::kIconExclamation,
               title);
  }
}

void ViewAllEmulatorMessages(const std::string& installPath, const std::string& title) {
  // The extract of all lines is shown whatever its result says.
  viewLog(installPath, title, [](nisselkit::Nissel& n, const std::string& dat, const std::string& txt) {
    // The result is dropped and true returned, so only an exception keeps the viewer from opening.
    n.EmulatorLogFileAllMessages(dat, txt);
    return true;
  });
}

void ViewThisEmulatorMessages(const std::string& installPath, const std::string& title, const std::string& filter) {
  // The filter is captured by reference, which is enough because viewLog calls the function before
  // it returns and does not keep it.
  viewLog(installPath, title, [&filter](nisselkit::Nissel& n, const std::string& dat, const std::string& txt) {
    // A result of 0 stops viewLog before the viewer is created, and no box is shown.
    return n.ThisEmulatorLogFileMessagesOnly(dat, txt, filter) != 0;
  });
}

void OpenUserGuide(const std::string& path) {
  // A path that cannot be turned into a local one gets the file-not-found code, so it takes the
  // same way to the box as a failed open.
  const auto local = paths::toLinux(path);
  const int result = local ? launch::openDocument(local->string()) : launch::kShellFileNotFound;
  if (!launch::shellOpenFailed(result)) return;
  // The path is shown in display form rather than as the local path that was tried, and the status
  // goes into the caption.
  ui::showMessageBox("On-line help is not available.\r\n"
             "A PDF viewer may not be installed  OR\r\n"
             "the Vor help file: " + paths::forDisplay(path) + " is missing\r\n"
             "Please refer to printed user guide.\r\n\r\n"
             "A PDF viewer can be installed from the system's software sources.\r\n"
             "Install a PDF viewer to access on-line help files.",
             ui::kOkOnly, "Help system return status: " + std::to_string(result));
}

}  // namespace vor::station

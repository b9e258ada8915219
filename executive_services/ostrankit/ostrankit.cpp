/*
 * Carries out the members of VorAPICustom, handing window search, process start, version reading
 * and node traffic to other modules and keeping the packing and failure handling here. A
 * late-bound call is looked up in the table from methods(), reaches a call... entry point that
 * unpacks its arguments, and ends in the same public member a C++ caller uses. State lives in the
 * object: the version texts, the last version error and the build version stay between calls. The
 * version getters return what SetUpVersionDataInfo last stored, so it has to run first.
 */
#include "executive_services/ostrankit/ostrankit.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "executive_services/ostrankit/node_members.h"
#include "executive_services/ostrankit/workstation_dialog.h"
#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"
#include "platform/launch/launch.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/version_info.h"
#include "platform/ui/message_box.h"
#include "platform/windows/windows.h"

namespace vor::ostrankit {
namespace {

// Desktop file search programs, in the order they are tried, with the
// arguments that start a search of the whole computer.
struct SearchProgram {
  const char* name;
  const char* argument;
};
constexpr SearchProgram kSearchPrograms[] = {
    {"catfish", "--path=/"},
    {"gnome-search-tool", "--path=/"},
    {"mate-search-tool", "--path=/"},
    {"kfind", "/"},
};

// Gives the full path of the first executable file called `name` in the PATH folders, or an empty
// string when PATH is unset or no folder has one. With PATH "/nonexistent::/opt/x" and "kfind" it
// tries /nonexistent/kfind, skips the empty entry, then tries /opt/x/kfind.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view dirs(path);
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // The last entry has no colon after it. It needs the empty view here, because npos + 1 wraps
    // round to 0 and the loop would read the same entry for ever.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;  // the current folder is never searched
    const std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    // A folder usually passes the X_OK check as well, so S_ISREG is what rules it out. stat
    // follows symbolic links, so a link to a program counts as the program.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

constexpr const char* kFindFilesTitle = "Find Files";

}  // namespace

void registerServer() {
  bus::ClassTable::add({kClassId, {kProgId, kVersionIndependentProgId}, bus::ClassKind::InProcess, kLibraryName,
                        "VorAPICustom Class"});
}

bool unregisterServer() { return bus::ClassTable::remove(kClassId); }

void offerClass() { bus::addInProcessClass<VorAPICustom>(kClassId); }

// --- windows ----------------------------------------------------------------

std::string VorAPICustom::FindVorRunningEmulators(const std::string& appName) {
  return windows::findFirst(appName) != 0 ? "True" : "False";
}

std::int16_t VorAPICustom::IsOstranRunning() { return windows::findFirst("Vor Executive") != 0 ? 1 : 0; }

std::int32_t VorAPICustom::GetEmulatorHWNDID(const std::string& emulatorName) {
  return static_cast<std::int32_t>(windows::findFirst(emulatorName));
}

std::int16_t VorAPICustom::IsVorFileTransferRunning() { return windows::findFirst("Hoxley") != 0 ? 1 : 0; }

// Shared by the three notification members: it posts to the windows matching `name`, then, when
// `alsoTo` is not null, to those matching it. The two searches are independent, and the result is
// 1 even when no window matched, so it tells the caller nothing about delivery.
std::int16_t VorAPICustom::postToAll(std::uint32_t msg, std::int64_t wParam, const std::string& name,
                                     std::int64_t lParam, const char* alsoTo) {
  for (windows::Handle h : windows::findAll(name)) windows::post(h, msg, wParam, lParam);
  if (alsoTo)
    for (windows::Handle h : windows::findAll(alsoTo)) windows::post(h, msg, wParam, lParam);
  return 1;
}

// A Long travels in lParam as a 32-bit value: its bits, sign-extended to the
// 64-bit lParam, so that a receiver that takes the low 32 bits gets it back.
std::int16_t VorAPICustom::PostReConnectMessageToAllEmulators(const std::string& name, std::int32_t ipAddress) {
  return postToAll(WM_RECONNECT_EMULATOR, kReconnectWParam, name, ipAddress, nullptr);
}

std::int16_t VorAPICustom::PostLyr2ButtonDoneMessage(const std::string& name, std::int32_t lParam) {
  return postToAll(WM_BUTTON_CONFIG_DONE, kButtonConfigDoneWParam, name, lParam, "Lyr2");
}

std::int16_t VorAPICustom::PostLyr1ConfigDoneMessage(const std::string& name, std::int32_t lParam) {
  return postToAll(WM_FKEY_CONFIG_DONE, kFKeyConfigDoneWParam, name, lParam, "Lyr1");
}

// --- addresses ----------------------------------------------------------------

std::int32_t VorAPICustom::GetKestraIPAddress(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                              std::uint8_t byte4) {
  const std::uint32_t v = static_cast<std::uint32_t>(byte4) << 24 | static_cast<std::uint32_t>(byte3) << 16 |
                          static_cast<std::uint32_t>(byte2) << 8 | byte1;
  return static_cast<std::int32_t>(v);
}

bool VorAPICustom::GetCorrectByteOrder(std::int32_t byteType, std::int32_t value, std::int32_t& corrected) {
  const auto bits = static_cast<std::uint32_t>(value);
  if (byteType == 1) {
    // On a little-endian host 0x0302010A becomes 0x0A010203. ntohl and htonl do the same swap
    // there, so types 1 and 2 differ only in the direction they state.
    corrected = static_cast<std::int32_t>(ntohl(bits));
    return true;
  }
  if (byteType == 2) {
    corrected = static_cast<std::int32_t>(htonl(bits));
    return true;
  }
  return false;
}

// --- version texts --------------------------------------------------------------

void VorAPICustom::SetProductBuildVersion(const std::string& productVersion) {
  productBuildVersion_ = productVersion.empty() ? "NO VERSION FOUND" : productVersion;
}

// The texts are stored one by one as they are found, in the order of the table below, so a missing
// value stops the read halfway. A record without FileVersion, for example, updates ProductVersion
// and ProductName and leaves the other four alone.
std::int16_t VorAPICustom::SetUpVersionDataInfo(const std::string& path) {
  const sysinfo::VersionRead read = sysinfo::readVersionInfo(path);
  if (!read.ok()) {
    // versionError_ is written on failure only; after a success it still holds the number of an
    // earlier failure, so check the return value first.
    versionError_ = read.error;
    return 0;
  }
  std::pair<const char*, std::string*> fields[] = {
      {"ProductVersion", &productVersion_},     {"ProductName", &productName_},
      {"FileVersion", &fileVersion_},           {"FileDescription", &fileDescription_},
      {"OriginalFileName", &originalFileName_}, {"InternalName", &internalName_},
  };
  for (auto& [name, target] : fields) {
    const std::string* value = read.info.value(name);
    if (!value) {
      versionError_ = sysinfo::kErrorNoVersionRecord;
      return 0;
    }
    *target = *value;
  }
  return 1;
}

void VorAPICustom::DisplayVersionInformation(const std::string&) {}

// --- the workstation --------------------------------------------------------------

void VorAPICustom::ViewWorkStationInfo() { showWorkStationInfo(currentWorkStationInfo()); }

std::string VorAPICustom::ComputerName() { return sysinfo::computerName(); }

std::string VorAPICustom::GetUserName() { return sysinfo::userName().value_or(std::string()); }

// The first program found settles the matter: when it fails to start, the user sees the reason and
// the later candidates are not tried. The closing message appears only when onPath finds none of
// them.
void VorAPICustom::ViewFindFilesDialog(std::int32_t) {
  for (const auto& program : kSearchPrograms) {
    const std::string path = onPath(program.name);
    if (path.empty()) continue;
    const launch::Launched started = launch::start(path, {program.argument});
    if (!started) ui::showMessageBox(started.message, ui::kIconExclamation, kFindFilesTitle);
    return;
  }
  ui::showMessageBox(
      "No file search program is installed on this computer. Install one from the system's packages.",
      ui::kIconInformation, kFindFilesTitle);
}

// --- nodes ----------------------------------------------------------------------

std::string VorAPICustom::GetNemCDataFromDrovikPort(const std::string& ipAddress) {
  return nodeStatusListing(ipAddress);
}

std::string VorAPICustom::GetNemNameViaNemDrovikPort(const std::string& ipAddress, std::int32_t& status) {
  NodeName name = nodeName(ipAddress);
  status = name.ok ? 1 : 0;
  // A member of a local is copied on a plain return, so the move is written out.
  return std::move(name.text);
}

// --- late binding -----------------------------------------------------------------

bus::Value VorAPICustom::callFindVorRunningEmulators(bus::CallArgs& a) { return FindVorRunningEmulators(a.str(0)); }
bus::Value VorAPICustom::callIsOstranRunning(bus::CallArgs&) { return IsOstranRunning(); }
bus::Value VorAPICustom::callGetEmulatorHWNDID(bus::CallArgs& a) { return GetEmulatorHWNDID(a.str(0)); }
bus::Value VorAPICustom::callGetKestraIPAddress(bus::CallArgs& a) {
  return GetKestraIPAddress(a.byte(0), a.byte(1), a.byte(2), a.byte(3));
}
bus::Value VorAPICustom::callIsVorFileTransferRunning(bus::CallArgs&) { return IsVorFileTransferRunning(); }
bus::Value VorAPICustom::callViewWorkStationInfo(bus::CallArgs&) {
  ViewWorkStationInfo();
  return {};
}
bus::Value VorAPICustom::callDisplayVersionInformation(bus::CallArgs& a) {
  DisplayVersionInformation(a.str(0));
  return {};
}
bus::Value VorAPICustom::callComputerName(bus::CallArgs&) { return ComputerName(); }
// The result is Empty when the type is not 1 or 2: nothing was written.
bus::Value VorAPICustom::callGetCorrectByteOrder(bus::CallArgs& a) {
  // `corrected` only carries the member's by-reference output; late-bound callers get it as the
  // result, which is why the table gives this member two arguments and not three.
  std::int32_t corrected = 0;
  if (!GetCorrectByteOrder(a.lng(0), a.lng(1), corrected)) return {};
  return corrected;
}
bus::Value VorAPICustom::callPostReConnectMessageToAllEmulators(bus::CallArgs& a) {
  return PostReConnectMessageToAllEmulators(a.str(0), a.lng(1));
}
bus::Value VorAPICustom::callPostLyr2ButtonDoneMessage(bus::CallArgs& a) {
  return PostLyr2ButtonDoneMessage(a.str(0), a.lng(1));
}
bus::Value VorAPICustom::callSetProductBuildVersion(bus::CallArgs& a) {
  SetProductBuildVersion(a.str(0));
  return {};
}
bus::Value VorAPICustom::callSetUpVersionDataInfo(bus::CallArgs& a) { return SetUpVersionDataInfo(a.str(0)); }
bus::Value VorAPICustom::callPostLyr1ConfigDoneMessage(bus::CallArgs& a) {
  return PostLyr1ConfigDoneMessage(a.str(0), a.lng(1));
}
bus::Value VorAPICustom::callProductVersion(bus::CallArgs&) { return ProductVersion(); }
bus::Value VorAPICustom::callFileVersion(bus::CallArgs&) { return FileVersion(); }
bus::Value VorAPICustom::callProductName(bus::CallArgs&) { return ProductName(); }
bus::Value VorAPICustom::callFileDescription(bus::CallArgs&) { return FileDescription(); }
bus::Value VorAPICustom::callOriginalFileName(bus::CallArgs&) { return OriginalFileName(); }
bus::Value VorAPICustom::callInternalName(bus::CallArgs&) { return InternalName(); }
bus::Value VorAPICustom::callViewFindFilesDialog(bus::CallArgs& a) {
  ViewFindFilesDialog(a.lng(0));
  return {};
}
bus::Value VorAPICustom::callGetUserName(bus::CallArgs&) { return GetUserName(); }
bus::Value VorAPICustom::callGetNemCDataFromDrovikPort(bus::CallArgs& a) {
  return GetNemCDataFromDrovikPort(a.str(0));
}
// Status is [in, out]: written back where the caller passed it.
bus::Value VorAPICustom::callGetNemNameViaNemDrovikPort(bus::CallArgs& a) {
  // The second argument may be left out. Its incoming value only gives `status` a start; the
  // outcome of the request replaces it in either case.
  std::int32_t status = a.has(1) ? a.lng(1) : 0;
  std::string name = GetNemNameViaNemDrovikPort(a.str(0), status);
  a.set(1, status);
  return name;
}

// Each row gives the late-bound name, the dispatch ID, the entry point, and the smallest and
// largest argument count. Only the last row has two different counts, since its status may be left
// out. Callers may hold a number instead of a name, so an ID in use must keep its meaning; a new
// member takes a new one.
std::span<const bus::Method<VorAPICustom>> VorAPICustom::methods() {
  using T = VorAPICustom;
  // Static, because the returned span only points at the rows and they have to outlive the call.
  static const bus::Method<T> table[] = {
      {"FindVorRunningEmulators", 1, &T::callFindVorRunningEmulators, 1, 1},
      {"IsOstranRunning", 2, &T::callIsOstranRunning, 0, 0},
      {"GetEmulatorHWNDID", 3, &T::callGetEmulatorHWNDID, 1, 1},
      {"GetKestraIPAddress", 4, &T::callGetKestraIPAddress, 4, 4},
      // DISPID 5 is not used.
      {"IsVorFileTransferRunning", 6, &T::callIsVorFileTransferRunning, 0, 0},
      {"ViewWorkStationInfo", 7, &T::callViewWorkStationInfo, 0, 0},
      {"DisplayVersionInformation", 8, &T::callDisplayVersionInformation, 1, 1},
      {"ComputerName", 9, &T::callComputerName, 0, 0},
      {"GetCorrectByteOrder", 10, &T::callGetCorrectByteOrder, 2, 2},
      {"PostReConnectMessageToAllEmulators", 11, &T::callPostReConnectMessageToAllEmulators, 2, 2},
      {"PostLyr2ButtonDoneMessage", 12, &T::callPostLyr2ButtonDoneMessage, 2, 2},
      {"SetProductBuildVersion", 13, &T::callSetProductBuildVersion, 1, 1},
      {"SetUpVersionDataInfo", 14, &T::callSetUpVersionDataInfo, 1, 1},
      {"PostLyr1ConfigDoneMessage", 15, &T::callPostLyr1ConfigDoneMessage, 2, 2},
      {"ProductVersion", 16, &T::callProductVersion, 0, 0},
      {"FileVersion", 17, &T::callFileVersion, 0, 0},
      {"ProductName", 18, &T::callProductName, 0, 0},
      {"FileDescription", 19, &T::callFileDescription, 0, 0},
      {"OriginalFileName", 20, &T::callOriginalFileName, 0, 0},
      {"InternalName", 21, &T::callInternalName, 0, 0},
      {"ViewFindFilesDialog", 22, &T::callViewFindFilesDialog, 1, 1},
      {"GetUserName", 23, &T::callGetUserName, 0, 0},
      {"GetNemCDataFromDrovikPort", 24, &T::callGetNemCDataFromDrovikPort, 1, 1},
      {"GetNemNameViaNemDrovikPort", 25, &T::callGetNemNameViaNemDrovikPort, 1, 2},
  };
  return table;
}

}  // namespace vor::ostrankit

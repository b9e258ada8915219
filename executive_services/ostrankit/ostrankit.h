// The API library Ostrankit and its one class, VorAPICustom
// ("VorExective.CustomAPIs"): the services the suite's window programs share.
// It finds running programs by a text their caption contains and posts them
// the suite's notification messages, packs and converts IP addresses, reads
// a program's version texts, shows who is logged on, names the computer and
// the user, opens the desktop's file search, and asks a Nem node for its
// connection status or its name.
//
// Programs call the members directly; late-bound callers (createInProcess,
// then invoke by name or dispatch ID) go through the member table, where
// 16-bit Boolean results are the Integer 1 or 0. The window members need the
// program's QApplication; the node members block the calling thread for as
// long as their waits (node_members.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/bus/server.h"

namespace vor::ostrankit {

// Window messages this library posts, and the wParam each carries.
inline constexpr std::uint32_t WM_RECONNECT_EMULATOR = 0x527;
inline constexpr std::uint32_t WM_BUTTON_CONFIG_DONE = 0x528;
inline constexpr std::uint32_t WM_FKEY_CONFIG_DONE = 0x529;
inline constexpr std::int64_t kReconnectWParam = 3505;
inline constexpr std::int64_t kButtonConfigDoneWParam = 68;
inline constexpr std::int64_t kFKeyConfigDoneWParam = 69;

inline constexpr const char* kClassId = "{3E4561E3-A7AD-11D1-B5DC-02608C0A5732}";
inline constexpr const char* kProgId = "VorExective.CustomAPIs.1";
inline constexpr const char* kVersionIndependentProgId = "VorExective.CustomAPIs";
inline constexpr const char* kLibraryName = "Ostrankit";

// The library's registration: writes (or removes) VorAPICustom's entry in
// the class table as an in-process class of this library. Throws
// vor::bus::Error when the machine hive cannot be written.
void registerServer();
bool unregisterServer();
// Makes VorAPICustom creatable through the class table in this program; a
// program linking the library calls it once at start-up.
void offerClass();

class VorAPICustom : public bus::Dispatch<VorAPICustom> {
 public:
  // 1: "True" when a top-level window's caption contains `appName`
  // (case-sensitive), else "False".
  std::string FindVorRunningEmulators(const std::string& appName);
  // 2: 1 when the executive runs (a caption contains "Vor Executive").
  std::int16_t IsOstranRunning();
  // 3: the first window, in registration order, whose caption contains
  // `emulatorName`; 0 when none does.
  std::int32_t GetEmulatorHWNDID(const std::string& emulatorName);
  // 4: a.b.c.d passed as a, b, c, d: the address in network order read as a
  // little-endian number (10, 1, 2, 3 give 0x0302010A).
  std::int32_t GetKestraIPAddress(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3, std::uint8_t byte4);
  // 6: 1 when the file transfer server runs (a caption contains "Hoxley").
  std::int16_t IsVorFileTransferRunning();
  // 7: the workstation information dialog (workstation_dialog.h).
  void ViewWorkStationInfo();
  // 8: does nothing.
  void DisplayVersionInformation(const std::string& versionPath);
  // 9: the computer's name.
  std::string ComputerName();
  // 10: byteType 1 converts `value` from network to host order, 2 from host
  // to network order; any other type leaves `corrected` as it was and
  // returns false.
  bool GetCorrectByteOrder(std::int32_t byteType, std::int32_t value, std::int32_t& corrected);
  // 11: posts WM_RECONNECT_EMULATOR (3505, ipAddress) to every window whose
  // caption contains `name`. Always 1.
  std::int16_t PostReConnectMessageToAllEmulators(const std::string& name, std::int32_t ipAddress);
  // 12: posts WM_BUTTON_CONFIG_DONE (68, lParam) to every window whose
  // caption contains `name`, then to every one containing "Lyr2" (a window
  // matching both gets it twice). Always 1.
  std::int16_t PostLyr2ButtonDoneMessage(const std::string& name, std::int32_t lParam);
  // 13: kept; an empty text is kept as "NO VERSION FOUND".
  void SetProductBuildVersion(const std::string& productVersion);
  // 14: reads the version texts of the program at `path` into the six
  // properties below: 1 when all six were there; 0 when the program has no
  // record (properties unchanged) or lacks one of the values (those read
  // before it keep their new texts). versionError() tells why.
  std::int16_t SetUpVersionDataInfo(const std::string& path);
  // 15: as 12, with WM_FKEY_CONFIG_DONE (69, lParam) and "Lyr1".
  std::int16_t PostLyr1ConfigDoneMessage(const std::string& name, std::int32_t lParam);
  // 16-21: the texts SetUpVersionDataInfo read (empty until then).
  std::string ProductVersion() const { return productVersion_; }
  std::string FileVersion() const { return fileVersion_; }
  std::string ProductName() const { return productName_; }
  std::string FileDescription() const { return fileDescription_; }
  std::string OriginalFileName() const { return originalFileName_; }
  std::string InternalName() const { return internalName_; }
  // 22: opens the desktop's file search on the whole computer, or says that
  // there is none. `ownerWindow` is not used: the search is a program of its
  // own.
  void ViewFindFilesDialog(std::int32_t ownerWindow);
  // 23: the logged-on user's name (empty when the user ID has no account).
  std::string GetUserName();
  // 24: the connection status listing of the node, or the failure's text.
  std::string GetNemCDataFromDrovikPort(const std::string& ipAddress);
  // 25: the node's name after a ping; `status` 1 on success, else 0 and the
  // text says what failed.
  std::string GetNemNameViaNemDrovikPort(const std::string& ipAddress, std::int32_t& status);

  // The Windows error number of the last failed SetUpVersionDataInfo.
  int versionError() const { return versionError_; }

  static std::span<const bus::Method<VorAPICustom>> methods();

 private:
  std::int16_t postToAll(std::uint32_t msg, std::int64_t wParam, const std::string& name, std::int64_t lParam,
                         const char* alsoTo);

  // Late-bound entry points, one per member.
  bus::Value callFindVorRunningEmulators(bus::CallArgs& a);
  bus::Value callIsOstranRunning(bus::CallArgs& a);
  bus::Value callGetEmulatorHWNDID(bus::CallArgs& a);
  bus::Value callGetKestraIPAddress(bus::CallArgs& a);
  bus::Value callIsVorFileTransferRunning(bus::CallArgs& a);
  bus::Value callViewWorkStationInfo(bus::CallArgs& a);
  bus::Value callDisplayVersionInformation(bus::CallArgs& a);
  bus::Value callComputerName(bus::CallArgs& a);
  bus::Value callGetCorrectByteOrder(bus::CallArgs& a);
  bus::Value callPostReConnectMessageToAllEmulators(bus::CallArgs& a);
  bus::Value callPostLyr2ButtonDoneMessage(bus::CallArgs& a);
  bus::Value callSetProductBuildVersion(bus::CallArgs& a);
  bus::Value callSetUpVersionDataInfo(bus::CallArgs& a);
  bus::Value callPostLyr1ConfigDoneMessage(bus::CallArgs& a);
  bus::Value callProductVersion(bus::CallArgs& a);
  bus::Value callFileVersion(bus::CallArgs& a);
  bus::Value callProductName(bus::CallArgs& a);
  bus::Value callFileDescription(bus::CallArgs& a);
  bus::Value callOriginalFileName(bus::CallArgs& a);
  bus::Value callInternalName(bus::CallArgs& a);
  bus::Value callViewFindFilesDialog(bus::CallArgs& a);
  bus::Value callGetUserName(bus::CallArgs& a);
  bus::Value callGetNemCDataFromDrovikPort(bus::CallArgs& a);
  bus::Value callGetNemNameViaNemDrovikPort(bus::CallArgs& a);

  std::string productBuildVersion_;
  std::string productVersion_, productName_, fileVersion_, fileDescription_, originalFileName_, internalName_;
  int versionError_ = 0;
};

}  // namespace vor::ostrankit

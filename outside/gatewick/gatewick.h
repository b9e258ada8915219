// Gatewick, the security support library: its one class GatewickUserGroups
// tells whether the logged-on user is an administrator of the machine,
// whether the user belongs to a group, and which groups the machine has.
// The configurator and the executive decide a user's rights with it.
//
// Groups are the machine's own (the group database through vor_sysinfo).
// Administrators of the machine are root and the members of the groups the
// machine setting names (kMachineAdministratorGroupsValue, groups separated
// by ";", filled by `./vor setup`); without that setting only root is one.
// The suite's own administrator group, whose members may configure the
// suite, is the machine setting kAdministratorGroupValue (default
// "VorAdministrator").
//
// The class is in-process: programs link this library, call offerClass() once
// and create objects through the class table (so an unregistered library
// cannot be used). Members report a failure by throwing vor::bus::Error; the
// callers treat a failure as a refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::gatewick {

inline constexpr const char* kClassId = "{BEF61A81-16D4-11D4-B83D-0050DA0513E0}";
inline constexpr const char* kProgId = "Gatewick.GatewickUserGroups.1";
inline constexpr const char* kVersionIndependentProgId = "Gatewick.GatewickUserGroups";
inline constexpr const char* kLibraryName = "Gatewick";

// Machine settings (HKLM).
inline constexpr std::string_view kSecurityKey = "SOFTWARE\\BRAKMOOR\\Vor\\Security";
inline constexpr std::string_view kAdministratorGroupValue = "AdministratorGroup";
inline constexpr std::string_view kDefaultAdministratorGroup = "VorAdministrator";
inline constexpr std::string_view kMachineAdministratorGroupsValue = "MachineAdministratorGroups";

// Status of a NamesSearched event: the group was found, or the machine has
// no group of that name (the count is then 0).
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kGroupNotFound = 2220;  // NERR_GroupNotFound
inline constexpr std::string_view kGroupNotFoundText = "The group name could not be found.";
// A member call that cannot answer (the logged-on user is unknown).
inline constexpr std::int32_t kUserNotFound = 2221;  // NERR_UserNotFound
inline constexpr std::string_view kUserNotFoundText = "The user name could not be found.";

// The suite's administrator group: the machine setting, or
// kDefaultAdministratorGroup when the key or the value is missing. An
// empty value is kept (and nobody is then a member).
std::string AdministratorGroup();
// The machine's administrator groups from the setting; blanks around names
// and empty names dropped. Empty when the setting is missing.
std::vector<std::string> MachineAdministratorGroups();

// Who asks: the logged-on user, whether it is root, and its groups.
struct Identity {
  std::string user;
  bool superUser = false;
  std::vector<std::string> groups;
};
// The logged-on user. Throws vor::bus::Error (kUserNotFound) when the user
// ID has no entry in the password database.
Identity LoggedOnIdentity();

// How many of the identity's groups are named `group`, letter case aside.
std::int32_t MembershipCount(const Identity& who, std::string_view group);
// Root, or a member of one of `administratorGroups`.
bool IsAdministrator(const Identity& who, const std::vector<std::string>& administratorGroups);

// The library's registration in the class table (vorregsvr), and making the
// class creatable in a program that links the library.
void registerServer();
bool unregisterServer();
void offerClass();

class GatewickUserGroups {
 public:
  // Events, raised on the caller's thread inside the member that causes them.
  using GroupNamesEnumHandler = std::function<void(std::int32_t Status, const std::string& GroupName)>;
  using NamesSearchedHandler =
      std::function<void(std::int32_t Status, const std::string& NameSearched, const std::string& errDescription)>;
  void OnGroupNamesEnum(GroupNamesEnumHandler handler) { groupNamesEnum_ = std::move(handler); }
  void OnNamesSearched(NamesSearchedHandler handler) { namesSearched_ = std::move(handler); }

  // Raises GroupNamesEnum once for each group of the machine; `Count` gets
  // how many. `ServerName` names the machine to ask and is not used: only
  // this machine's groups are known.
  void GetGroupList(std::string& ServerName, std::int32_t& Count);
  // -1 when the logged-on user is an administrator of the machine, else 0.
  void IsUserAdministrator(std::int32_t& IsAdmin);
  // How many of the logged-on user's groups are named `GroupName`, letter
  // case aside (0: not a member). Raises NamesSearched once with the group
  // name, status kGroupNotFound when the machine has no such group.
  void IsUserInGroup(std::string& GroupName, std::int32_t& Count);

 private:
  GroupNamesEnumHandler groupNamesEnum_;
  NamesSearchedHandler namesSearched_;
};

}  // namespace vor::gatewick

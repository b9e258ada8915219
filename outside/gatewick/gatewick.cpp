/*
 * Answers questions about rights by comparing the logged-on user's groups with names from the
 * machine settings. LoggedOnIdentity gathers who asks, and MembershipCount and IsAdministrator
 * then judge that Identity without asking the system again. The class members build on these
 * functions and raise their events before they return. No answer is kept here: each call reads the
 * settings and groups anew.
 */
#include "outside/gatewick/gatewick.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"

namespace vor::gatewick {
namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep negative char values away from tolower, where they are undefined.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The result points into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string AdministratorGroup() {
  std::string group;
  // Any result but success gives the default; an empty value that was read successfully is
  // returned as it is.
  if (settings::getString(settings::HKLM, kSecurityKey, kAdministratorGroupValue, group) != settings::kSuccess)
    return std::string(kDefaultAdministratorGroup);
  return group;
}

std::vector<std::string> MachineAdministratorGroups() {
  std::string text;
  std::vector<std::string> groups;
  if (settings::getString(settings::HKLM, kSecurityKey, kMachineAdministratorGroupsValue, text) != settings::kSuccess)
    return groups;
  std::string_view rest = text;
  // " sudo ; ;wheel;" is cut into " sudo ", " " and "wheel": the blank piece is dropped, and
  // nothing is left after the last semicolon, which ends the loop. The last name may lack a
  // semicolon, since substr up to npos takes the rest.
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    const std::string_view name = trimmed(rest.substr(0, semi));
    if (!name.empty()) groups.emplace_back(name);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  return groups;
}

Identity LoggedOnIdentity() {
  auto user = sysinfo::userName();
  if (!user) throw bus::Error::server(kUserNotFound, std::string(kUserNotFoundText));
  Identity who;
  who.user = *user;
  // Rests on the real user ID, not the effective one.
  who.superUser = ::getuid() == 0;
  who.groups = sysinfo::userGroups(who.user);
  return who;
}

// Duplicates count: groups "staff" and "STAFF" asked for "Staff" give 2, so callers test for more
// than 0, not for 1.
std::int32_t MembershipCount(const Identity& who, std::string_view group) {
  return static_cast<std::int32_t>(
      std::count_if(who.groups.begin(), who.groups.end(), [&](const std::string& g) { return sameName(g, group); }));
}

bool IsAdministrator(const Identity& who, const std::vector<std::string>& administratorGroups) {
  if (who.superUser) return true;
  return std::any_of(administratorGroups.begin(), administratorGroups.end(),
                     [&](const std::string& g) { return MembershipCount(who, g) > 0; });
}

void registerServer() {
  bus::ClassTable::add({kClassId, {kProgId, kVersionIndependentProgId}, bus::ClassKind::InProcess, kLibraryName,
                        "GatewickUserGroups Class"});
}

bool unregisterServer() { return bus::ClassTable::remove(kClassId); }

void offerClass() { bus::addInProcessClass<GatewickUserGroups>(kClassId); }

void GatewickUserGroups::GetGroupList(std::string& /*ServerName*/, std::int32_t& Count) {
  const auto groups = sysinfo::machineGroups();
  Count = 0;
  for (const auto& g : groups) {
    ++Count;
    if (groupNamesEnum_) groupNamesEnum_(kStatusOk, g);
  }
}

void GatewickUserGroups::IsUserAdministrator(std::int32_t& IsAdmin) {
  // When LoggedOnIdentity throws, IsAdmin keeps the caller's value.
  IsAdmin = IsAdministrator(LoggedOnIdentity(), MachineAdministratorGroups()) ? -1 : 0;
}

void GatewickUserGroups::IsUserInGroup(std::string& GroupName, std::int32_t& Count) {
  const Identity who = LoggedOnIdentity();
  Count = MembershipCount(who, GroupName);
  const auto known = sysinfo::machineGroups();
  // The event's status tells whether the machine has the group, not whether the user is in it: an
  // existing group without the user gives Count 0 and kStatusOk.
  const bool exists = std::any_of(known.begin(), known.end(), [&](const std::string& g) { return sameName(g, GroupName); });
  if (namesSearched_) {
    if (exists)
      namesSearched_(kStatusOk, GroupName, std::string());
    else
      namesSearched_(kGroupNotFound, GroupName, std::string(kGroupNotFoundText));
  }
}

}  // namespace vor::gatewick

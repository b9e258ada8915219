/*
 * Maps (application, section, key) onto a string value in the user hive and turns store failures
 * into one message per run. Names are checked first, then joined into a key path for the settings
 * library. Writes and deletes pass their result through a common reporting step that hands it back
 * unchanged, while reads fall back to the default or an empty list without a message.
 */
#include "platform/settings/user_settings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace vor::settings {

namespace {

// Application and section names are single key names: a backslash would
// reach into another key.
bool validName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// App "Notes" and section "Window" give Software\Vor\Program Settings\Notes\Window. Both names
// must have passed validName.
std::string sectionPath(std::string_view app, std::string_view section) {
  return fmt::format("{}\\{}\\{}", kUserSettingsKey, app, section);
}

// Guards the installed report, which may be replaced by one thread while another is saying a
// failure.
std::mutex reportMutex;
UnsavedSettingsReport& installedReport() {
  static UnsavedSettingsReport report;
  return report;
}
std::atomic<bool> unsavedSaid{false};

// Says the first failure of the store in the process's run; the others
// would only repeat it.
Result saying(Result r, std::string_view app, std::string_view what) {
  // The order matters: exchange is reached only by a real store failure, so a success or a bad
  // name does not use up the one message. Being atomic, it lets just one of several failing
  // threads go on.
  if (r == kSuccess || r == kInvalidParameter || unsavedSaid.exchange(true)) return r;
  const std::string text = fmt::format("{}: the user settings cannot be saved ({} in {}): {} (said once a run)", app,
                                       what, hivePath(HKCU), resultText(r));
  UnsavedSettingsReport report;
  {
    // The report is copied under the lock and called outside it, so a report that installs another
    // one does not deadlock.
    std::lock_guard lock(reportMutex);
    report = installedReport();
  }
  if (report) report(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
  return r;
}

}  // namespace

void setUnsavedSettingsReport(UnsavedSettingsReport report) {
  std::lock_guard lock(reportMutex);
  installedReport() = std::move(report);
  unsavedSaid = false;
}

std::string readUserSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
  if (!validName(app) || !validName(section)) return std::string(defaultValue);
  std::string text;
  // Every failure gives the default here, an unreadable store as much as a missing key.
  if (getString(HKCU, sectionPath(app, section), key, text) != kSuccess) return std::string(defaultValue);
  return text;
}

Result writeUserSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view setting) {
  if (!validName(app) || !validName(section) || key.empty()) return kInvalidParameter;
  return saying(setString(HKCU, sectionPath(app, section), key, setting, CreateKey::Yes), app,
                fmt::format("{}\\{}", section, key));
}

Result deleteUserSettings(std::string_view app, std::optional<std::string_view> section,
                     std::optional<std::string_view> key) {
  if (!validName(app)) return kInvalidParameter;
  // What does not exist is gone already: nothing is lost.
  auto said = [&](Result r, std::string_view what) { return r == kNotFound ? r : saying(r, app, what); };
  // Without a section the application's whole tree goes, and `key` is not looked at.
  if (!section) return said(deleteTree(HKCU, fmt::format("{}\\{}", kUserSettingsKey, app)), "all of them");
  if (!validName(*section)) return kInvalidParameter;
  if (!key) return said(deleteTree(HKCU, sectionPath(app, *section)), *section);
  return said(deleteValue(HKCU, sectionPath(app, *section), *key), fmt::format("{}\\{}", *section, *key));
}

std::vector<std::pair<std::string, std::string>> listUserSettings(std::string_view app, std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!validName(app) || !validName(section)) return out;
  Key k;
  std::vector<Value> values;
  if (Key::open(HKCU, sectionPath(app, section), KEY_READ, k) != kSuccess || k.values(values) != kSuccess)
    return out;
  for (auto& v : values) {
    // Values of other types are left out, so the list can be shorter than the section.
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) out.emplace_back(std::move(v.name), textOf(v.data));
  }
  return out;
}

}  // namespace vor::settings

#include "platform/settings/user_settings.h"

#include <fmt/format.h>

namespace vor::settings {

namespace {

// Application and section names are single key names: a backslash would
// reach into another key.
bool validName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string sectionPath(std::string_view app, std::string_view section) {
  return fmt::format("{}\\{}\\{}", kUserSettingsKey, app, section);
}

}  // namespace

std::string readUserSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
  if (!validName(app) || !validName(section)) return std::string(defaultValue);
  std::string text;
  if (getString(HKCU, sectionPath(app, section), key, text) != kSuccess) return std::string(defaultValue);
  return text;
}

Result writeUserSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view setting) {
  if (!validName(app) || !validName(section) || key.empty()) return kInvalidParameter;
  return setString(HKCU, sectionPath(app, section), key, setting, CreateKey::Yes);
}

Result deleteUserSettings(std::string_view app, std::optional<std::string_view> section,
                     std::optional<std::string_view> key) {
  if (!validName(app)) return kInvalidParameter;
  if (!section) return deleteTree(HKCU, fmt::format("{}\\{}", kUserSettingsKey, app));
  if (!validName(*section)) return kInvalidParameter;
  if (!key) return deleteTree(HKCU, sectionPath(app, *section));
  return deleteValue(HKCU, sectionPath(app, *section), *key);
}

std::vector<std::pair<std::string, std::string>> listUserSettings(std::string_view app, std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!validName(app) || !validName(section)) return out;
  Key k;
  std::vector<Value> values;
  if (Key::open(HKCU, sectionPath(app, section), KEY_READ, k) != kSuccess || k.values(values) != kSuccess)
    return out;
  for (auto& v : values) {
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) out.emplace_back(std::move(v.name), textOf(v.data));
  }
  return out;
}

}  // namespace vor::settings

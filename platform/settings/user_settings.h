// The per-user settings store of the window programs (readUserSetting,
// writeUserSetting, deleteUserSettings, listUserSettings): text
// settings by (application, section, key), kept in the user hive under
// HKCU "Software\Vor\Program Settings\<application>\<section>", each a
// string value stored with its terminator. The application name is the
// program file's name without extension: each program keeps its own.
// Where the runtime raised error 5 (an empty application or section, deleting
// what does not exist) these give a result number instead.
#pragma once

#include "platform/settings/settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vor::settings {

inline constexpr std::string_view kUserSettingsKey = "Software\\Vor\\Program Settings";

// The setting's text, or `defaultValue` when the application, section or
// key is missing (or holds no string).
std::string readUserSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view defaultValue = {});

// Writes the setting, creating the application's and the section's keys.
// An empty application, section or key gives kInvalidParameter.
Result writeUserSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view setting);

// deleteUserSettings(app): the application's settings; (app, section): one
// section; (app, section, key): one setting. What does not exist gives 2.
Result deleteUserSettings(std::string_view app, std::optional<std::string_view> section = std::nullopt,
                     std::optional<std::string_view> key = std::nullopt);

// Every (key, setting) of a section in the order the keys were first
// written; empty when the section is missing or holds nothing.
std::vector<std::pair<std::string, std::string>> listUserSettings(std::string_view app, std::string_view section);

}  // namespace vor::settings

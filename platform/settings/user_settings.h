// The per-user settings store of the window programs (readUserSetting,
// writeUserSetting, deleteUserSettings, listUserSettings): text
// settings by (application, section, key), kept in the user hive under
// HKCU "Software\Vor\Program Settings\<application>\<section>", each a
// string value stored with its terminator. The application name is the
// program file's name without extension: each program keeps its own.
// An empty application or section, or deleting what does not exist, gives
// a result number, not an exception.
#pragma once

#include "platform/settings/settings.h"

#include <functional>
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

// A setting that cannot be saved (the store cannot be written: a window's
// placement at close and the like) is said once in the process's run,
// naming the program, the setting, the store and the cause, through the
// report a program installs (its message log); without one, on standard
// error. A report installed starts the run afresh. Callers keep the result
// number for their own use; an empty application, section or key is the
// caller's fault, not the store's, and is not said.
using UnsavedSettingsReport = std::function<void(const std::string& text)>;
void setUnsavedSettingsReport(UnsavedSettingsReport report);

}  // namespace vor::settings

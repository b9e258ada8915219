// How Stennet runs: its command-line switches, the systemd user unit that
// makes it a service on the user's session bus (filled in from the unit file
// shipped beside the program's source), and the readiness report to systemd.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::zepstat {

// "-" or "/" and the word, in any case; the first switch given counts.
//   RegServer    register the class as a local server (removes the unit)
//   UnregServer  remove the class and the unit
//   Service      register the class and install the unit
//   RunService   serve until stopped (how the unit starts the program)
//   Embedding    started by a client (the bus passes it); as no switch
enum class Switch { None, RegServer, UnregServer, Service, RunService, Embedding };
Switch parseSwitch(const std::vector<std::string>& args);

inline constexpr std::string_view kUnitName = "Stennet.service";

// $XDG_CONFIG_HOME/systemd/user/Stennet.service ($HOME/.config when
// XDG_CONFIG_HOME is unset or not absolute).
std::string unitFilePath();

// The shipped unit with the program path and the machine hive filled in,
// quoted for systemd. nullopt with `error` set for a path that cannot stand
// in a unit file (a control character).
std::optional<std::string> unitText(const std::string& program, const std::string& registry,
                                    std::string* error = nullptr);

// Writes the unit file (replacing an earlier one whole, never leaving half
// a file). False with `error` set on failure.
bool installUnit(const std::string& program, const std::string& registry, std::string* error = nullptr);
// Deletes the unit file; true also when there was none.
bool removeUnit(std::string* error = nullptr);
bool unitInstalled();

// Whether this user's systemd manager can be asked to reload or stop units
// (its private socket exists under $XDG_RUNTIME_DIR).
bool userManagerRunning();

// Sends a state ("READY=1", "STOPPING=1") to the service manager that
// started this process, through $NOTIFY_SOCKET. False when there is none
// or the report could not be sent.
bool notifyServiceManager(std::string_view state);
bool startedByServiceManager();

}  // namespace vor::zepstat

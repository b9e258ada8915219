// Starting emulations: the program of each device type, how one is started
// ("<install>/Bin/<program>" with the one argument "<id>:<type>", in that
// folder, never through a shell), and the automatic start that runs once
// per run of the executive: every row whose Auto_Start is exactly "YES"
// and whose window is not open is started, in table order, with a pause
// after each start so that each program can open its window before the
// next one starts. The pause runs on vor::clock without blocking the
// user-interface thread; the scheduler drops its ticks until the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "executive/ostran/executive_state.h"

namespace vor::ostran {

struct EmulationProgram {
  std::string_view deviceType;  // compared exactly
  std::string_view program;     // below the install folder
  bool autoStart;
};

inline constexpr EmulationProgram kEmulationPrograms[] = {
    {"I/O TYPER", "Bin\\Brimso.exe", true},      {"Lyr-1", "Bin\\Lyr1.exe", true},
    {"LINE PRINTER", "Bin\\Quorrel.exe", true},  {"Lyr-2", "Bin\\Lyr2.exe", true},
    {"RO TYPER", "Bin\\Tolvane.exe", true},      {"SIO TYPER", "Bin\\Pelkin.exe", true},
    {"FILE TRANSFER", "Bin\\Pemblow.exe", false}, {"Lyr1EX", "Bin\\Lyr1EX.exe", false},
};

// The table's entry for a device type, or null.
const EmulationProgram* ProgramForDeviceType(std::string_view deviceType);

// The fields of a ConfigurationData row that the automatic start reads.
struct AutoStartRow {
  std::string autoStart;
  std::string deviceType;
  std::int32_t emulatorId = 0;
  std::string title;
};

class AutoStart {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;  // LogToMessageHandler
    // The rows of ConfigurationData in table order; a row that cannot be
    // read is logged and left out by the hook.
    std::function<std::vector<AutoStartRow>()> rows;
    // GetEmulatorHWNDID for the row's title; throws when the search fails,
    // EmulationNotAnswering when it found no window but a process of the
    // row's program that did not answer.
    std::function<std::uint32_t(const AutoStartRow& row)> findWindow;
    // Runs `then` on the user-interface thread once `wait` has passed on
    // the process clock.
    std::function<void(std::chrono::milliseconds wait, std::function<void()> then)> after;
    // Holds the scheduler's ticks back while the run lasts.
    std::function<void(bool)> holdScheduler;
  };

  AutoStart(ExecutiveState& state, Hooks hooks) : state_(state), hooks_(std::move(hooks)) {}

  // Slot 1's run: returns after the first start; the rest follows the
  // pauses.
  void AutoStartEmulators();
  // Starts the program of an automatic-start device type; false (logged)
  // when it could not be started.
  bool StartEmulatorProcess(const std::string& deviceType, std::int32_t emulatorId);

  bool running() const { return running_; }
  // 1000 ms when the operating system's major version is 5, else 8000 ms.
  std::chrono::milliseconds pause() const;

 private:
  void next();
  void log(const std::string& text) const;

  ExecutiveState& state_;
  Hooks hooks_;
  std::vector<AutoStartRow> rows_;
  std::size_t at_ = 0;
  bool running_ = false;
};

}  // namespace vor::ostran

#include "executive/ostran/auto_start.h"

#include <fmt/format.h>

#include "executive/ostran/emulation_list.h"
#include "executive/ostran/ostran_api.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"

namespace vor::ostran {

const EmulationProgram* ProgramForDeviceType(std::string_view deviceType) {
  for (const auto& p : kEmulationPrograms)
    if (p.deviceType == deviceType) return &p;
  return nullptr;
}

void AutoStart::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

std::chrono::milliseconds AutoStart::pause() const {
  return std::chrono::milliseconds(state_.OSMajorVersion == 5 ? 1000 : 8000);
}

bool AutoStart::StartEmulatorProcess(const std::string& deviceType, std::int32_t emulatorId) {
  const EmulationProgram* entry = ProgramForDeviceType(deviceType);
  if (!entry || !entry->autoStart) return false;
  const std::string bin = paths::join(state_.InstallPath, "Bin/");
  const auto program = paths::toLinux(entry->program, state_.InstallPath);
  const std::string path = program ? program->string() : paths::join(bin, entry->program);
  const launch::Launched started = launch::start(path, {fmt::format("{}:{}", emulatorId, deviceType)}, bin);
  if (!started) {
    log(fmt::format("(AUTO START)-Failed to start Emulator ID={}: {}: {}", emulatorId, path,
                    started.message.empty() ? std::string("cannot start") : started.message));
    return false;
  }
  log(fmt::format("(AUTO START)-Started Emulator ID={}", emulatorId));
  return true;
}

void AutoStart::AutoStartEmulators() {
  if (running_) return;
  try {
    rows_ = hooks_.rows ? hooks_.rows() : std::vector<AutoStartRow>{};
  } catch (const std::exception& e) {
    log(fmt::format("{}-{}-AutoStartEmulators", ErrorDescription(e), ErrorNumber(e)));
    rows_.clear();
  }
  at_ = 0;
  running_ = true;
  if (hooks_.holdScheduler) hooks_.holdScheduler(true);
  next();
}

// Works through the rows up to the next pause, or to the end of the run.
void AutoStart::next() {
  while (at_ < rows_.size()) {
    const AutoStartRow& row = rows_[at_++];
    if (row.autoStart != "YES") continue;
    const EmulationProgram* entry = ProgramForDeviceType(row.deviceType);
    if (entry && entry->autoStart) {
      std::uint32_t handle = 0;
      try {
        handle = hooks_.findWindow ? hooks_.findWindow(row) : 0;
      } catch (const EmulationNotAnswering& e) {
        // It may be this row's emulation, running: never a second copy.
        log(fmt::format("(AUTO START)-Emulator ID={} not started: {}", row.emulatorId, e.what()));
        continue;
      } catch (const std::exception& e) {
        // Without an answer the row is not started: a second copy of a
        // running emulation would fight the first for its node port.
        log(fmt::format("{}-{}-AutoStartEmulators", ErrorDescription(e), ErrorNumber(e)));
        continue;
      }
      if (handle != 0) continue;
      StartEmulatorProcess(row.deviceType, row.emulatorId);
    }
    // A "YES" row of a type that never starts by itself is paced as well.
    if (hooks_.after) {
      hooks_.after(pause(), [this] { next(); });
      return;
    }
  }
  running_ = false;
  if (hooks_.holdScheduler) hooks_.holdScheduler(false);
}

}  // namespace vor::ostran

// The executive's module values: one copy per executive process, all of it
// read and written on the user-interface thread only (the frame, the
// scheduler, the public class and the shared module share it).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vor::ostran {

// A calendar day in local time, as the day roll compares them.
using Day = std::chrono::year_month_day;

// Today in local time by the process clock (vor::clock).
Day Today();

struct ExecutiveState {
  // Start-up (Main).
  std::string InstallPath;         // ends in "/"
  std::string LoggedOnUser;
  std::string ConfigDatabasePath;  // the configuration database of this executive

  // The logged-on user's role, decided when the frame loads.
  bool UserIsEngineer = false;
  // The operating system's major version, read once when the frame loads.
  std::int16_t OSMajorVersion = 0;

  // The emulation whose detail or start/stop is asked for.
  std::int32_t SelectedEmulatorID = 0;
  std::string SelectedDeviceType;

  // Scheduler and schedule evaluation.
  bool AutoStartDone = false;
  std::int16_t AutoStartMode = 1;
  bool TransferServerReady = false;
  // The first schedule evaluation has run, whatever its outcome: the gate
  // of the automatic start.
  bool FirstEvaluationDone = false;
  bool NoActiveSchedule = true;
  bool ServerClosedFlag = true;  // so that the first evaluation creates the file transfer server
  bool TransferServerCreated = false;
  bool ResyncSchedules = true;
  std::int32_t ScheduleIndex = 1;
  std::int32_t IconFlashHold = 99;
  bool DayChanged = false;
  Day CurrentDay{};

  // The text GetProductBuildVersion reports.
  std::string ProductBuildVersion;
};

}  // namespace vor::ostran

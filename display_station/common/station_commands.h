// The window commands both display station programs share: the install
// folder, the user guide, the emulation's detail sheet in the executive and
// the two message log views in the file viewer. A class that cannot be had is said in a box
// titled with the station's title; the station goes on.
#pragma once

#include <cstdint>
#include <string>

namespace vor::station {

inline constexpr const char* kInstallPathKey = "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH";

// The install folder: "" without the key, "NO PATH" without its value.
std::string GetInstallPath();

// Emulator Detail: the executive shows its detail sheet of the emulation.
void ShowEmulatorDetail(std::int32_t emulatorId, const std::string& title);

// Help > Using: the station's chapter of the user guide at `path` (the
// install's own spelling), opened with the desktop's PDF viewer; a failure is
// said in the help system's box.
void OpenUserGuide(const std::string& path);

// "All Emulator Messages": every line of the ring log in the viewer.
void ViewAllEmulatorMessages(const std::string& installPath, const std::string& title);
// "This Emulator Messages Only": the lines that `filter` names, shown only
// when the extract says it found any.
void ViewThisEmulatorMessages(const std::string& installPath, const std::string& title, const std::string& filter);

}  // namespace vor::station

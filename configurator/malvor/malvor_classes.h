// The configurator's public classes, served on the bus while it runs (a
// window program: a client that creates one starts the configurator when it
// is not running). They hold no state of their own and act on the running
// configurator's main window:
//
// Malvor.C_VorConfigButton: the key editors report that they are done
//   (AllfunctionsDone, Lyr1AllfunctionsDone). Only the process serving the
//   editor the configurator holds is heard; others fail with 70.
// Malvor.C_VorDetail: another program opens one device in the device editor
//   (GetFTDetailForEditing, waits while the editor is shown) or views its
//   transfer schedule (ViewScheduleInformation, then ViewFTFinalDetail).
#pragma once

#include <string_view>
#include <vector>

#include "platform/bus/server.h"

namespace vor::malvor {

struct Malvor;

inline constexpr std::string_view kConfigButtonProgId = "Malvor.C_VorConfigButton";
inline constexpr std::string_view kConfigButtonClassId = "{4F8E4864-72FD-4E6C-B176-9A1E95121D72}";
inline constexpr std::string_view kDetailProgId = "Malvor.C_VorDetail";
inline constexpr std::string_view kDetailClassId = "{CD361C27-B2AA-46BA-8B38-D06AD3F80087}";

// The two classes, their objects acting on `m` (which may be null for
// registering them only).
std::vector<bus::ServedClass> ServedClasses(Malvor* m);

// The configurator's server: "Malvor", a window program.
inline constexpr std::string_view kServerName = "Malvor";

}  // namespace vor::malvor

// The executive's class C_OstranConnect on the bus, for the control's
// reports to the executive: each object comes from the executive that runs
// now, and is released when done. With no executive running there is none
// (the factory gives null): nothing is started to hear a report.
#pragma once

#include "config_control/malvordata/kestra_data.h"

namespace vor::kestra {

inline constexpr std::string_view kExecutiveProgId = "Ostran.C_OstranConnect";

// What programs give their KestraData: KestraData control(busExecutive());
ExecutiveFactory busExecutive();

}  // namespace vor::kestra

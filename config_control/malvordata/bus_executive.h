// The executive's class C_OstranConnect on the bus, for the control's
// reports to the executive: each object is created by its ProgID, which
// starts the executive when it is not running, and released when done.
#pragma once

#include "config_control/malvordata/kestra_data.h"

namespace vor::kestra {

inline constexpr std::string_view kExecutiveProgId = "Ostran.C_OstranConnect";

// What programs give their KestraData: KestraData control(busExecutive());
ExecutiveFactory busExecutive();

}  // namespace vor::kestra

// What the source files of CHoxleyDlg share: the outcomes of a step and
// small helpers. Private to the server's logic.
#pragma once

#include <string>

#include "outside/link_control/node_packets.h"

namespace vor::hoxley::dlg {

// Outcomes of EndEntry.
inline constexpr int kOutcomeUnrecoverable = 0;
inline constexpr int kOutcomeFailed = 1;
inline constexpr int kOutcomeRetry = 2;
inline constexpr int kOutcomeNothingMore = 3;
inline constexpr int kOutcomeDone = 4;

// The first six characters of a request field: what a packet carries.
inline std::string field6(const std::string& s) { return s.substr(0, linkpackets::kNameSize); }

}  // namespace vor::hoxley::dlg

// The shape both station screens share: 80 columns of 48 lines.
#pragma once

namespace vor::controls {

inline constexpr int kColumns = 80;
inline constexpr int kLines = 48;

}  // namespace vor::controls

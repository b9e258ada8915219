// The Lyr1 station's function keys in the configuration database
// (Ly1FunctionKeys, one row per key in KeyCodeReference order): the text a
// key sends and whether it is sent at once. Keys 1, 25, 37 and 42 are not
// used by the station and are shown but not edited.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "display_station/keys/common/key_store.h"

namespace vor::lyr1 {

inline constexpr int kLyr1KeyCount = 48;
bool IsUnusedKey(int key);

struct Lyr1Key {
  std::string Text;
  bool Transmit = false;
  bool operator==(const Lyr1Key&) const = default;
};
using Lyr1Keys = std::array<Lyr1Key, kLyr1KeyCount>;  // [0] is key 1

// Reads the keys (a Null text reads as empty); the description on failure.
std::optional<std::string> ReadLyr1Keys(const std::string& path, Lyr1Keys& keys, int* textSize = nullptr);
// Writes every key in one transaction; nothing is written on failure.
std::optional<std::string> SaveLyr1Keys(const std::string& path, const Lyr1Keys& keys);

}  // namespace vor::lyr1

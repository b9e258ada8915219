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

// The text field's size where the table does not give one.
inline constexpr int kLyr1TextSize = 255;

// Reads the keys (a Null text reads as empty); the description on failure.
// `textSize` gets the text field's size in UTF-16 units, as the database
// counts; a text longer than that is cut to it, and `held` gets how many
// were. A byte that is no UTF-8 reads as U+FFFD, one per byte, as the
// editor shows and saves it.
std::optional<std::string> ReadLyr1Keys(const std::string& path, Lyr1Keys& keys, int* textSize = nullptr,
                                        int* held = nullptr);
// `text` cut to at most `size` UTF-16 units, between characters (see
// db::HeldToFieldSize); a cut counts one in `held`.
std::string HeldToField(std::string text, int size, int* held = nullptr);
// Writes every key in one transaction; nothing is written on failure.
std::optional<std::string> SaveLyr1Keys(const std::string& path, const Lyr1Keys& keys);

}  // namespace vor::lyr1

// The names of an XMODEM receive's part files, made beside the target where
// the file system has no unnamed files: "<prefix><pid>-<n>-<8 hex><suffix>",
// the receiving process's id first, so that a later receive can tell the
// files of processes that have gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::pinwick {

inline constexpr std::string_view kPartPrefix = ".pinwick-";
inline constexpr std::string_view kPartSuffix = ".part";

// The name of part file number `count` of process `pid`; `tag` (random)
// keeps apart the files of a process id used again.
std::string PartFileName(pid_t pid, unsigned count, std::uint32_t tag);
// The process id in a part file's name, or 0 when the name is not one.
pid_t PartFileOwner(std::string_view name);

}  // namespace vor::pinwick

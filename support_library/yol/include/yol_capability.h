// Yol: capability files. A capability is marked by a file in a capability
// directory; YolCCapability lists the files of such a directory once, hands
// their names out one by one and creates new capability files (one byte,
// 0x1A).
//
// Results are platform error numbers: 0 success, 2 file not found, 3 path
// not found, 5 access denied, 18 no more files, 87 invalid parameter.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "yol_base.h"

class YOL_API YolCCapability {
 public:
  YolCCapability();
  virtual ~YolCCapability();
  YolCCapability(const YolCCapability&) = default;
  YolCCapability& operator=(const YolCCapability&) = default;

  // Creates (or rewrites at its start) the capability file `name` inside the
  // directory of the last Init. An empty name, or one holding "/", "\" or
  // "..", gives 87; a symbolic link in the directory is never written
  // through (5).
  std::uint32_t CreateCapability(const char16_t* name);
  // The next listed name: 0, or 18 with an empty text when none is left.
  std::uint32_t GetNextCapability(std::u16string& text);
  // Stores the directory (a Windows-style or Linux path; a trailing "\" or
  // "/" is dropped) and lists the names of what in it is not a directory,
  // in the order the system returns them.
  std::uint32_t Init(const std::u16string& directory);

 private:
  std::uint32_t CreateCapabilityFile(const char16_t* name);
  std::uint32_t CreateCapabilityList();

  std::u16string directory_;
  std::deque<std::u16string> names_;
  char16_t current_[260] = {};
};

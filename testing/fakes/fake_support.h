// What the recording stand-ins of testing/fakes share: where they write
// their records, how a call is written down, and serving their one class.
#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/bus/server.h"

namespace vor::fakes {

// $<variable>, or <name> in $VOR_TEST_SCRATCH.
QString scratchFile(const char* variable, const char* name);

// Appends "p<pid> <line>" to `file`.
void record(const QString& file, const QString& line);

// "<Member> [<argument>]...": texts in full between quotes, other values as
// vor::bus::describe shows them.
QString callLine(std::string_view member, const vor::bus::CallArgs& args);

// The stand-in's main: "-RegServer"/"-UnregServer" (un)register `cls` with
// this program as its server; otherwise it serves the class (recording
// "started" in `file`) until its idle rule or its bus ends it.
int serve(int argc, char** argv, vor::bus::ServedClass cls, vor::bus::ClassKind kind, const QString& file,
          std::optional<std::chrono::seconds> quitWhenIdle = std::nullopt);

}  // namespace vor::fakes

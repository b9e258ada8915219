// A stand-in for the Ulv memory monitor, which is outside the suite: it
// publishes values in the machine hive where the monitor would, on cue from
// its standard input, one command a line, and answers each with "ok" or
// "error N" (the registry's error number) once the write is done:
//
//   set NAME VALUE   "Value" (a 32-bit number) of the key NAME below
//                    HKLM "SOFTWARE\Brakmoor\Ulv MemoryMonitor\Values", the
//                    key created as needed, in one write
//   remove NAME      deletes the value key of NAME with what it holds
//
// It ends at the end of its input. Malformed commands answer "error 87".
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/settings/settings.h"

namespace {

const std::string kValues = "SOFTWARE\\Brakmoor\\Ulv MemoryMonitor\\Values\\";

long run(const std::string& line) {
  using namespace vor::settings;
  std::istringstream in(line);
  std::string command, name;
  in >> command >> name;
  if (name.empty()) return kInvalidParameter;
  if (command == "set") {
    std::uint32_t value = 0;
    if (!(in >> value)) return kInvalidParameter;
    return Batch(HKLM).createKey(kValues + name).setDword(kValues + name, "Value", value).commit();
  }
  if (command == "remove") return deleteTree(HKLM, kValues + name);
  return kInvalidParameter;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const long r = run(line);
    if (r == 0) std::cout << "ok" << std::endl;
    else std::cout << "error " << r << std::endl;
  }
  return 0;
}

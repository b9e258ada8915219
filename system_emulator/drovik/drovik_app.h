// CDrovikApp: the console program. A start checks that the user belongs to
// the suite's administrator group (and ends, having changed nothing, when
// not), writes the class Drovik.NemC into the class table and serves it
// when no other console does, then runs the main dialog until it ends.
// The command line is one optional word that CDrovikDlg reads; no switch
// means anything else here: a start by the bus shows the console too.
#pragma once

#include <memory>
#include <string>

#include "platform/bus/server.h"

namespace vor::drovik {

// The class the console serves: an object without members of its own.
inline constexpr const char* kNemCClsid = "{6254534F-7325-48C8-9B94-D3C5B6A5879E}";
inline constexpr const char* kNemCProgId = "Drovik.NemC.1";
inline constexpr const char* kNemCVersionIndependentProgId = "Drovik.NemC";

class NemC : public bus::Dispatch<NemC> {
 public:
  static std::span<const bus::Method<NemC>> methods() { return {}; }
};
bus::ServedClass NemCClass();

// Whether the logged-on user is a member of the suite's administrator
// group (the machine setting), through the security library. Any failure
// of the check is a refusal.
bool CheckVorAdministrator();

inline constexpr const char* kNotAdministrator =
    "VorAdministrator security check failed..You are not a member!! Good bye..";

class CDrovikApp {
 public:
  int run(int argc, char** argv);

 private:
  bool InitInstance(const std::string& commandLine, const std::string& programPath);
  void ExitInstance();

  bool moduleInitialised_ = false;
  std::unique_ptr<bus::Server> server_;
};

}  // namespace vor::drovik

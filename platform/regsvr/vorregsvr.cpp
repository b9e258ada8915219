// vorregsvr: registers the classes of the suite's in-process libraries in
// the class table of the machine hive ($VOR_REGISTRY), or with /u removes
// them, as the platform's registration command did for a component library.
// Until a library is registered its classes cannot be created.
//
//   vorregsvr [/u] Library...      e.g.  vorregsvr Ostrankit Pinwick
//
// Library names compare without regard to case. Every name is checked
// before anything is written: an unknown name writes nothing. Exit 0 when
// every library was done, 1 when a name is unknown or a write failed (the
// reason on stderr), 2 on bad usage.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "display_station/controls/zandorview/registration.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "serial_driver/pinwick/registration.h"

namespace {

using vor::bus::ClassEntry;
using vor::bus::ClassKind;
using vor::bus::ClassTable;

// The classes of the libraries that carry no registration code of their
// own: the data file libraries and the configuration data control.
const ClassEntry kNissel{"{A86C0340-B55A-11D2-B6E3-00104B34CB85}",
                         {"Nissel.Support.1", "Nissel.Support"},
                         ClassKind::InProcess,
                         "Nisselkit",
                         "Nissel Class"};
const ClassEntry kLPSupport{"{94A07BA0-D566-11D2-B707-00104B34CB85}",
                            {"Quorrel.Support.1", "Quorrel.Support"},
                            ClassKind::InProcess,
                            "Quorrelkit",
                            "LPSupport Class"};
const ClassEntry kKestraData{"{70C17429-C1EB-11D2-B6EF-00104B34CB85}",
                             {"Malvordata.KestraData"},
                             ClassKind::InProcess,
                             "Malvordata",
                             "KestraData Class"};

struct Library {
  std::string_view name;
  void (*registerServer)();
  bool (*unregisterServer)();
};

template <const ClassEntry& entry>
void addEntry() {
  ClassTable::add(entry);
}
template <const ClassEntry& entry>
bool removeEntry() {
  return ClassTable::remove(entry.clsid);
}

const Library kLibraries[] = {
    {"Ostrankit", vor::ostrankit::registerServer, vor::ostrankit::unregisterServer},
    {"Nisselkit", addEntry<kNissel>, removeEntry<kNissel>},
    {"Quorrelkit", addEntry<kLPSupport>, removeEntry<kLPSupport>},
    {"Pinwick", vor::pinwick::registerServer, vor::pinwick::unregisterServer},
    {"Malvordata", addEntry<kKestraData>, removeEntry<kKestraData>},
    {"Gatewick", vor::gatewick::registerServer, vor::gatewick::unregisterServer},
    {"Zandorview", vor::zandorview::registerServer, vor::zandorview::unregisterServer},
};

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

const Library* find(std::string_view name) {
  for (const auto& lib : kLibraries)
    if (equalsNoCase(lib.name, name)) return &lib;
  return nullptr;
}

std::string knownNames() {
  std::string names;
  for (const auto& lib : kLibraries) names += (names.empty() ? "" : ", ") + std::string(lib.name);
  return names;
}

int usage() {
  fmt::print(stderr,
             "usage: vorregsvr [/u] Library...\n"
             "Registers (with /u: unregisters) the classes of the suite's in-process libraries\n"
             "in the class table of the machine hive ($VOR_REGISTRY). Libraries: {}.\n",
             knownNames());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<const Library*> libraries;
  std::vector<std::string_view> unknown;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (equalsNoCase(arg, "/u") || equalsNoCase(arg, "-u")) {
      unregister = true;
    } else if (arg.empty() || arg.front() == '/' || arg.front() == '-') {
      return usage();
    } else if (const Library* lib = find(arg)) {
      libraries.push_back(lib);
    } else {
      unknown.push_back(arg);
    }
  }
  if (libraries.empty() && unknown.empty()) return usage();
  if (!unknown.empty()) {
    for (auto name : unknown)
      fmt::print(stderr, "vorregsvr: '{}' is not a library of the suite (known: {}); nothing was written\n", name,
                 knownNames());
    return 1;
  }
  int status = 0;
  for (const Library* lib : libraries) {
    try {
      if (unregister) {
        lib->unregisterServer();
        fmt::print("vorregsvr: {} unregistered\n", lib->name);
      } else {
        lib->registerServer();
        fmt::print("vorregsvr: {} registered\n", lib->name);
      }
    } catch (const vor::bus::Error& e) {
      fmt::print(stderr, "vorregsvr: cannot {} {}: {}{}\n", unregister ? "unregister" : "register", lib->name,
                 e.text(), e.detail().empty() ? "" : " (" + e.detail() + ")");
      status = 1;
    } catch (const std::exception& e) {
      fmt::print(stderr, "vorregsvr: cannot {} {}: {}\n", unregister ? "unregister" : "register", lib->name, e.what());
      status = 1;
    }
  }
  return status;
}

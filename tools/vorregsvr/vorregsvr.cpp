// vorregsvr: registers the classes of the suite's in-process libraries in
// the class table of the machine hive ($VOR_REGISTRY), or with /u removes
// them.
// Until a library is registered its classes cannot be created.
//
//   vorregsvr [/u] [/s] Library...      e.g.  vorregsvr Ostrankit Pinwick
//
// A library is named by its name or by the path of a file of it (a copy
// that another product carries, say): the file must exist, and its name
// without extension names the library (Gatewick's file is also known as
// KestraGatewick). Names compare without regard to case. A class
// registered from a file names that file (its full path) as its server,
// one registered by name the library's name; /u removes a class only when
// it was registered from that very file or name, so unregistering a copy
// never unregisters the suite's own registration.
//
// Every argument is checked before anything is written: an unknown name or
// a missing file writes nothing. Exit 0 when every library was done, 1 when
// a name is unknown, a file is missing or a write failed (the reason on
// stderr), 2 on bad usage. /s says nothing at all: the exit status alone
// tells.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "display_station/controls/yarrickview/lyr1_display.h"
#include "display_station/controls/yarrickview/registration.h"
#include "display_station/controls/zandorview/ly2_display.h"
#include "display_station/controls/zandorview/registration.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "outside/ly1_echo_printer/registration.h"
#include "outside/orq_relay/orq_relay.h"
#include "outside/print_server/registration.h"
#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/vek_comm.h"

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
const ClassEntry kPrintServer = vor::printserver::classEntry();
const ClassEntry kEchoPrinter = vor::ly1echo::classEntry();
const ClassEntry kKestraData{"{70C17429-C1EB-11D2-B6EF-00104B34CB85}",
                             {"Malvordata.KestraData"},
                             ClassKind::InProcess,
                             "Malvordata",
                             "KestraData Class"};

struct Library {
  std::string_view name;
  void (*registerServer)();
  std::vector<std::string_view> classIds;
  std::string_view fileName = {};  // another name its file goes by
};

template <const ClassEntry& entry>
void addEntry() {
  ClassTable::add(entry);
}

const Library kLibraries[] = {
    {"Ostrankit", vor::ostrankit::registerServer, {vor::ostrankit::kClassId}},
    {"Nisselkit", addEntry<kNissel>, {kNissel.clsid}},
    {"Quorrelkit", addEntry<kLPSupport>, {kLPSupport.clsid}},
    {"Pinwick", vor::pinwick::registerServer, {vor::pinwick::VekComm::kClsid}},
    {"Malvordata", addEntry<kKestraData>, {kKestraData.clsid}},
    {"Gatewick", vor::gatewick::registerServer, {vor::gatewick::kClassId}, "KestraGatewick"},
    {"VorPrintServer", addEntry<kPrintServer>, {kPrintServer.clsid}},
    {"Zandorview", vor::zandorview::registerServer, {vor::zandorview::Ly2Display::kClsid}},
    {"Yarrickview", vor::yarrickview::registerServer, {vor::yarrickview::Lyr1_Display::kClsid}},
    {"OrqRelay", vor::orqrelay::registerServer, {vor::orqrelay::OrqRelayControl::kClsid}},
    {"Ly1EchoPrinter", addEntry<kEchoPrinter>, {kEchoPrinter.clsid}},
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
    if (equalsNoCase(lib.name, name) || (!lib.fileName.empty() && equalsNoCase(lib.fileName, name))) return &lib;
  return nullptr;
}

// An argument names a file when it holds a folder separator or an
// extension; otherwise it is a library's name.
bool isPath(std::string_view arg) { return arg.find_first_of("/.") != std::string_view::npos; }

// One library to do, and what its classes are registered from: the
// library's name, or the full path of the file given.
struct Job {
  const Library* library;
  std::string from;
};

// The classes of `lib` registered from `from`: the library's own
// registration, with the file's path as the server of every class when it
// was given by its file.
void registerFrom(const Library& lib, const std::string& from) {
  lib.registerServer();
  if (from == lib.name) return;
  for (auto clsid : lib.classIds) {
    auto entry = ClassTable::find(clsid);
    if (!entry) continue;
    entry->server = from;
    ClassTable::add(*entry);
  }
}

void unregisterFrom(const Library& lib, const std::string& from) {
  for (auto clsid : lib.classIds) ClassTable::remove(clsid, from);
}

std::string knownNames() {
  std::string names;
  for (const auto& lib : kLibraries) names += (names.empty() ? "" : ", ") + std::string(lib.name);
  return names;
}

bool g_silent = false;

template <class... Args>
void say(std::FILE* to, fmt::format_string<Args...> format, Args&&... args) {
  // A message that cannot be written (its reader gone) is lost; the
  // registration's outcome stands.
  if (!g_silent) std::fputs(fmt::format(format, std::forward<Args>(args)...).c_str(), to);
}

int usage() {
  say(stderr,
      "usage: vorregsvr [/u] [/s] Library...\n"
      "Registers (with /u: unregisters) the classes of the suite's in-process libraries\n"
      "in the class table of the machine hive ($VOR_REGISTRY). A library is given by its\n"
      "name or by the path of its file. /s: no messages. Libraries: {}.\n",
      knownNames());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<std::string_view> libraryArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (equalsNoCase(arg, "/u") || equalsNoCase(arg, "-u"))
      unregister = true;
    else if (equalsNoCase(arg, "/s") || equalsNoCase(arg, "-s"))
      g_silent = true;
    else
      libraryArgs.push_back(arg);
  }
  std::vector<Job> jobs;
  bool bad = false;
  for (auto arg : libraryArgs) {
    if (arg.empty() || (arg.front() == '-' && !isPath(arg)) || (arg.front() == '/' && arg.size() == 2)) return usage();
    if (!isPath(arg)) {
      if (const Library* lib = find(arg)) {
        jobs.push_back({lib, std::string(lib->name)});
      } else {
        say(stderr, "vorregsvr: '{}' is not a library of the suite (known: {}); nothing was written\n", arg,
            knownNames());
        bad = true;
      }
      continue;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(arg);
    if (!fs::is_regular_file(file, ec)) {
      say(stderr, "vorregsvr: '{}' is no file; nothing was written\n", arg);
      bad = true;
      continue;
    }
    const Library* lib = find(file.stem().string());
    if (!lib) {
      say(stderr, "vorregsvr: '{}' is not a library of the suite (known: {}); nothing was written\n", arg,
          knownNames());
      bad = true;
      continue;
    }
    const fs::path full = fs::canonical(file, ec);
    jobs.push_back({lib, ec ? fs::absolute(file).lexically_normal().string() : full.string()});
  }
  if (bad) return 1;
  if (jobs.empty()) return usage();
  int status = 0;
  for (const Job& job : jobs) {
    const Library& lib = *job.library;
    try {
      if (unregister) {
        unregisterFrom(lib, job.from);
        say(stdout, "vorregsvr: {} unregistered\n", lib.name);
      } else {
        registerFrom(lib, job.from);
        say(stdout, "vorregsvr: {} registered\n", lib.name);
      }
    } catch (const vor::bus::Error& e) {
      say(stderr, "vorregsvr: cannot {} {}: {}{}\n", unregister ? "unregister" : "register", lib.name, e.text(),
          e.detail().empty() ? "" : " (" + e.detail() + ")");
      status = 1;
    } catch (const std::exception& e) {
      say(stderr, "vorregsvr: cannot {} {}: {}\n", unregister ? "unregister" : "register", lib.name, e.what());
      status = 1;
    }
  }
  return status;
}

// vordb: the suite's database files for setup scripts.
//   vordb create INSTALLDIR          makes the missing database files of a
//                                    fresh install; existing ones stay as they
//                                    are, and one that is not a suite database
//                                    fails the command, which then makes nothing
//   vordb demo INSTALLDIR NODEADDR   adds the demo node and emulations when
//                                    the configuration holds no emulation yet
// Exit status 0 on success, 1 on failure, 2 on a wrong command line.
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "platform/clock/clock.h"
#include "platform/db/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// A report on standard output or error: one that cannot be written (its
// reader gone) is lost, and the command's outcome stands.
template <class... Args>
void say(std::FILE* to, fmt::format_string<Args...> format, Args&&... args) {
  std::fputs(fmt::format(format, std::forward<Args>(args)...).c_str(), to);
}

int usage() {
  std::fputs("usage: vordb create INSTALLDIR\n       vordb demo INSTALLDIR NODEADDR\n", stderr);
  return 2;
}

int create(const std::string& installDir) {
  const auto files = vor::configdb::CreateInstallDatabases(installDir, vor::clock::Clock::current().wallNow());
  bool foreign = false;
  for (const auto& f : files) {
    if (!f.notOurs.empty()) {
      say(stderr, "vordb: {} is not a suite database: {}\n", f.path.string(), f.notOurs);
      foreign = true;
    }
  }
  if (foreign) {
    say(stderr, "vordb: nothing was changed\n");
    return 1;
  }
  for (const auto& f : files) {
    say(stdout, "vordb: {} {}\n", f.created ? "created" : "kept existing", f.path.string());
  }
  return 0;
}

int demo(const std::string& installDir, const std::string& nodeAddress) {
  // The workstation ID of the install's own machine hive, as the device
  // editor would put it into each caption.
  const std::string workstation = vor::install::GetWorkStationID();
  const auto r = vor::configdb::AddDemoConfiguration(installDir, nodeAddress, workstation);
  if (r.nodeAdded) say(stdout, "vordb: node {} added at {}\n", vor::configdb::kDemoNodeName, nodeAddress);
  if (!r.movedFrom.empty()) {
    // Said as the address is typed: "127.000.077.001" as 127.0.77.1.
    const auto dotted = [](const std::string& stored) {
      std::string out;
      std::size_t start = 0;
      while (start <= stored.size()) {
        const std::size_t end = std::min(stored.find('.', start), stored.size());
        std::string group = stored.substr(start, end - start);
        while (group.size() > 1 && group.front() == '0') group.erase(0, 1);
        out += (out.empty() ? "" : ".") + group;
        start = end + 1;
      }
      return out;
    };
    std::string from;
    for (const auto& a : r.movedFrom) from += (from.empty() ? "" : ", ") + dotted(a);
    say(stdout, "vordb: node {} moved from {} to {}, with the {} rows that named {}\n", vor::configdb::kDemoNodeName,
        from, nodeAddress, r.rowsMoved, r.movedFrom.size() == 1 ? "that address" : "those addresses");
  }
  if (r.devicesAdded > 0) {
    say(stdout, "vordb: {} demo emulations added\n", r.devicesAdded);
  } else {
    say(stdout, "vordb: the configuration already holds emulations; no demo emulations added\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if (command == "create" && argc == 3) return create(argv[2]);
    if (command == "demo" && argc == 4) return demo(argv[2], argv[3]);
  } catch (const vor::db::DbError& e) {
    say(stderr, "vordb: {} ({})\n", e.description(), e.number());
    return 1;
  } catch (const std::exception& e) {
    say(stderr, "vordb: {}\n", e.what());
    return 1;
  }
  return usage();
}

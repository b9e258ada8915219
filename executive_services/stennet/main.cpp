// Stennet: the node connection status service. It serves the class ZepStat,
// through which the executive hands over its nodes, starts one query run
// over them and reads which workstation holds which device port. Every
// object shares the process's one query list and result list.
//
// Two ways to run: a local server that a client's creation starts and that
// ends when its last object is released, or a service under the user's
// systemd manager ("-Service" installs the unit, which starts "-RunService"),
// serving until stopped. Either way it is the user's own process on the
// user's session bus, so only that user's programs reach it.
//
// VOR_STENNET_NODE_WAIT_MS (1..30000) shortens the 30 s bound on each wait
// for a node, for tests with a node that never answers.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "configurator/common/install_settings.h"
#include "executive_services/common/ring_log.h"
#include "executive_services/stennet/service_unit.h"
#include "executive_services/stennet/zep_status.h"
#include "platform/bus/server.h"
#include "platform/bus/stop_signals.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Method;
using vor::bus::Value;
using vor::zepstat::ZepStatus;

const char kClassId[] = "{D235731E-AEF8-11D6-AE19-0050040BDA13}";

class ZepStat : public vor::bus::Dispatch<ZepStat> {
 public:
  explicit ZepStat(ZepStatus& status) : status_(status) {}

  static std::span<const Method<ZepStat>> methods() {
    static const Method<ZepStat> table[] = {
        {"LoadNems", 1, &ZepStat::loadNems, 2, 2},
        {"GetAllNemInfo", 2, &ZepStat::getAllNemInfo, 1, 1},
        {"IsDeviceConnected", 3, &ZepStat::isDeviceConnected, 3, 6},
        {"IsDataReady", 4, &ZepStat::isDataReady, 0, 0},
    };
    return table;
  }

  // LoadNems(bstrNemid, bstrIPAddr): the status is never set.
  Value loadNems(CallArgs& a) {
    status_.loadNems(a.str(0), a.str(1));
    return std::int32_t{0};
  }

  // GetAllNemInfo(ClientWHND) -> -1
  Value getAllNemInfo(CallArgs& a) {
    status_.getAllNemInfo(a.lng(0));
    return std::int32_t{-1};
  }

  // IsDeviceConnected(bstrNemName, bstrIPAddr (unused), Port, Connected,
  // bstrConnectionDescription, bstrConnectionIPAddr) -> Status
  Value isDeviceConnected(CallArgs& a) {
    const auto answer = status_.isDeviceConnected(a.str(0), a.lng(2));
    if (answer.answered) {
      a.set(3, answer.connected);
      a.set(4, answer.description);
      a.set(5, answer.address);
    }
    return answer.status;
  }

  // IsDataReady() -> -1 when no run is in progress, else 0
  Value isDataReady(CallArgs&) { return std::int16_t(status_.isDataReady() ? -1 : 0); }

 private:
  ZepStatus& status_;
};

std::chrono::milliseconds nodeWait() {
  const char* text = std::getenv("VOR_STENNET_NODE_WAIT_MS");
  if (text && *text) {
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end == '\0' && ms >= 1 && ms <= 30000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(30000);
}

// Asks the user's systemd manager, when one runs, to carry out a unit
// command; the unit file itself is what counts, so failures only warn.
void systemctl(const std::vector<std::string>& args) {
  if (!vor::zepstat::userManagerRunning()) return;
  std::vector<std::string> all{"--user"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = vor::launch::start("systemctl", all);
  if (!child) {
    std::fprintf(stderr, "Stennet: %s\n", child.message.c_str());
    return;
  }
  if (auto code = vor::launch::waitForExit(child.pid); code && *code != 0)
    std::fprintf(stderr, "Stennet: systemctl --user %s ended with %d\n", args.front().c_str(), *code);
}

// A running service is stopped before its unit goes, so that it does not
// go on serving the class after the switch back to a local server.
bool removeService() {
  if (!vor::zepstat::unitInstalled()) return true;
  systemctl({"stop", std::string(vor::zepstat::kUnitName)});
  std::string error;
  if (!vor::zepstat::removeUnit(&error)) {
    std::fprintf(stderr, "Stennet: %s\n", error.c_str());
    return false;
  }
  systemctl({"daemon-reload"});
  return true;
}

int handleSwitch(vor::zepstat::Switch s, const vor::bus::Server& server, const std::string& program) {
  using vor::zepstat::Switch;
  try {
    if (s == Switch::UnregServer) {
      server.unregisterClasses(program);
      return removeService() ? 0 : 1;
    }
    if (!removeService()) return 1;
    server.registerClasses(program);
    if (s == Switch::Service) {
      // The service must read the same machine hive as whoever installed it.
      const std::string registry =
          std::filesystem::absolute(vor::settings::hivePath(vor::settings::HKLM)).lexically_normal().string();
      std::string error;
      if (!vor::zepstat::installUnit(program, registry, &error)) {
        std::fprintf(stderr, "Stennet: %s\n", error.c_str());
        return 1;
      }
      systemctl({"daemon-reload"});
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Stennet: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const auto mode = vor::zepstat::parseSwitch(args);

  std::unique_ptr<ZepStatus> status;
  vor::bus::ServedClass zepStat{
      {kClassId, {"Zep.ConnectionStatus.1", "Zep.ConnectionStatus"}, {}, {}, "ZepStat Class"},
      [&status] { return std::make_unique<ZepStat>(*status); }};
  vor::bus::Server server("Stennet", vor::bus::ClassKind::MultipleUse, {zepStat});

  using vor::zepstat::Switch;
  if (mode == Switch::RegServer || mode == Switch::UnregServer || mode == Switch::Service)
    return handleSwitch(mode, server, QCoreApplication::applicationFilePath().toStdString());

  // Started by the unit, the program is the service; started any other way
  // (by a client, by hand) it serves as a local server.
  const bool asService = mode == Switch::RunService && vor::zepstat::startedByServiceManager();

  status = std::make_unique<ZepStatus>(ZepStatus::Options{
      vor::ringlog::ringFilePath(vor::install::RegistryInstallPath()), nodeWait()});

  // Stopping (systemd's SIGTERM, Ctrl+C, the terminal's HUP) ends the loop,
  // so that a run in progress is wound down and the service reports its stop.
  vor::bus::watchStopSignals([](vor::clock::SteadyTime) { QCoreApplication::quit(); });

  // Another copy that serves already is no failure; no bus to serve on is.
  if (!server.start()) return server.offTheBus() ? vor::bus::kExitOffTheBus : 0;

  bool served = false;
  if (asService) {
    vor::zepstat::notifyServiceManager("READY=1\nSTATUS=Serving ZepStat");
  } else {
    // Ends with the release of its last object; a client that started it
    // and never came leaves it the usual five seconds.
    server.setObjectCountHandler([&server, &served](int count) {
      if (count > 0) {
        served = true;
      } else if (served) {
        server.stop();
        QCoreApplication::quit();
      }
    });
    server.quitWhenIdle(std::chrono::seconds(5));
  }

  const int code = app.exec();
  server.stop();
  if (asService) vor::zepstat::notifyServiceManager("STOPPING=1");
  // A run in progress ends after its current node; one that a silent node
  // still holds is abandoned with the process.
  const bool ended = status->stop(std::chrono::seconds(2));
  if (asService) std::puts("Service stopped");
  std::fflush(stdout);
  if (!ended) std::_Exit(code);
  return code;
}

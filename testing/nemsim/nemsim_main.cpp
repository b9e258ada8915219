// nemsim: serves a simulated Nem node on a loopback address: the query
// service, and the link ports of the node port plan with the plans the
// scenario gives them, and the file transfer of its volumes.
//   nemsim [--address A] [--port P] [--ready-fd N] SCENARIO-FILE
// Runs until interrupted; says on standard output which links come and go.
// With --ready-fd, once every port listens it writes its serving line to
// descriptor N too and closes it, so that a starter waiting for the node
// (the demo run) knows it is up: a node that cannot listen says why on
// standard error and ends with status 1, having written nothing there.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr, "usage: nemsim [--address A] [--port P] [--ready-fd N] SCENARIO-FILE\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1", file;
  int port = vor::nodequery::kQueryPort;
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--address" && i + 1 < argc) address = argv[++i];
    else if (a == "--port" && i + 1 < argc) {
      try {
        port = std::stoi(argv[++i]);
      } catch (...) {
        return usage();
      }
      if (port <= 0 || port > 65535) return usage();
    } else if (a == "--ready-fd" && i + 1 < argc) {
      try {
        readyFd = std::stoi(argv[++i]);
      } catch (...) {
        return usage();
      }
      if (readyFd < 0) return usage();
    } else if (!a.empty() && a[0] != '-' && file.empty()) file = a;
    else return usage();
  }
  if (file.empty()) return usage();
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "nemsim: cannot read %s\n", file.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = vor::nemsim::parseScenario(text.str());
  if (!parsed.ok) {
    std::fprintf(stderr, "nemsim: %s: %s\n", file.c_str(), parsed.error.c_str());
    return 1;
  }
  vor::nemsim::QueryService node(address, static_cast<std::uint16_t>(port));
  node.setStatusBody(parsed.scenario.statusBody());
  for (const auto& [command, reply] : parsed.scenario.replies) node.setReply(static_cast<std::uint8_t>(command), reply);
  std::string error;
  if (!node.start(&error)) {
    std::fprintf(stderr, "nemsim: %s\n", error.c_str());
    return 1;
  }
  vor::nemsim::DevicePorts devices(address, parsed.scenario.nodeName);
  for (const auto& [number, plan] : parsed.scenario.links) devices.setPlan(number, plan);
  for (const auto& [number, answer] : parsed.scenario.answers) devices.setAnswer(number, answer);
  for (const auto& [number, answer] : parsed.scenario.linkStartAnswers) devices.setLinkStartAnswer(number, answer);
  for (const auto& [number, refusals] : parsed.scenario.helloRefusals) devices.setHelloRefusals(number, refusals);
  const auto fileTransfer = vor::nemsim::FileTransferNodeFor(parsed.scenario);
  if (!parsed.scenario.volumes.empty() || !parsed.scenario.memory.empty())
    devices.setPacketAnswerer(vor::nemsim::kFileTransferPort,
                              [&fileTransfer](const std::vector<std::uint8_t>& p) { return fileTransfer->answer(p); });
  devices.setLog([](const std::string& line) {
    std::printf("nemsim: %s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!devices.start({}, &error)) {
    std::fprintf(stderr, "nemsim: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const std::string serving = fmt::format("nemsim: node {} serving queries on {}:{} and links on {} device ports\n",
                                          parsed.scenario.nodeName, address, port, vor::nemsim::linkPorts().size());
  std::fputs(serving.c_str(), stdout);
  std::fflush(stdout);
  if (readyFd >= 0) {
    if (::write(readyFd, serving.data(), serving.size()) < 0) {
      // Nobody waits there any more; the node serves all the same.
    }
    ::close(readyFd);
  }
  while (!g_stop) ::pause();
  return 0;
}

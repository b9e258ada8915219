#include "testing/nemsim/scenario.h"

#include <fmt/format.h>

#include <charconv>
#include <sstream>

#include "platform/net/net.h"

namespace vor::nemsim {

std::vector<std::uint8_t> Scenario::statusBody() const {
  nodequery::StatusBodyBuilder b;
  b.node(nodeAddress, nodeName);
  for (const auto& d : devices) {
    if (auto ch = nodequery::lyr2ChannelOfPort(d.port)) b.lyr2(ch->group, ch->channel, d.connection);
    else if (auto slot = nodequery::slotOfPort(d.port)) b.slot(*slot, d.connection);
  }
  return b.body();
}

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The text after the first `n` words of the line.
std::string restAfter(const std::string& line, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return {};
  }
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return {};
  std::string rest = line.substr(at);
  rest.erase(rest.find_last_not_of(" \t\r") + 1);
  return rest;
}

}  // namespace

ScenarioResult parseScenario(const std::string& text) {
  ScenarioResult r;
  std::istringstream in(text);
  int number = 0;
  auto fail = [&](const std::string& why) {
    r.ok = false;
    r.error = fmt::format("line {}: {}", number, why);
    return r;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto w = words(line);
    if (w.empty()) continue;
    if (w[0] == "node") {
      if (w.size() != 3) return fail("expected: node NAME ADDRESS");
      if (w[1].size() > nodequery::StatusBody::kDescriptionSize) return fail("node name longer than 24 characters");
      if (!net::parseIPv4(w[2], r.scenario.nodeAddress)) return fail("bad node address '" + w[2] + "'");
      r.scenario.nodeName = w[1];
    } else if (w[0] == "port" || w[0] == "lyr2") {
      if (w.size() < 3) return fail("expected: " + w[0] + " PORT ADDRESS [DESCRIPTION]");
      int port = 0;
      auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), port);
      if (ec != std::errc() || end != w[1].data() + w[1].size()) return fail("bad port '" + w[1] + "'");
      const bool lyr2 = w[0] == "lyr2";
      if (lyr2 ? !nodequery::lyr2ChannelOfPort(port)
               : (!nodequery::slotOfPort(port) || nodequery::isLyr2Port(port) || port == nodequery::kSystemPort))
        return fail(fmt::format("{} is not a {} of the node port plan", port, lyr2 ? "Lyr2 channel" : "device port"));
      Scenario::Device d{port, {true, 0, restAfter(line, 3)}};
      if (!net::parseIPv4(w[2], d.connection.workstationAddress)) return fail("bad workstation address '" + w[2] + "'");
      if (d.connection.description.size() > nodequery::StatusBody::kDescriptionSize)
        return fail("description longer than 24 characters");
      r.scenario.devices.push_back(std::move(d));
    } else {
      return fail("unknown keyword '" + w[0] + "'");
    }
  }
  r.ok = true;
  return r;
}

}  // namespace vor::nemsim

#include "testing/nemsim/scenario.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

#include "outside/link_control/link_errors.h"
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

bool parseNumber(const std::string& w, std::int64_t& out) {
  int base = 10;
  const char* first = w.data();
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    first += 2;
  }
  if (first == w.data() + w.size() || *first == '-') return false;
  auto [end, ec] = std::from_chars(first, w.data() + w.size(), out, base);
  return ec == std::errc() && end == w.data() + w.size();
}

// Text with \r \n \t \\ and \xHH; nullopt (and `error`) for a bad escape.
std::optional<std::vector<std::uint8_t>> unescape(const std::string& text, std::string& error) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    if (++i == text.size()) {
      error = "text ends in a lone backslash";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        unsigned v = 0;
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          error = "\\x wants two hexadecimal digits";
          return std::nullopt;
        }
        std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
        out.push_back(static_cast<std::uint8_t>(v));
        i += 2;
        break;
      }
      default:
        error = fmt::format("unknown escape \\{}", text[i]);
        return std::nullopt;
    }
  }
  return out;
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
    } else if (w[0] == "link" || w[0] == "say" || w[0] == "hex" || w[0] == "pause" || w[0] == "value" ||
               w[0] == "fault") {
      if (w.size() < 2) return fail("expected: " + w[0] + " PORT ...");
      std::int64_t port = 0;
      if (!parseNumber(w[1], port) || port > 65535) return fail("bad port '" + w[1] + "'");
      if (!isLinkPort(static_cast<int>(port)))
        return fail(fmt::format("{} is not a link port of the node port plan", port));
      PortPlan& plan = r.scenario.links[static_cast<int>(port)];
      auto code = [&](std::size_t at, std::int32_t& out) {
        std::int64_t v = 0;
        if (w.size() <= at || !parseNumber(w[at], v) || v < 1 || v > 0x7FFFFFFF) return false;
        out = static_cast<std::int32_t>(v);
        return true;
      };
      if (w[0] == "link") {
        const std::string how = w.size() > 2 ? w[2] : "";
        if (how == "accept" && w.size() == 3) {
          plan.hello = HelloPolicy::Accept;
        } else if (how == "silent" && w.size() == 3) {
          plan.hello = HelloPolicy::Silent;
        } else if (how == "in-use" && w.size() == 3) {
          plan.hello = HelloPolicy::Refuse;
          plan.refuseCode = linkcontrol::ERR_DEV_INUSE;
        } else if (how == "refuse" && w.size() == 4 && code(3, plan.refuseCode)) {
          plan.hello = HelloPolicy::Refuse;
        } else {
          return fail("expected: link PORT accept|silent|in-use|refuse CODE");
        }
      } else if (w[0] == "say") {
        std::string why;
        auto bytes = unescape(restAfter(line, 2), why);
        if (!bytes) return fail(why);
        if (bytes->empty()) return fail("say wants a text");
        plan.script.push_back(ScriptStep::send(std::move(*bytes)));
      } else if (w[0] == "hex") {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 2; i < w.size(); ++i) {
          std::int64_t v = 0;
          auto [end, ec] = std::from_chars(w[i].data(), w[i].data() + w[i].size(), v, 16);
          if (ec != std::errc() || end != w[i].data() + w[i].size() || w[i].size() > 2)
            return fail("bad byte '" + w[i] + "'");
          bytes.push_back(static_cast<std::uint8_t>(v));
        }
        if (bytes.empty()) return fail("hex wants bytes");
        plan.script.push_back(ScriptStep::send(std::move(bytes)));
      } else if (w[0] == "pause") {
        std::int64_t ms = 0;
        if (w.size() != 3 || !parseNumber(w[2], ms) || ms > 3600000) return fail("expected: pause PORT MILLISECONDS");
        plan.script.push_back(ScriptStep::wait(std::chrono::milliseconds(ms)));
      } else if (w[0] == "value") {
        std::int64_t v = 0;
        if (w.size() != 3 || !parseNumber(w[2], v) || v > 0xFFFF) return fail("expected: value PORT 0..65535");
        plan.script.push_back(ScriptStep::value(static_cast<std::uint16_t>(v)));
      } else {
        const std::string what = w.size() > 2 ? w[2] : "";
        std::int32_t closeCode = 0;
        if (what == "reset" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Reset));
        else if (what == "hangup" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Hangup));
        else if (what == "silence" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Silence));
        else if (what == "badlength" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::BadLength));
        else if (what == "close" && (w.size() == 3 || (w.size() == 4 && code(3, closeCode))))
          plan.script.push_back(ScriptStep::breakWith(LinkFault::Close, closeCode));
        else return fail("expected: fault PORT reset|hangup|silence|badlength|close [CODE]");
      }
    } else {
      return fail("unknown keyword '" + w[0] + "'");
    }
  }
  r.ok = true;
  return r;
}

}  // namespace vor::nemsim

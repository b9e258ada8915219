/*
 * Turns the text of a scenario into a Scenario, one keyword line at a time, and builds from it
 * what a simulated node serves. parseScenario splits each line into words, checks it against the
 * node port plan and stops at the first bad one; lines about volumes, files and memory go on to
 * parseFileTransferLine. Line order matters, because some lines attach to the last volume, file or
 * memory line, a cut size holds for the Lyr2 lines after it, and a port's script grows in the
 * order written. Once the text is read, statusBody encodes the devices and states as a status
 * reply's body, and FileTransferNodeFor makes a node from the volumes and memory.
 */
#include "testing/nemsim/scenario.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>
#include <sstream>

#include "outside/link_control/link_errors.h"
#include "outside/ly2command/ly2_command.h"
#include "platform/net/net.h"

namespace vor::nemsim {

// Revisions are looked up here and not while parsing, so a revision line may stand before or after
// the port line it belongs to. One for a port without a device changes nothing in the body.
std::vector<std::uint8_t> Scenario::statusBody() const {
  nodequery::StatusBodyBuilder b;
  b.node(nodeAddress, nodeName);
  // Each device is copied, since the revision is patched into it and the scenario itself is const
  // here.
  for (auto d : devices) {
    if (auto it = revisions.find(d.port); it != revisions.end()) d.connection.revision = it->second;
    // The Lyr2 lookup comes first, so a port that both lookups know goes in as a Lyr2 channel.
    if (auto ch = nodequery::lyr2ChannelOfPort(d.port)) b.lyr2(ch->group, ch->channel, d.connection);
    else if (auto slot = nodequery::slotOfPort(d.port)) b.slot(*slot, d.connection);
  }
  // The lookup is dereferenced unchecked: parseScenario takes a state line only when slotOfPort
  // knows its port. Code that fills `states` in another way must keep to that rule.
  for (const auto& [port, state] : states) b.slotState(*nodequery::slotOfPort(port), state);
  return b.body();
}

namespace {

// Any white space parts words, the CR of a CR LF line end included, so a blank line of such a text
// still comes out empty.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The text after the first `n` words of the line.
std::string restAfter(const std::string& line, std::size_t n) {
  // Each round skips the blanks before a word and then the word itself. This works on the raw
  // line, not on the split words, so that runs of blanks inside a description or a text survive.
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    // The line ended with the word just skipped, so nothing follows it.
    if (at == std::string::npos) return {};
  }
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return {};
  std::string rest = line.substr(at);
  // Trailing blanks go, so a text that must end in a space has to write it as \x20. If the rest is
  // a lone CR, the search gives npos, npos + 1 is 0, and the whole rest is erased.
  rest.erase(rest.find_last_not_of(" \t\r") + 1);
  return rest;
}

// Reads a whole word as a decimal or, after 0x, a hexadecimal number. When it returns false, `out`
// may already hold the digits before the bad character (12 for "12a"), so callers must not use it
// then.
bool parseNumber(const std::string& w, std::int64_t& out) {
  int base = 10;
  const char* first = w.data();
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    first += 2;
  }
  // from_chars would take a minus sign for a signed type, so it is refused here, after the prefix
  // too. Results are thus never negative, and callers for whom 0 will do need to test just the
  // upper bound.
  if (first == w.data() + w.size() || *first == '-') return false;
  auto [end, ec] = std::from_chars(first, w.data() + w.size(), out, base);
  // A number too large for 64 bits sets `ec`; anything left over after the digits keeps `end`
  // short of the word's end.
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
    // Steps from the backslash to the character that says which escape it is.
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
        // `i` stands on the x, so the digits are at i + 1 and i + 2. In "\x41" i is 1 and the size
        // 4: 3 is inside, the digits give 0x41, and i moves to the last digit for the loop to step
        // past.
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

// The range runs from 0x21 to 0x5F, which leaves out blanks, control characters and lower-case
// letters.
bool isZepName(const std::string& s) {
  if (s.empty() || s.size() > linkpackets::kNameSize) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c <= 0x5F; });
}

// What an ftfault line applies to: the last volume, file or memory line.
enum class FaultTarget { None, Volume, File, Memory };

// Tests the shape alone: ten characters, slashes at the third and sixth, and nothing but digits
// and slashes. The calendar is not consulted, so 02/31/2024 passes.
bool isDate(const std::string& s) {
  return s.size() == 10 && s[2] == '/' && s[5] == '/' &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == '/' || std::isdigit(static_cast<unsigned char>(c)); });
}

// The same kind of test for eight characters with colons at the third and sixth; hours and minutes
// have no range check.
bool isTime(const std::string& s) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == ':' || std::isdigit(static_cast<unsigned char>(c)); });
}

// One line of the file transfer's volumes, files and memory; an error
// text, or empty when the line was taken.
std::string parseFileTransferLine(Scenario& s, FaultTarget& target, const std::vector<std::string>& w,
                                  const std::string& rest) {
  if (w[0] == "volume") {
    if (w.size() != 2 || !isZepName(w[1]) || (w[1][0] != 'D' && w[1][0] != 'V'))
      return "expected: volume ID (up to 6 characters, beginning with D or V)";
    s.volumes.push_back({w[1], {}, {}});
    // From here on ftfault lines go to this volume, until a file or memory line moves the target.
    target = FaultTarget::Volume;
    return {};
  }
  if (w[0] == "file") {
    // A file belongs to the volume line last read, so files are grouped under their volume by
    // their order in the text.
    if (s.volumes.empty()) return "a file needs a volume line before it";
    std::int64_t type = 0;
    if (w.size() != 5 || !isZepName(w[1]) || !isZepName(w[2]) || !parseNumber(w[3], type) || type > 0xFFFF ||
        w[4].size() != 8)
      return "expected: file NAME PASSWORD TYPE YYYYMMDD";
    ZepFile f;
    f.name = w[1];
    f.password = w[2];
    f.type = static_cast<std::uint32_t>(type);
    f.date = w[4];
    s.volumes.back().files.push_back(std::move(f));
    target = FaultTarget::File;
    return {};
  }
  if (w[0] == "memory") {
    std::int64_t device = 0, words = 0;
    // The device number has to fit 24 bits, and 1 << 25 is the 33554432 of the message.
    if (w.size() != 3 || !parseNumber(w[1], device) || device > 0xFFFFFF || !parseNumber(w[2], words) ||
        words > (std::int64_t(1) << 25))
      return "expected: memory DEVICE WORDS (at most 33554432 words)";
    s.memory.push_back({static_cast<std::uint32_t>(device), static_cast<std::uint32_t>(words), {}, {}});
    target = FaultTarget::Memory;
    return {};
  }
  if (w[0] == "word") {
    // Goes by the last memory line whatever `target` says, so volume and file lines may come
    // between the two.
    if (s.memory.empty()) return "a word line needs a memory line before it";
    std::int64_t address = 0;
    if (w.size() < 3 || !parseNumber(w[1], address)) return "expected: word ADDRESS VALUE...";
    // The values fill consecutive addresses, each checked against the device's size. With 100
    // words, "word 98 1 2 3" sets 98 and 99 and fails at 100.
    for (std::size_t i = 2; i < w.size(); ++i, ++address) {
      std::int64_t value = 0;
      if (!parseNumber(w[i], value) || value > 0xFFFFFF || address >= s.memory.back().words)
        return "expected: word ADDRESS VALUE... (24-bit values inside the device)";
      s.memory.back().set[static_cast<std::uint32_t>(address)] = static_cast<std::uint32_t>(value);
    }
    return {};
  }
  if (w[0] == "clock") {
    if (w.size() != 3 || !isDate(w[1]) || !isTime(w[2])) return "expected: clock MM/DD/YYYY HH:MM:SS";
    s.nodeDate = w[1];
    s.nodeTime = w[2];
    return {};
  }
  if (w[0] == "catalog-block") {
    std::int64_t n = 0;
    if (w.size() != 2 || !parseNumber(w[1], n) || n < 1 || n > 100) return "expected: catalog-block LINES (1 to 100)";
    s.catalogBlockEntries = static_cast<std::size_t>(n);
    return {};
  }
  // These two guards cover all that follows: past them an ftfault has a target, and any other
  // keyword has a file in the last volume, so the back() calls below never meet an empty vector.
  if (w[0] == "ftfault" && target == FaultTarget::None)
    return "a ftfault line needs a volume, file or memory line before it";
  // The last volume itself must have a file. A record right after a new volume line is refused
  // even if an earlier volume has files.
  if (w[0] != "ftfault" && (s.volumes.empty() || s.volumes.back().files.empty()))
    return "a " + w[0] + " line needs a file line before it";
  if (w[0] == "record") {
    ZepFile& f = s.volumes.back().files.back();
    std::string why;
    auto bytes = unescape(rest, why);
    if (!bytes) return why;
    // Rounds up to a multiple of three bytes with zeros: 4 bytes give (4 + 2) / 3 * 3 = 6, while 3
    // stay 3. The size limit is tested after this, on the padded length.
    bytes->resize((bytes->size() + 2) / 3 * 3, 0);
    if (bytes->size() > kMaxRecordSize) return fmt::format("a record holds at most {} bytes", kMaxRecordSize);
    if (f.fillCount) return "records come before a records line";
    f.records.push_back(std::move(*bytes));
    return {};
  }
  if (w[0] == "records") {
    ZepFile& f = s.volumes.back().files.back();
    std::int64_t count = 0, size = 0;
    // The size must already be a multiple of three here, where a record line is padded to one.
    if (w.size() != 3 || !parseNumber(w[1], count) || !parseNumber(w[2], size) || size % 3 ||
        size > static_cast<std::int64_t>(kMaxRecordSize) || count > 100000000)
      return fmt::format("expected: records COUNT SIZE (a multiple of 3, at most {})", kMaxRecordSize);
    f.fillCount = static_cast<std::uint64_t>(count);
    f.fillSize = static_cast<std::uint32_t>(size);
    return {};
  }
  // ftfault KIND [ARG] at BLOCK [times N]
  TransferFault fault;
  // `at` is the index where the word "at" should stand: 2 after a kind alone, 3 after a kind with
  // an argument, and 0 for a kind that was not recognised, which makes the shape test fail.
  std::size_t at = 2;
  const std::string kind = w.size() > 1 ? w[1] : "";
  using Kind = TransferFault::Kind;
  std::int64_t v = 0;
  if (kind == "status" && w.size() > 2 && parseNumber(w[2], v) && v > 0 && v <= 0xFFFFFF) {
    fault.kind = Kind::Status;
    fault.status = static_cast<std::uint32_t>(v);
    at = 3;
  } else if (kind == "silence") {
    fault.kind = Kind::Silence;
  } else if (kind == "quiet") {
    fault.kind = Kind::Quiet;
  } else if (kind == "reset") {
    fault.kind = Kind::Reset;
  } else if (kind == "lie" && w.size() > 2 && (w[2] == "count" || w[2] == "length" || w[2] == "word")) {
    fault.kind = w[2] == "count" ? Kind::LieCount : w[2] == "length" ? Kind::LieLength : Kind::LieWord;
    at = 3;
  } else {
    at = 0;
  }
  std::int64_t block = 0, times = 0;
  // For "ftfault lie count at 5 times 2", `at` is 3 and there are 3 + 4 = 7 words, so block is
  // w[4] = 5 and times is w[6] = 2. Without the "times" part the size must be at + 2, and times
  // stays 0.
  const bool shape = at != 0 && (w.size() == at + 2 || w.size() == at + 4) && w[at] == "at" &&
                     parseNumber(w[at + 1], block) && block >= 1 && block <= 0xFFFFFF &&
                     (w.size() == at + 2 || (w[at + 2] == "times" && parseNumber(w[at + 3], times) && times >= 1 &&
                                              times <= 1000000));
  if (!shape)
    return "expected: ftfault status CODE|silence|quiet|reset|lie count|length|word at BLOCK [times N]";
  fault.block = static_cast<std::uint32_t>(block);
  fault.times = static_cast<int>(times);
  // `target` was set by the line that added the last item of its kind, so that item is the one
  // meant. A new volume line also moves the target off the files of the volume before.
  if (target == FaultTarget::Volume) s.volumes.back().faults.push_back(fault);
  else if (target == FaultTarget::File) s.volumes.back().files.back().faults.push_back(fault);
  else s.memory.back().faults.push_back(fault);
  return {};
}

}  // namespace

// Gives up at the first bad line. The result then still carries whatever was read before it, so
// callers must look at `ok` before they use the scenario.
ScenarioResult parseScenario(const std::string& text) {
  ScenarioResult r;
  std::istringstream in(text);
  int number = 0;
  FaultTarget target = FaultTarget::None;
  // Cut sizes by port, kept just for this parse: a ly2cut line acts on later ly2 and ly2repeat
  // lines, not on steps already in the script.
  std::map<int, std::size_t> ly2Cut;
  // Captures by reference, so `number` is that of the line being read when the error occurs.
  auto fail = [&](const std::string& why) {
    r.ok = false;
    r.error = fmt::format("line {}: {}", number, why);
    return r;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The comment is cut off before any text is unescaped, so a # inside a say, record or reply
    // text has to be written as \x23.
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
      // The keyword must fit the port: lyr2 wants a Lyr2 channel, while port wants a slot that is
      // neither a Lyr2 port nor the system port.
      if (lyr2 ? !nodequery::lyr2ChannelOfPort(port)
               : (!nodequery::slotOfPort(port) || nodequery::isLyr2Port(port) || port == nodequery::kSystemPort))
        return fail(fmt::format("{} is not a {} of the node port plan", port, lyr2 ? "Lyr2 channel" : "device port"));
      Scenario::Device d{port, {true, 0, restAfter(line, 3)}};
      if (!net::parseIPv4(w[2], d.connection.workstationAddress)) return fail("bad workstation address '" + w[2] + "'");
      if (d.connection.description.size() > nodequery::StatusBody::kDescriptionSize)
        return fail("description longer than 24 characters");
      r.scenario.devices.push_back(std::move(d));
    } else if (w[0] == "revision" || w[0] == "state") {
      std::int64_t port = 0, value = 0;
      if (w.size() != 3 || !parseNumber(w[1], port) || !parseNumber(w[2], value) || value > 0xFFFFFFFFLL)
        return fail("expected: " + w[0] + " PORT VALUE (32 bits)");
      // Clamped before the cast, so that a large number cannot wrap round to a real port:
      // 4294972296 cut to 32 bits would be 5000.
      const int p = static_cast<int>(std::min<std::int64_t>(port, INT32_MAX));
      // State lines are held to slot ports because statusBody dereferences slotOfPort for each of
      // them; a revision may belong to a Lyr2 channel as well.
      const bool known = w[0] == "state" ? nodequery::slotOfPort(p).has_value()
                                         : (nodequery::slotOfPort(p) || nodequery::lyr2ChannelOfPort(p));
      if (!known) return fail(fmt::format("{} is not a port of the node port plan", port));
      (w[0] == "state" ? r.scenario.states : r.scenario.revisions)[p] = static_cast<std::uint32_t>(value);
    } else if (w[0] == "reply" || w[0] == "reply-hex") {
      std::int64_t command = 0;
      if (w.size() < 2 || !parseNumber(w[1], command) || command > 255)
        return fail("expected: " + w[0] + " COMMAND (0..255) ...");
      std::vector<std::uint8_t> body;
      if (w[0] == "reply") {
        std::string why;
        auto bytes = unescape(restAfter(line, 2), why);
        if (!bytes) return fail(why);
        body = std::move(*bytes);
      } else {
        for (std::size_t i = 2; i < w.size(); ++i) {
          unsigned v = 0;
          auto [end, ec] = std::from_chars(w[i].data(), w[i].data() + w[i].size(), v, 16);
          // Each word is one byte of one or two digits, so "0D 0A" is taken and "0D0A" refused.
          if (ec != std::errc() || end != w[i].data() + w[i].size() || w[i].size() > 2)
            return fail("bad byte '" + w[i] + "'");
          body.push_back(static_cast<std::uint8_t>(v));
        }
      }
      // Must come before the header is made, where the length is narrowed to 16 bits.
      if (body.size() > nodequery::kMaxBodySize)
        return fail(fmt::format("a reply body holds at most {} bytes", nodequery::kMaxBodySize));
      // The announced length counts the header along with the body. An empty body is allowed and
      // gives a reply that is a header alone.
      const auto header = nodequery::makeReplyHeader(static_cast<std::uint16_t>(nodequery::kHeaderSize + body.size()));
      std::vector<std::uint8_t> reply(header.begin(), header.end());
      reply.insert(reply.end(), body.begin(), body.end());
      // A later line for the same command replaces the earlier reply.
      r.scenario.replies[static_cast<int>(command)] = std::move(reply);
    } else if (w[0] == "link" || w[0] == "say" || w[0] == "hex" || w[0] == "pause" || w[0] == "value" ||
               w[0] == "fault" || w[0] == "ly2" || w[0] == "ly2start" || w[0] == "ly2repeat" || w[0] == "ly2cut" || w[0] == "lines" ||
               w[0] == "repeat" || w[0] == "answer") {
      if (w.size() < 2) return fail("expected: " + w[0] + " PORT ...");
      std::int64_t port = 0;
      if (!parseNumber(w[1], port) || port > 65535) return fail("bad port '" + w[1] + "'");
      if (!isLinkPort(static_cast<int>(port)))
        return fail(fmt::format("{} is not a link port of the node port plan", port));
      // Indexing creates the plan, so any of these keywords, even answer or ly2start, is enough to
      // list the port in `links` with the default plan.
      PortPlan& plan = r.scenario.links[static_cast<int>(port)];
      // Reads word `at` as a code from 1 to 0x7FFFFFFF. `out` is left alone when the word is
      // missing or out of range.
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
          // Without a count the refusal is the port's standing policy; with one, the branch below
          // queues it in `helloRefusals` and leaves `plan.hello` as it was.
          plan.hello = HelloPolicy::Refuse;
          plan.refuseCode = linkcontrol::ERR_DEV_INUSE;
        } else if ((how == "in-use" || how == "retry") && w.size() >= 4 && w.size() <= 5) {
          std::int64_t times = 0;
          // The step defaults to open for in-use and to confirm for retry, and retry takes no
          // other. So "in-use 3" queues three ERR_DEV_INUSE at open, and "retry 2" queues two
          // ERR_WRONG_INT at confirm.
          const std::string step = w.size() == 5 ? w[4] : how == "retry" ? "confirm" : "open";
          if (!parseNumber(w[3], times) || times < 1 || times > 1000000 || (step != "open" && step != "confirm") ||
              (how == "retry" && step != "confirm"))
            return fail("expected: link PORT in-use TIMES [open|confirm] or link PORT retry TIMES");
          r.scenario.helloRefusals[static_cast<int>(port)].push_back({step == "open" ? linkcontrol::HelloStep::Open : linkcontrol::HelloStep::Confirm,
                                   how == "retry" ? linkcontrol::ERR_WRONG_INT : linkcontrol::ERR_DEV_INUSE,
                                   static_cast<int>(times)});
        } else if (how == "refuse" && w.size() == 4 && code(3, plan.refuseCode)) {
          plan.hello = HelloPolicy::Refuse;
        } else {
          return fail("expected: link PORT accept|silent|in-use|refuse CODE");
        }
      } else if (w[0] == "repeat") {
        if (w.size() != 2) return fail("expected: repeat PORT");
        // One marker a port: the steps after it are the repeated part, and the check at the end of
        // the parse looks from the first marker it finds.
        if (std::any_of(plan.script.begin(), plan.script.end(),
                        [](const ScriptStep& st) { return st.kind == ScriptStep::Kind::Repeat; }))
          return fail(fmt::format("port {} repeats already", port));
        plan.script.push_back(ScriptStep::repeatFromHere());
      } else if (w[0] == "answer") {
        std::string why;
        auto bytes = unescape(restAfter(line, 2), why);
        if (!bytes) return fail(why);
        if (bytes->empty()) return fail("answer wants a text");
        // Kept apart from the script, one for each port; a later answer line replaces it.
        r.scenario.answers[static_cast<int>(port)] = std::move(*bytes);
      } else if (w[0] == "say") {
        std::string why;
        auto bytes = unescape(restAfter(line, 2), why);
        if (!bytes) return fail(why);
        if (bytes->empty()) return fail("say wants a text");
        plan.script.push_back(ScriptStep::send(std::move(*bytes)));
      } else if (w[0] == "ly2start") {
        // The host's answer to a Lyr2 station's link start.
        if (!nodequery::lyr2ChannelOfPort(static_cast<int>(port)))
          return fail(fmt::format("{} is not a Lyr2 channel of the node port plan", port));
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!ly2command::encodeScript(restAfter(line, 2), bytes, &why)) return fail(why);
        if (bytes.empty()) return fail("ly2start wants commands");
        // Stored whole: the port's cut size plays no part in a link start answer.
        r.scenario.linkStartAnswers[static_cast<int>(port)] = std::move(bytes);
      } else if (w[0] == "ly2" || w[0] == "ly2repeat") {
        // Lyr2 host commands by name (outside/ly2command/ENCODING.md), sent
        // in blocks of the port's cut size (one block without one); with
        // ly2repeat, the commands that many times over.
        std::int64_t times = 1;
        if (w[0] == "ly2repeat" && (w.size() < 4 || !parseNumber(w[2], times) || times < 1 || times > 1000000))
          return fail("expected: ly2repeat PORT TIMES COMMANDS");
        std::vector<std::uint8_t> once;
        std::string why;
        if (!ly2command::encodeScript(restAfter(line, w[0] == "ly2" ? 2 : 3), once, &why)) return fail(why);
        if (once.empty()) return fail(w[0] + " wants commands");
        std::vector<std::uint8_t> bytes;
        for (std::int64_t i = 0; i < times; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
        // The cut runs over the repeated bytes as one stream, so a block may begin in mid-command:
        // 10 bytes three times with a cut of 12 go out as 12, 12 and 6. The cut is never 0, which
        // would loop for ever, since ly2cut wants at least 1 and the commands are not empty.
        const std::size_t cut = ly2Cut.count(static_cast<int>(port)) ? ly2Cut[static_cast<int>(port)] : bytes.size();
        for (std::size_t at = 0; at < bytes.size(); at += cut)
          plan.script.push_back(ScriptStep::send(std::vector<std::uint8_t>(
              bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(std::min(bytes.size(), at + cut)))));
      } else if (w[0] == "lines") {
        // Numbered printer lines "LINE 000001" CR LF, a form feed after
        // every EVERY-th; with a rate, in slices of a tenth of a second.
        std::int64_t count = 0, rate = 0, every = 0;
        bool ok = w.size() >= 3 && parseNumber(w[2], count) && count >= 1 && count <= 1000000;
        // Options come in pairs in either order. An accepted value is at least 1, so a non-zero
        // `*into` means the option was given before, and a second one is refused.
        for (std::size_t i = 3; ok && i < w.size(); i += 2) {
          std::int64_t* into = w[i] == "rate" ? &rate : w[i] == "ff" ? &every : nullptr;
          ok = into && *into == 0 && i + 1 < w.size() && parseNumber(w[i + 1], *into) && *into >= 1 && *into <= 1000000;
        }
        if (!ok) return fail("expected: lines PORT COUNT [rate LINES-A-SECOND] [ff EVERY]");
        // Without a rate all lines go in a single send. A rate below 10 would give slices of 0
        // lines, hence the minimum of 1.
        const std::int64_t slice = rate == 0 ? count : std::max<std::int64_t>(1, rate / 10);
        std::vector<std::uint8_t> bytes;
        for (std::int64_t n = 1; n <= count; ++n) {
          const std::string text = fmt::format("LINE {:06}\r\n", n);
          bytes.insert(bytes.end(), text.begin(), text.end());
          // Added before the slice is closed, so a form feed travels in the same send as the line
          // it follows.
          if (every != 0 && n % every == 0) bytes.push_back('\f');
          if (n % slice == 0 || n == count) {
            // The exchange hands the bytes over and leaves the buffer empty for the next slice.
            plan.script.push_back(ScriptStep::send(std::exchange(bytes, {})));
            // The wait follows from the slice really used, which makes up for the rounding: at 25
            // lines a second a slice is 2 lines and the wait 2 * 1000 / 25 = 80 ms. None follows
            // the last slice.
            if (rate != 0 && n != count) plan.script.push_back(ScriptStep::wait(std::chrono::milliseconds(slice * 1000 / rate)));
          }
        }
      } else if (w[0] == "ly2cut") {
        std::int64_t n = 0;
        if (w.size() != 3 || !parseNumber(w[2], n) || n < 1 || n > 12276) return fail("expected: ly2cut PORT BYTES");
        ly2Cut[static_cast<int>(port)] = static_cast<std::size_t>(n);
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
        // With fill, the pause in slices, a fill byte (NUL) after each whole
        // one.
        std::int64_t ms = 0, every = 0;
        const bool filled = w.size() == 5 && w[3] == "fill";
        if ((w.size() != 3 && !filled) || !parseNumber(w[2], ms) || ms > 3600000)
          return fail("expected: pause PORT MILLISECONDS");
        // With EVERY from 1 to MILLISECONDS the loop below comes to an end and sends at least one
        // fill byte.
        if (filled && (!parseNumber(w[4], every) || every < 1 || every > ms))
          return fail("expected: pause PORT MILLISECONDS fill EVERY (1 to MILLISECONDS)");
        if (!filled) every = ms;
        std::int64_t left = ms;
        // "pause PORT 1000 fill 300" becomes three waits of 300 ms, each followed by a NUL, and
        // then a wait of 100 ms with none after it.
        for (; filled && left >= every; left -= every) {
          plan.script.push_back(ScriptStep::wait(std::chrono::milliseconds(every)));
          plan.script.push_back(ScriptStep::send({0}));
        }
        // A plain pause is put in the script even at 0 ms; a filled one that divides evenly needs
        // no last wait.
        if (left > 0 || !filled) plan.script.push_back(ScriptStep::wait(std::chrono::milliseconds(left)));
      } else if (w[0] == "value") {
        std::int64_t v = 0;
        if (w.size() != 3 || !parseNumber(w[2], v) || v > 0xFFFF) return fail("expected: value PORT 0..65535");
        plan.script.push_back(ScriptStep::value(static_cast<std::uint16_t>(v)));
      } else {
        const std::string what = w.size() > 2 ? w[2] : "";
        // Stays 0 when close is given without a code.
        std::int32_t closeCode = 0;
        if (what == "reset" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Reset));
        else if (what == "hangup" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Hangup));
        else if (what == "silence" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Silence));
        else if (what == "badlength" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::BadLength));
        else if (what == "deaf" && w.size() == 3) plan.script.push_back(ScriptStep::breakWith(LinkFault::Deaf));
        else if (what == "close" && (w.size() == 3 || (w.size() == 4 && code(3, closeCode))))
          plan.script.push_back(ScriptStep::breakWith(LinkFault::Close, closeCode));
        else return fail("expected: fault PORT reset|hangup|silence|deaf|badlength|close [CODE]");
      }
    } else if (w[0] == "volume" || w[0] == "file" || w[0] == "record" || w[0] == "records" || w[0] == "ftfault" ||
               w[0] == "memory" || w[0] == "word" || w[0] == "clock" || w[0] == "catalog-block") {
      if (auto why = parseFileTransferLine(r.scenario, target, w, restAfter(line, 1)); !why.empty()) return fail(why);
    } else {
      return fail("unknown keyword '" + w[0] + "'");
    }
  }
  // A repeated part without a pause would send without end.
  for (const auto& [port, plan] : r.scenario.links) {
    // This can be judged once all lines are read, as the pause may come on any line after the
    // repeat. Pauses before the marker do not count, nor do those of 0 ms; the waits of a lines or
    // a filled pause line do.
    const auto from = std::find_if(plan.script.begin(), plan.script.end(),
                                   [](const ScriptStep& st) { return st.kind == ScriptStep::Kind::Repeat; });
    if (from == plan.script.end()) continue;
    const bool paused = std::any_of(from, plan.script.end(), [](const ScriptStep& st) {
      return st.kind == ScriptStep::Kind::Pause && st.pause.count() > 0;
    });
    if (!paused) {
      // The error names the port and no line, because it concerns the script as a whole.
      r.error = fmt::format("port {}: what follows repeat needs a pause", port);
      return r;
    }
  }
  r.ok = true;
  return r;
}

// The caller owns the node. Its clock is set when the scenario has a clock line, which gives date
// and time together, so testing the date is enough.
std::unique_ptr<FileTransferNode> FileTransferNodeFor(const Scenario& scenario) {
  auto node = std::make_unique<FileTransferNode>(scenario.volumes, scenario.memory);
  if (!scenario.nodeDate.empty()) node->setClock(scenario.nodeDate, scenario.nodeTime);
  node->setCatalogBlockEntries(scenario.catalogBlockEntries);
  return node;
}

}  // namespace vor::nemsim

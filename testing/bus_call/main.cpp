// bus_call: creates one object of a class and calls its members in turn,
// the way a client program does, then lets the object go and ends.
//   bus_call [--timeout S] PROGID MEMBER[=ARG,...]...
// The class is found in the class table by ProgID or class ID and its server
// is started (with "-Embedding") when its kind calls for it, as for any
// client's creation. Each argument is a Long when it reads as a whole number
// that fits one, text otherwise. The result of each call is printed as
//   MEMBER: <result>
// --timeout S bounds the server's start and each call (default 30 s).
// Ends with 0 when every call went through, 1 with the error on standard
// error when the creation or a call failed, 2 for bad arguments.
#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bus/error.h"
#include "platform/bus/object.h"

namespace {

using vor::bus::Value;

struct Call {
  std::string member;
  std::vector<Value> args;
};

constexpr const char* kUsage = "usage: bus_call [--timeout S] PROGID MEMBER[=ARG,...]...";

int usage(const std::string& why) {
  std::fprintf(stderr, "bus_call: %s\n%s\n", why.c_str(), kUsage);
  return 2;
}

Value argument(std::string_view text) {
  std::int32_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return n;
  return std::string(text);
}

Call parseCall(std::string_view text) {
  Call call;
  const auto eq = text.find('=');
  call.member = std::string(text.substr(0, eq));
  if (eq == std::string_view::npos) return call;
  std::string_view rest = text.substr(eq + 1);
  for (;;) {
    const auto comma = rest.find(',');
    call.args.push_back(argument(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int timeout = 30;
  if (args.size() >= 2 && args[0] == "--timeout") {
    const auto t = args[1];
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), timeout);
    if (error != std::errc() || end != t.data() + t.size() || timeout <= 0)
      return usage("--timeout takes a number of seconds above 0");
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return usage("a class and at least one member are needed");
  const std::string progId(args[0]);
  std::vector<Call> calls;
  for (std::size_t i = 1; i < args.size(); ++i) {
    calls.push_back(parseCall(args[i]));
    if (calls.back().member.empty()) return usage("a member without a name: '" + std::string(args[i]) + "'");
  }

  const auto bound = std::chrono::seconds(timeout);
  vor::bus::CreateOptions options;
  options.startTimeout = bound;
  options.call = vor::bus::CallOptions::within(bound);
  try {
    auto object = vor::bus::Object::create(progId, options);
    for (const auto& c : calls) {
      const Value result = object.call(c.member, c.args, options.call);
      std::printf("%s: %s\n", c.member.c_str(), vor::bus::describe(result).c_str());
    }
    object.release();
  } catch (const vor::bus::Error& e) {
    std::fprintf(stderr, "bus_call: %s: %s\n", progId.c_str(), e.what());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

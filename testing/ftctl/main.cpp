// ftctl: drives one file transfer server request from the command line, the
// way the file transfer client does, and prints what the server reports.
//   ftctl [--timeout S] EMULATORID MEMBER[=ARG,...]...
// Creates Hoxley.Application, calls StartFileTransfer with a message-only
// window of its own and EMULATORID, then the members given, in order (each
// argument typed as the member takes it: text, integer, or Boolean written
// as 0/1), then SetValidateandConnect. Each notice is printed as
//   notice 0x511 WM_FT_STATUS 0
// followed by what ftctl fetches for it: "status: <line>" (GetServerStatus),
// "file: <name>" (GetCorrectedWinNTFileName), "entry: <n>"
// (GetReceiveListNumber). At the end of the request (WM_FT_REQUEST_ENDED, or
// for a catalog WM_FT_CATALOG_DONE, for a media status WM_FT_MEDIA_DONE) it
// calls CloseServerApp and ends with 0 when the request succeeded, or 1 when
// a status line reported a failure (the last such line goes to stderr). An
// emulator ID whose row the server cannot load ends it at once with 1.
// Otherwise it ends non-zero with a message: 2 bad arguments, 1 no class or a
// failed call, 3 no end notice within the time limit (default 600 s).
// `ftctl --help` lists the members it can set.
#include <QCoreApplication>
#include <QTimer>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_transfer/server/common/automation_members.h"
#include "file_transfer/server/common/server_messages.h"
#include "platform/bus/error.h"
#include "platform/bus/object.h"
#include "platform/windows/windows.h"

namespace {

using vor::bus::Value;
namespace hx = vor::hoxley;

struct Call {
  std::string member;
  std::vector<Value> args;
};

constexpr const char* kUsage = "usage: ftctl [--timeout S] EMULATORID MEMBER[=ARG,...]...";

int usage(const std::string& why) {
  std::fprintf(stderr, "ftctl: %s\n%s\n(ftctl --help lists the members)\n", why.c_str(), kUsage);
  return 2;
}

// One example per member a request can be set up with; the request starts
// after the last one given.
constexpr std::pair<const char*, const char*> kExamples[] = {
    {"SetTransferType", "SetTransferType=,1  (1 receive, 2 send, 3 catalog, 4 memory read, 5 multiple receive, "
                        "6 directive, 8 media status, 9 delete, 10 rename)"},
    {"SetVolume", "SetVolume=D00001"},
    {"SetFileName", "SetFileName=ABC"},
    {"SetPassword", "SetPassword=PW"},
    {"SetNTPath", "SetNTPath=/tmp/in/"},
    {"SetNTFile", "SetNTFile=ABC.TXT"},
    {"SetDirectivePath", "SetDirectivePath=/tmp/run.dir"},
    {"SetWorkStationid", "SetWorkStationid=WS1"},
    {"SetNemidDescription", "SetNemidDescription=DEMO-NEM"},
    {"SetFileType", "SetFileType=TXT"},
    {"SetStripRecordFlag", "SetStripRecordFlag=1"},
    {"SetOverWriteFlag", "SetOverWriteFlag=1"},
    {"SetStripContrlChar", "SetStripContrlChar=0"},
    {"LoadMultipleReceiveFileList", "LoadMultipleReceiveFileList=/tmp/list.txt"},
    {"SetStartAddr", "SetStartAddr=512,0"},
    {"SetWordlength", "SetWordlength=128,0"},
    {"SetLinkLoadFlag", "SetLinkLoadFlag=0"},
    {"Set24BitSave", "Set24BitSave=0"},
    {"SetAppendDateFlag", "SetAppendDateFlag=0"},
    {"SetDeviceNumber", "SetDeviceNumber=3,0"},
    {"SetKestraCatalogName", "SetKestraCatalogName=/tmp/catalog.mdb"},
    {"SetManualDirective", "SetManualDirective=1"},
    {"RenameZepFile", "RenameZepFile=XYZ,QQ"},
    {"SetZepFileType", "SetZepFileType=512"},
    {"SetMediaDBPath", "SetMediaDBPath=/tmp/media.mdb"},
    {"SetVisibility", "SetVisibility=1"},
};

int help() {
  std::printf("%s\n\nDrives one request of the file transfer server (Hoxley.Application) for the\n"
              "emulation EMULATORID and prints each notice and status line. Exit status: 0 the\n"
              "request succeeded, 1 it failed (its last failure line on stderr), the server\n"
              "could not be reached or has no row for EMULATORID, 2 bad usage, 3 no end within\n"
              "--timeout seconds (600).\n\n"
              "Members, with an example each (Booleans are 0 or 1):\n",
              kUsage);
  for (const auto& [member, example] : kExamples) {
    const hx::AutomationMember* m = hx::findAutomationMember(member);
    if (m) std::printf("  %s\n", example);
  }
  std::printf("\nExample: ftctl 11 SetTransferType=,1 SetVolume=D00001 SetFileName=ABC SetPassword=PW "
              "SetNTPath=/tmp/in/ SetNTFile=ABC\n");
  return 0;
}

// Whether a status line reports that the request, or one of its entries,
// failed. Lines of a step the server retries by itself are not an outcome:
// a retry that runs out ends with a line of its own.
bool reportsFailure(const std::string& line) {
  static const char* const transient[] = {"Vor failed to connect", "Retry attempt", "Watchdog was triggered",
                                          "Waiting 10 Seconds", "File transfer is already in use", "Warning"};
  for (const char* t : transient)
    if (line.starts_with(t)) return false;
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const failure[] = {"fail",    "error",   "err=",         "err =",       "abort",
                                        "illegal", "invalid", "unrecoverable", "retry limit", "exception",
                                        "skipping"};
  for (const char* f : failure)
    if (lower.find(f) != std::string::npos) return true;
  return false;
}

bool integerOf(const std::string& text, std::int32_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto next = text.find(by, at);
    out.push_back(text.substr(at, next - at));
    if (next == std::string::npos) return out;
    at = next + 1;
  }
}

// MEMBER or MEMBER=ARG,...; an error text when it does not fit the member.
std::string parseCall(const std::string& text, Call& call) {
  const auto eq = text.find('=');
  const std::string name = text.substr(0, eq);
  const hx::AutomationMember* m = hx::findAutomationMember(name);
  if (!m) return "no member " + name;
  call.member = std::string(m->name);
  const std::vector<std::string> given = eq == std::string::npos ? std::vector<std::string>{} : split(text.substr(eq + 1), ',');
  if (given.size() != m->args.size())
    return fmt::format("{} takes {} arguments, not {}", m->name, m->args.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    std::int32_t n = 0;
    switch (m->args[i]) {
      case 'T':
        call.args.emplace_back(given[i]);
        break;
      case 'I':
        if (!integerOf(given[i], n)) return fmt::format("{} argument {} must be a whole number", m->name, i + 1);
        call.args.emplace_back(n);
        break;
      default:  // a Boolean
        if (given[i] != "0" && given[i] != "1") return fmt::format("{} argument {} must be 0 or 1", m->name, i + 1);
        call.args.emplace_back(std::int16_t(given[i] == "1" ? -1 : 0));
        break;
    }
  }
  return {};
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Prints each line; the last one that reports a failure is kept in `failure`.
// An error of the server's database access comes as its description and
// number, then a line "Source=" naming where it arose: a failure too.
void printLines(const std::string& prefix, const std::string& text, std::string& failure) {
  std::string previous;
  for (const auto& line : split(text, '\n')) {
    std::string l = line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty()) continue;
    say(prefix + l);
    if (reportsFailure(l)) failure = l;
    else if (l.starts_with("Source=") && !previous.empty()) failure = previous + " (" + l + ")";
    previous = l;
  }
}

// The server's line for an emulator ID whose row it cannot load.
constexpr std::string_view kNoRowLine = "Failed to load File Transfer data.";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return help();
  int timeout = 600;
  std::size_t at = 0;
  if (at < args.size() && args[at] == "--timeout") {
    if (at + 1 >= args.size() || !integerOf(args[at + 1], timeout) || timeout < 1) return usage("bad --timeout");
    at += 2;
  }
  std::int32_t emulator = 0;
  if (at >= args.size() || !integerOf(args[at], emulator)) return usage("EMULATORID must be a whole number");
  if (emulator == 0) {
    // The server loads no row for ID 0, and no emulation has it.
    std::fprintf(stderr, "ftctl: emulator ID 0 names no emulation\n");
    return 1;
  }
  std::vector<Call> calls;
  for (++at; at < args.size(); ++at) {
    Call c;
    if (auto why = parseCall(args[at], c); !why.empty()) return usage(why);
    calls.push_back(std::move(c));
  }

  vor::bus::Object server;
  int exitCode = -1;
  std::string failure;
  auto finish = [&](int code, const std::string& message) {
    if (exitCode != -1) return;
    exitCode = code;
    if (!message.empty()) std::fprintf(stderr, "ftctl: %s\n", message.c_str());
    QCoreApplication::exit(code);
  };
  auto fetch = [&](const char* member) -> std::string {
    try {
      return server.call(member).toString();
    } catch (const vor::bus::Error& e) {
      finish(1, std::string(member) + " failed: " + e.what());
      return {};
    }
  };

  vor::windows::Window window("ftctl", [&](std::uint32_t msg, std::int64_t wParam, std::int64_t) {
    const auto name = hx::noticeName(msg);
    if (name.empty() || exitCode != -1) return false;
    say(fmt::format("notice {:#05x} {} {}", msg, name, wParam));
    switch (msg) {
      case hx::WM_FT_STATUS: {
        const std::string text = fetch("GetServerStatus");
        printLines("status: ", text, failure);
        if (text.find(kNoRowLine) != std::string::npos) {
          // Without its row the server has no node to reach: it would only retry.
          try {
            server.call("CloseServerApp");
          } catch (const vor::bus::Error&) {
          }
          finish(1, fmt::format("emulator ID {} has no row the server can load from the configuration database "
                                "(the server says: {})",
                                emulator, kNoRowLine));
        }
        break;
      }
      case hx::WM_FT_FILE_NAMED:
        say("file: " + fetch("GetCorrectedWinNTFileName"));
        try {
          say(fmt::format("entry: {}", server.call("GetReceiveListNumber").toLong()));
        } catch (const vor::bus::Error& e) {
          finish(1, std::string("GetReceiveListNumber failed: ") + e.what());
        }
        break;
      case hx::WM_FT_REQUEST_ENDED:
      case hx::WM_FT_CATALOG_DONE:
      case hx::WM_FT_MEDIA_DONE:
        printLines("status: ", fetch("GetServerStatus"), failure);
        try {
          server.call("CloseServerApp");
        } catch (const vor::bus::Error& e) {
          finish(1, std::string("CloseServerApp failed: ") + e.what());
        }
        if (failure.empty()) finish(0, {});
        else finish(1, "the request failed: " + failure);
        break;
      default:
        break;
    }
    return true;
  }, vor::windows::WindowOptions{0, true});

  try {
    server = vor::bus::Object::create(hx::kProgId);
  } catch (const vor::bus::Error& e) {
    std::fprintf(stderr, "ftctl: cannot create %s: %s\n", std::string(hx::kProgId).c_str(), e.what());
    return 1;
  }
  try {
    server.call("StartFileTransfer", {std::string(), static_cast<std::int32_t>(window.handle()), emulator});
    for (const auto& c : calls) server.call(c.member, c.args);
    server.call("SetValidateandConnect");
  } catch (const vor::bus::Error& e) {
    std::fprintf(stderr, "ftctl: %s\n", e.what());
    return 1;
  }
  QTimer::singleShot(std::chrono::seconds(timeout), [&] {
    finish(3, fmt::format("no end of the request within {} seconds", timeout));
  });
  const int code = exitCode != -1 ? exitCode : app.exec();
  return code;
}

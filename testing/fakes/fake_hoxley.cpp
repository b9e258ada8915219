// A recording stand-in for the file transfer server's class
// Hoxley.Application, for the tests of its clients (the executive's
// scheduler and notice hook, the file transfer client). Like the real
// server it is a single-use class: every created object is a process of
// its own, which ends when its object is released or after CloseServerApp.
//
// Every call is written as one line to the record file:
//   p<pid> <Member> [<argument>]...
// (texts in full between quotes, other values as vor::bus::describe shows them). Answers and notices come
// from a script, read afresh at every call; each line is
//   <Member>: <action>
// and the actions of the called member run, in order, after the call was
// recorded:
//   status <text>           appends <text> CR LF to the status text (GetServerStatus empties it)
//   error <text>            appends <text> to the error text (GetErrorStatus empties it)
//   post <msg> [<w> [<l>]]  posts a notice (numbers, 0x... allowed) to the window of StartFileTransfer
//   answer <text>           the member's result, in place of its usual one
//   fail <number> <text>    the call fails with that server error
// Blank lines and lines beginning with "#" are skipped. GetRunningStatus
// answers true and empties both texts, as the server does.
//
// Files: $VOR_FAKE_HOXLEY_LOG and $VOR_FAKE_HOXLEY_SCRIPT, by default
// hoxley.log and hoxley.script in $VOR_TEST_SCRATCH.
// "-RegServer"/"-UnregServer" (un)register the class with this program as
// its server.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/bus/server.h"
#include "platform/windows/windows.h"
#include "testing/fakes/fake_support.h"

namespace {

using vor::bus::CallArgs;
using vor::bus::Value;

QString logFile() { return vor::fakes::scratchFile("VOR_FAKE_HOXLEY_LOG", "hoxley.log"); }

struct Action {
  QString verb;
  QString rest;
};

std::vector<Action> actionsFor(std::string_view member) {
  std::vector<Action> out;
  QFile script(vor::fakes::scratchFile("VOR_FAKE_HOXLEY_SCRIPT", "hoxley.script"));
  if (!script.open(QIODevice::ReadOnly)) return out;
  const QString wanted = QString::fromUtf8(member.data(), static_cast<int>(member.size()));
  for (const QByteArray& raw : script.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0 || line.left(colon).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
    const QString action = line.mid(colon + 1).trimmed();
    const int blank = action.indexOf(QLatin1Char(' '));
    out.push_back({blank < 0 ? action : action.left(blank), blank < 0 ? QString() : action.mid(blank + 1)});
  }
  return out;
}

std::int64_t number(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok, 0);
  return ok ? v : 0;
}

// The members with their dispatch IDs and argument counts.
struct Member {
  std::string_view name;
  std::int32_t dispid;
  int args;
};
constexpr Member kMembers[] = {
    {"SetVisibility", 1, 1},        {"StartFileTransfer", 2, 3},     {"SetTransferType", 3, 2},
    {"SetVolume", 4, 1},            {"SetFileName", 5, 1},           {"SetNTPath", 6, 1},
    {"SetNTFile", 7, 1},            {"SetDirectivePath", 8, 1},      {"SetWorkStationid", 9, 1},
    {"CloseServerApp", 10, 0},      {"SetValidateandConnect", 11, 0}, {"SetNemidDescription", 12, 1},
    {"SetFileType", 13, 1},         {"SetStripRecordFlag", 14, 1},   {"SetOverWriteFlag", 15, 1},
    {"SetStripContrlChar", 16, 1},  {"SetPassword", 17, 1},          {"LoadMultipleReceiveFileList", 18, 1},
    {"SetStartAddr", 19, 2},        {"SetWordlength", 20, 2},        {"GetVorCommErrorDescription", 21, 1},
    {"SetLinkLoadFlag", 22, 1},     {"GetServerStatus", 23, 0},      {"Set24BitSave", 24, 1},
    {"GetCorrectedWinNTFileName", 25, 0}, {"SetAppendDateFlag", 26, 1}, {"SetDeviceNumber", 27, 2},
    {"AbortServerApp", 28, 0},      {"GetNemid", 29, 0},             {"SetKestraCatalogName", 30, 1},
    {"GetRunningStatus", 31, 0},    {"ResetNemConnection", 32, 0},   {"SetManualDirective", 33, 1},
    {"RenameZepFile", 34, 2},       {"SetZepFileType", 35, 1},       {"SetMediaDBPath", 36, 1},
    {"GetReceiveListNumber", 37, 0}, {"GetErrorStatus", 38, 0},
};

class Application : public vor::bus::ServedObject {
 public:
  Value invoke(std::string_view name, CallArgs& a) override {
    for (const Member& m : kMembers)
      if (vor::bus::detail::sameMember(m.name, name)) return run(m, a);
    throw vor::bus::Error::unknownMember(name);
  }
  Value invokeId(std::int32_t dispid, CallArgs& a) override {
    for (const Member& m : kMembers)
      if (m.dispid == dispid) return run(m, a);
    throw vor::bus::Error::unknownMember("#" + std::to_string(dispid));
  }

 private:
  Value run(const Member& m, CallArgs& a);

  vor::windows::Handle client_ = 0;
  std::string status_;
  std::string error_;
};

Value Application::run(const Member& m, CallArgs& a) {
  vor::bus::detail::checkArgumentCount(m.name, a.size(), m.args, m.args);
  const std::string_view name = m.name;
  vor::fakes::record(logFile(), vor::fakes::callLine(name, a));

  Value result;
  if (name == "StartFileTransfer") client_ = static_cast<vor::windows::Handle>(a.lng(1));
  if (name == "GetServerStatus") result = std::exchange(status_, {});
  if (name == "GetErrorStatus") result = std::exchange(error_, {});
  if (name == "GetRunningStatus") {
    status_.clear();
    error_.clear();
    result = true;
  }
  if (name == "SetKestraCatalogName") result = true;
  if (name == "GetReceiveListNumber") result = std::int32_t{0};
  if (name == "GetCorrectedWinNTFileName" || name == "GetVorCommErrorDescription" || name == "GetNemid")
    result = std::string();

  for (const Action& act : actionsFor(name)) {
    if (act.verb == QLatin1String("status")) {
      status_ += act.rest.toStdString() + "\r\n";
    } else if (act.verb == QLatin1String("error")) {
      error_ += act.rest.toStdString();
    } else if (act.verb == QLatin1String("post")) {
      const QStringList n = act.rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (!n.isEmpty() && client_ != 0)
        vor::windows::post(client_, static_cast<std::uint32_t>(number(n[0])), n.size() > 1 ? number(n[1]) : 0,
                           n.size() > 2 ? number(n[2]) : 0);
    } else if (act.verb == QLatin1String("answer")) {
      result = act.rest.toStdString();
    } else if (act.verb == QLatin1String("fail")) {
      const int blank = act.rest.indexOf(QLatin1Char(' '));
      throw vor::bus::Error::server(static_cast<std::int32_t>(number(act.rest.left(blank))),
                                    blank < 0 ? std::string() : act.rest.mid(blank + 1).toStdString());
    }
  }
  if (name == "CloseServerApp") QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  vor::bus::ServedClass cls{
      {"{433CE2DE-BF43-47AB-843A-0ADE9706A7D8}", {"Hoxley.Application"}, {}, {}, "Hoxley Application"},
      [] { return std::make_unique<Application>(); }};
  // Gone as soon as its one object is, as a single-use server goes.
  return vor::fakes::serve(argc, argv, std::move(cls), vor::bus::ClassKind::SingleUse, logFile(),
                           std::chrono::seconds(5));
}

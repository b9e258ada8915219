// The registration command, run as setup runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "outside/print_server/registration.h"
#include "platform/bus/class_table.h"
#include "platform/settings/tests/test_support.h"
#include "serial_driver/pinwick/vek_comm.h"

namespace {

using vor::bus::ClassKind;
using vor::bus::ClassTable;
using vor::settings::testsupport::HiveTest;

// Runs the installed program as a separate process and gives its exit code and both outputs; the
// tests then check the hive from their own process through ClassTable.
vor::testsupport::ProgramRun vorregsvr(const std::vector<std::string>& args) {
  return vor::testsupport::runProgram(vor::testsupport::installedProgram("vorregsvr"), args);
}

// Library, a ProgID of its class, the class ID.
struct Registered {
  std::string library, progId, clsid;
};
// The order matters to the first test, which replaces the third name by its position.
const Registered kAll[] = {
    {"Ostrankit", vor::ostrankit::kVersionIndependentProgId, vor::ostrankit::kClassId},
    {"Nisselkit", "Nissel.Support", "{A86C0340-B55A-11D2-B6E3-00104B34CB85}"},
    {"Quorrelkit", "Quorrel.Support", "{94A07BA0-D566-11D2-B707-00104B34CB85}"},
    {"Pinwick", vor::pinwick::VekComm::kVersionIndependentProgId, vor::pinwick::VekComm::kClsid},
    {"Malvordata", "Malvordata.KestraData", "{70C17429-C1EB-11D2-B6EF-00104B34CB85}"},
    {"Gatewick", vor::gatewick::kVersionIndependentProgId, vor::gatewick::kClassId},
    {"VorPrintServer", vor::printserver::kVersionIndependentProgId, vor::printserver::kClsid},
    {"Zandorview", "Zandorview.Ly2Display", "{13055087-1A9C-4D66-98CF-D15F1FDED915}"},
    {"OrqRelay", "OrqRelay.OrqRelayControl", "{4DC521C1-1008-4605-95E7-7DDBDADA4AC2}"},
    {"Ly1EchoPrinter", "Ly1EchoPrinter.EchoPrinter", "{A7B58CFC-0100-11D5-804D-0050DA05146D}"},
};

class Vorregsvr : public HiveTest {};

TEST_F(Vorregsvr, RegistersAndUnregistersEachLibrarysClassesInProcess) {
  std::vector<std::string> args;
  for (const auto& r : kAll) args.push_back(r.library);
  // Index 2 is the Quorrelkit row. The loop below still expects the server "Quorrelkit", because
  // the program stores its own spelling of the name and not the argument's.
  args[2] = "QUORRELKIT";  // names in any case
  const auto run = vorregsvr(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto& r : kAll) {
    const auto entry = ClassTable::find(r.progId);
    ASSERT_TRUE(entry) << r.library;
    EXPECT_EQ(entry->clsid, r.clsid);
    EXPECT_EQ(entry->kind, ClassKind::InProcess);
    EXPECT_EQ(entry->server, r.library);
  }

  const auto undo = vorregsvr({"/u", "Pinwick", "gatewick"});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  for (const auto& r : kAll) {
    const bool gone = r.library == "Pinwick" || r.library == "Gatewick";
    // Looked up by class ID this time, and for every row, so removing two libraries is also shown
    // to leave the others registered.
    EXPECT_EQ(ClassTable::find(r.clsid).has_value(), !gone) << r.library;
  }
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(vorregsvr({"/U", "Pinwick"}).exitCode, 0);
}

TEST_F(Vorregsvr, BadCommandLinesWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  // The first and last cases put a good library before a bad argument, which would show up any
  // writing done before all arguments are checked. "Ostrankit.dll" holds a dot, so it is taken as
  // a path and not as a library name, and "/x" has the form of a switch, so it ends in the usage
  // text.
  const Case cases[] = {
      {{"Ostrankit", "Kestrakit"}, 1, "'Kestrakit' is not a library of the suite"},
      {{"/u", "Ostrankit.dll"}, 1, "'Ostrankit.dll'"},
      {{}, 2, "usage"},
      {{"/u"}, 2, "usage"},
      {{"/x", "Ostrankit"}, 2, "usage"},
      {{"Ostrankit", "no/such/Nisselkit.dll"}, 1, "'no/such/Nisselkit.dll' is no file"},
  };
  for (const auto& c : cases) {
    const auto run = vorregsvr(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(ClassTable::find(vor::ostrankit::kClassId));
  }
}

TEST_F(Vorregsvr, AFileRegistersAndUnregistersOnlyWhatItselfRegistered) {
  namespace fs = std::filesystem;
  // The blank in the folder name makes sure that a path with blanks arrives as one argument and is
  // stored whole.
  const fs::path copies = fs::path(scratch()) / "other product" / "bin";
  fs::create_directories(copies);
  // The contents do not matter, since the program looks only at whether the file exists and at its
  // name without extension. The names cover different letter case, Gatewick's second file name, an
  // ordinary library and one that the suite does not know.
  for (const char* name : {"ostrankit.DLL", "KestraGatewick.dll", "Pinwick.dll", "ZepDSCom.dll"})
    std::ofstream(copies / name) << "copy";
  auto at = [&](const char* name) { return (copies / name).string(); };
  ASSERT_EQ(vorregsvr({"Ostrankit", "Gatewick"}).exitCode, 0);

  // The suite registered these by name: removing the copies leaves them.
  auto quiet = vorregsvr({"/u", "/s", at("ostrankit.DLL"), at("KestraGatewick.dll")});
  // Removing nothing still counts as success: the stored server is the library's name, the request
  // carries a file's path, and the two do not match.
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(ClassTable::find(vor::ostrankit::kClassId)->server, "Ostrankit");
  EXPECT_EQ(ClassTable::find(vor::gatewick::kClassId)->server, "Gatewick");

  // Registered from a file, the class names that file, and only that
  // file's unregistration removes it.
  ASSERT_EQ(vorregsvr({at("Pinwick.dll")}).exitCode, 0);
  const auto pinwick = ClassTable::find(vor::pinwick::VekComm::kVersionIndependentProgId);
  ASSERT_TRUE(pinwick);
  // The program stores the canonical path, so the expected value is made the same way; a symbolic
  // link in the scratch folder's path would otherwise make them differ.
  EXPECT_EQ(pinwick->server, fs::canonical(at("Pinwick.dll")).string());
  EXPECT_EQ(pinwick->kind, ClassKind::InProcess);
  // The reverse mismatch: the entry's server is now the file's path, so unregistering by name
  // succeeds and leaves the class in place.
  EXPECT_EQ(vorregsvr({"/u", "Pinwick"}).exitCode, 0);
  EXPECT_TRUE(ClassTable::find(vor::pinwick::VekComm::kClsid));
  EXPECT_EQ(vorregsvr({"/S", "/U", at("Pinwick.dll")}).exitCode, 0);
  EXPECT_FALSE(ClassTable::find(vor::pinwick::VekComm::kClsid));

  // Silent failures tell by the exit status alone, and write nothing.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/s", at("ZepDSCom.dll")}, {"/s", "/u", at("Nisselkit.dll")}, {"/s", at("Pinwick.dll"), "Kestrakit"}}) {
    // The three runs fail for different reasons: a file of no known library, a known library whose
    // file was never created here, and a good file next to an unknown name.
    const auto run = vorregsvr(args);
    EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out + run.err, "") << ::testing::PrintToString(args);
  }
  // The third run named a valid Pinwick.dll, so its absence shows that the unknown name held back
  // the whole command.
  EXPECT_FALSE(ClassTable::find(vor::pinwick::VekComm::kClsid));
  const auto unknown = vorregsvr({at("ZepDSCom.dll")});
  EXPECT_NE(unknown.err.find("is not a library of the suite"), std::string::npos) << unknown.err;
}

TEST_F(Vorregsvr, RefusedWriteIsReportedWithExitOne) {
  // Permission bits do not stop root from writing, so the read-only file below is a fair test for
  // an ordinary user only.
  if (::geteuid() != 0) {
    // An ordinary user: a read-only hive refuses writing.
    ASSERT_EQ(vorregsvr({"Gatewick"}).exitCode, 0);
    // Done after the registration, which needs a writable hive and leaves an entry for the refused
    // /u to act on.
    ASSERT_EQ(::chmod(std::getenv("VOR_REGISTRY"), 0444), 0);
    const auto run = vorregsvr({"/u", "Gatewick"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot unregister Gatewick"), std::string::npos) << run.err;
    return;
  }
  // As root, a user without write access to root's hive.
  vor::settings::testsupport::OpenFolder dir;
  const std::string hive = dir.path() + "/registry";
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  // Registering as root first puts the hive file in place for the chmod below, and gives an entry
  // that has to outlive the refused write.
  ASSERT_EQ(vorregsvr({"Ostrankit"}).exitCode, 0);
  // Others may read the hive but not write it, so the run gets as far as the write before it is
  // refused.
  ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);
  const std::string problems = vor::settings::testsupport::inChild(
      [](std::vector<std::string>& fail) {
        // Two libraries are named, but only the message for the first is checked; the program
        // reports each failure and goes on to the next library, ending with exit code 1.
        const auto run = vorregsvr({"Gatewick", "Pinwick"});
        if (run.exitCode != 1) fail.push_back("exit " + std::to_string(run.exitCode));
        if (run.err.find("cannot register Gatewick") == std::string::npos) fail.push_back(run.err);
      },
      true);
  // The lambda collects its findings as text instead of using expectations, and an empty text
  // means it had none.
  EXPECT_EQ(problems, "");
  EXPECT_FALSE(ClassTable::find(vor::gatewick::kClassId));
  EXPECT_TRUE(ClassTable::find(vor::ostrankit::kClassId));
}

}  // namespace

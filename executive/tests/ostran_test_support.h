// What the executive's tests share: a scratch install with its databases,
// ring log and machine settings (built in-process, or by `vor setup` and
// `vordb demo` as an operator would), the stand-ins registered in its class
// table, the ring log's records, and the files the stand-ins write.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testing/support/run_program.h"

namespace vor::ostran::testing {

// The test's scratch folder ($VOR_TEST_SCRATCH).
std::string scratch();
// A program of the tests' folder (the stand-ins): next to this test.
std::string testProgram(const std::string& name);

struct Install {
  std::string folder;  // ends in "/"
  std::string bin() const { return folder + "Bin"; }
  std::string ring() const;
};

// An install in the scratch folder, made in-process: the three databases
// with the demo configuration, an empty ring log, INSTALLPATH, DEFAULTDB
// "TRUE", the executive's release text, the message log server and the
// security library in the class table.
Install makeInstall();

// An install made by the entry script (`vor setup DIR`) and `vordb demo`;
// its Bin holds every built program.
Install setupInstall();

// Registers a stand-in of the tests' folder ("fake_hoxley", "fake_nissel")
// in the class table ("-RegServer").
void registerFake(const std::string& name);

// The text a stand-in recorded ("hoxley.log", "nissel.log" in the scratch
// folder); "" when none.
std::string readScratchFile(const std::string& name);
void writeScratchFile(const std::string& name, const std::string& text);

// The ring log's non-empty records, oldest first, as UTF-8.
std::vector<std::string> ringRecords(const Install& install);

// Whether `record` is the message log server's executive record of
// `message`, stamped at a second between `from` and `to` (inclusive).
bool isExecutiveRecord(const std::string& record, const std::string& message,
                       std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to);

}  // namespace vor::ostran::testing

// The stand-in programs a station test needs beside it: each test program
// linked under the name of the program it stands in for, in a folder of the
// test's own, and registered there.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/bus/bus.h"
#include "platform/bus/wire.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"

namespace vor::stationtest {

// Links each {test program, name} pair into `folder` and registers it;
// false, with the failure recorded, when a registration fails.
inline bool ServeStandIns(const std::string& folder, std::initializer_list<std::pair<const char*, const char*>> fakes) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (const auto& [fake, as] : fakes) {
    const std::string link = folder + "/" + as;
    fs::remove(link);
    fs::create_symlink(QCoreApplication::applicationDirPath().toStdString() + "/" + fake, link);
    const int code = testsupport::runProgram(link, {"-RegServer"}).exitCode;
    if (code != 0) {
      ADD_FAILURE() << as << " -RegServer ended with " << code;
      return false;
    }
  }
  return true;
}

// Ends the stand-ins the bus started for a test: a served program lives as
// long as its bus, and a later test on the same bus would otherwise reach
// the copy started for this one, with the environment it was started with.
inline void EndStandIns(std::initializer_list<const char*> names) {
  auto& bus = bus::Bus::session();
  for (const char* name : names) {
    const QString served = bus::wire::sharedServerName(QString::fromLatin1(name));
    const pid_t pid = bus.processOf(served, std::chrono::seconds(2));
    if (pid <= 0) continue;
    ::kill(pid, SIGTERM);
    testsupport::pumpUntil([&] { return bus.nameOwner(served).isEmpty(); });
  }
}

}  // namespace vor::stationtest

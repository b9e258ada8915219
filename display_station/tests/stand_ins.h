// The stand-in programs a station test needs beside it: each test program
// linked under the name of the program it stands in for, in a folder of the
// test's own, and registered there.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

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

}  // namespace vor::stationtest

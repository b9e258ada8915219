// Benchmarks of window programs: a scratch folder of their own for the
// machine and user hives (so that a run never touches the user's settings,
// removed when the run ends), the offscreen platform unless another is asked
// for, and the application object.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "testing/support/bench_folder.h"

namespace vor::testsupport {

// Makes <temp>/<name>.XXXXXX (see BenchFolder), points VOR_REGISTRY,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR into it, makes the QApplication and
// returns the folder. Call once, before anything reads a hive. The
// application goes at the bench's end (see RunBenchEnd) with the windows
// still open, then the folder.
inline std::string BenchScratch(const char* name) {
  const std::string pattern = BenchFolder(name);
  ::setenv("VOR_REGISTRY", (pattern + "/registry").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static std::string program = name;
  static char* argv[] = {program.data(), nullptr};
  new QApplication(argc, argv);
  AtBenchEnd([] {
    qDeleteAll(QApplication::topLevelWidgets());
    delete QCoreApplication::instance();
  });
  return pattern;
}

}  // namespace vor::testsupport

// The main of the benchmark programs: the benchmarks, then their end steps
// (testing/support/bench_folder.h) before the program's static objects go.
#include <benchmark/benchmark.h>

#include "testing/support/bench_folder.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vor::testsupport::RunBenchEnd();
  return 0;
}

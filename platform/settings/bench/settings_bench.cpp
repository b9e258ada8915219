// Throughput of the registry stand-in: one-call reads and writes of a string
// value, and a read through an open handle. Writes are durable transactions,
// so they measure the file system's sync as much as our code.
#include "platform/settings/settings.h"
#include "testing/support/bench_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace vor::settings;

const char* kKey = "SOFTWARE\\BRAKMOOR\\Bench";

// The hive lives in a temporary folder of the benchmark's own, removed when
// the benchmark ends.
void prepare() {
  static bool done = [] {
    const std::string dir = vor::testsupport::BenchFolder("vorsettings-bench");
    ::setenv("VOR_REGISTRY", (dir + "/registry").c_str(), 1);
    createKey(HKLM, kKey);
    setString(HKLM, kKey, "PATH", "/opt/vor/");
    return true;
  }();
  (void)done;
}

void BM_GetString(benchmark::State& state) {
  prepare();
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(getString(HKLM, kKey, "PATH", text));
}
BENCHMARK(BM_GetString);

void BM_QueryOpenHandle(benchmark::State& state) {
  prepare();
  Key k;
  Key::open(HKLM, kKey, KEY_READ, k);
  Value v;
  for (auto _ : state) benchmark::DoNotOptimize(k.getValue("PATH", v));
}
BENCHMARK(BM_QueryOpenHandle);

void BM_SetString(benchmark::State& state) {
  prepare();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(setString(HKLM, kKey, "Counter", std::to_string(i++)));
}
BENCHMARK(BM_SetString);

void BM_SetHundredValuesInOneTransaction(benchmark::State& state) {
  prepare();
  Key k;
  Key::open(HKLM, kKey, KEY_ALL_ACCESS, k);
  std::vector<std::string> names, data;
  for (int i = 0; i < 100; ++i) {
    names.push_back("V" + std::to_string(i));
    data.push_back(stringData(std::to_string(i)));
  }
  std::vector<ValueWrite> writes;
  for (int i = 0; i < 100; ++i) writes.push_back({names[i], REG_SZ, data[i]});
  for (auto _ : state) benchmark::DoNotOptimize(k.setValues(writes));
}
BENCHMARK(BM_SetHundredValuesInOneTransaction);

}  // namespace

// Summary information of 1,000 compound files read by YolCSumInf against
// olefile's get_metadata() on the same files, and the version items of
// 1,000 PE files read by YolCVers against pefile. The outside readers are
// timed once, by a python run of their own; the counters give both times
// per 1,000 files and their ratio (outside time / Yol time).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support_library/yol/include/yol.h"
#include "support_library/yol/text.h"
#include "testing/support/run_program.h"

namespace {

// Each benchmark first gets its list of generated files, then reads the whole list once per
// iteration with the Yol class and adds up the wall time of those passes. The mean pass and the
// time printed by a python script over the same paths go to one reporting function, which sets the
// counters. The lists are function-local statics, so the files are built on the first call and
// reused when the benchmark function runs again.
constexpr int kFiles = 1000;

std::string tempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "yolbench.XXXXXX").string();
  return ::mkdtemp(t.data()) ? t : std::string{};
}

// Seconds the python script prints after reading every file given.
double pythonSeconds(const std::string& script, const std::vector<std::string>& files) {
  // With -c, sys.argv[0] is "-c" itself, so the paths start at sys.argv[1], where the scripts
  // begin reading.
  std::vector<std::string> args{"-c", script};
  args.insert(args.end(), files.begin(), files.end());
  const auto r = vor::testsupport::runProgram("python3", args);
  // The script starts its clock after its imports, so interpreter start-up is not in the figure. A
  // failed run gives -1, which shows up as a negative time and ratio.
  return r.exitCode == 0 ? std::stod(r.out) : -1;
}

const std::vector<std::string>& summaryFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::string dir = tempDir();
    for (int i = 0; i < kFiles; ++i) {
      out.push_back(dir + "/doc" + std::to_string(i) + ".doc");
      YolCSumInf info;
      info.Initialize(vor::yol::fromUtf8(out.back()), YOL_TRUE);
      info.SetString(u"Title " + vor::yol::fromUtf8(std::to_string(i)), YOL_PID_TITLE);
      info.SetString(u"Author", YOL_PID_AUTHOR);
      info.SetPages(static_cast<std::uint32_t>(i));
      info.Write();
    }
    return out;
  }();
  return files;
}

const std::vector<std::string>& peFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::string dir = tempDir();
    // The stream is a temporary: it is closed at the end of this statement, so the script is on
    // disk before windres opens it.
    std::ofstream(dir + "/v.rc") << "1 VERSIONINFO\nFILEVERSION 3,1,2,0\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
                                    "  BLOCK \"040904b0\"\n  BEGIN\n   VALUE \"CompanyName\", \"Bench\"\n"
                                    "   VALUE \"ProductName\", \"Vor\"\n  END\n END\nEND\n";
    vor::testsupport::runProgram("x86_64-w64-mingw32-windres",
                                 {"--preprocessor=cpp", dir + "/v.rc", "-O", "coff", "-o", dir + "/v.o"});
    // A DLL with no entry point (-e 0), linked from the resource object alone. The copies below
    // differ only in name.
    vor::testsupport::runProgram("x86_64-w64-mingw32-ld", {"-shared", "-e", "0", "-o", dir + "/v.dll", dir + "/v.o"});
    for (int i = 0; i < kFiles; ++i) {
      out.push_back(dir + "/pe" + std::to_string(i) + ".dll");
      std::filesystem::copy_file(dir + "/v.dll", out.back());
    }
    return out;
  }();
  return files;
}

void report(benchmark::State& state, double yolSeconds, double outsideSeconds) {
  // Seconds of one pass times 1000 gives milliseconds: 0.05 s becomes 50, and against 2 s outside
  // the ratio is 40. The "per_1000" in the names holds only while kFiles is 1000.
  state.counters["yol_ms_per_1000"] = yolSeconds * 1000;
  state.counters["outside_ms_per_1000"] = outsideSeconds * 1000;
  state.counters["ratio"] = outsideSeconds / yolSeconds;
}

void BM_SummaryInformation(benchmark::State& state) {
  // Fetched before the loop, so that creating the files is not timed.
  const auto& files = summaryFiles();
  double total = 0;
  int rounds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      // A new reader for each file keeps the cost of opening it in the measurement, as the script
      // does with OleFileIO.
      YolCSumInf info;
      info.Initialize(vor::yol::fromUtf8(f), YOL_FALSE);
      std::u16string title;
      info.GetString(title, YOL_PID_TITLE);
      benchmark::DoNotOptimize(title);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
  }
  // The loop has ended, so the python run adds nothing to the benchmark's own time.
  report(state, total / rounds, pythonSeconds(R"(
import olefile, sys, time
t = time.perf_counter()
for f in sys.argv[1:]:
    o = olefile.OleFileIO(f); o.get_metadata().title; o.close()
print(time.perf_counter() - t)
)", files));
}
BENCHMARK(BM_SummaryInformation)->Unit(benchmark::kMillisecond);

void BM_VersionItems(benchmark::State& state) {
  const auto& files = peFiles();
  double total = 0;
  int rounds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      YolCVers v(vor::yol::fromUtf8(f));
      std::u16string a, b;
      v.GetVerData(a, 1);
      v.GetVerData(b, 11);
      // Nothing else uses the strings; this keeps the compiler from treating the reads as dead
      // work.
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rounds;
  }
  report(state, total / rounds, pythonSeconds(R"(
import pefile, sys, time
t = time.perf_counter()
for f in sys.argv[1:]:
    p = pefile.PE(f)
    v = p.VS_FIXEDFILEINFO[0].FileVersionMS
    for fi in p.FileInfo[0]:
        if fi.Key == b"StringFileInfo":
            fi.StringTable[0].entries.get(b"CompanyName")
print(time.perf_counter() - t)
)", files));
}
BENCHMARK(BM_VersionItems)->Unit(benchmark::kMillisecond);

}  // namespace

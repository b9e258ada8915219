// Listing speed of a 100 MB memory image in octal and hexadecimal through
// Nissel::ParseFile, against `basenc --base16` (plain hex of the same
// bytes), `od -An -o` and `xxd -p` on the same file (run without a shell),
// each writing its output into a file of the temporary folder. The listings
// and basenc run in turn, several rounds, and the medians are shown, so that
// a busy machine weighs on both sides alike. Peak resident memory is shown
// after making the file and after the listings: it must not grow with the
// document.
//
//   viewer_bench [size in MB, default 100] [--rounds N, default 5] [--keep]
//   (--keep leaves the temporary folder with the last outputs; otherwise
//   each output goes once timed, and the folder at the end)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "viewer/nisselkit/nissel.h"
#include "viewer/bench/bench_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long peakRssKb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

using vor::viewerbench::makeImage;
using vor::viewerbench::timeTool;

// The benchmark's temporary folder, removed on every way out unless kept.
std::string g_folder;
bool g_keep = false;

void removeFolder() {
  if (!g_keep && !g_folder.empty()) fs::remove_all(g_folder);
}

double listWithNissel(const std::string& in, const std::string& out, int format) {
  vor::nisselkit::Nissel nissel;
  std::string error;
  nissel.GetErrorDescription.connect([&](std::string& text) { error = text; });
  nissel.InPutFileName(in);
  nissel.OutPutFileName(out);
  nissel.OutPutFormat(static_cast<std::int16_t>(format));
  const auto start = Clock::now();
  const auto result = nissel.ParseFile();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (result != 1) {
    fmt::print(stderr, "ParseFile failed: {}\n", error);
    removeFolder();
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 100;
  int rounds = 5;
  bool& keep = g_keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else megabytes = std::strtoul(argv[i], nullptr, 10);
  }
  const std::size_t bytes = megabytes << 20;
  const fs::path tmp = fs::temp_directory_path() / "viewer_bench.XXXXXX";
  std::string folder = tmp.string();
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  g_folder = folder;
  const std::string image = folder + "/IMAGE.MEM";
  if (!makeImage(image, bytes)) {
    std::perror("writing the image");
    removeFolder();
    return 1;
  }
  const double mb = static_cast<double>(fs::file_size(image)) / (1 << 20);
  const auto out = [&](const char* name) { return folder + "/" + name; };
  // An output goes as soon as it has been timed, so that the folder holds
  // no more than one at a time.
  const auto drop = [&](const char* name) {
    if (!keep) fs::remove(out(name));
  };
  fmt::print("{:.1f} MB memory image (24-bit words) in {}\n", mb, folder);
  fmt::print("peak RSS after making it: {} kB\n\n", peakRssKb());

  std::vector<double> octals, hexes, basencs;
  for (int r = 0; r < rounds; ++r) {
    octals.push_back(listWithNissel(image, out("octal.txt"), 1));
    drop("octal.txt");
    hexes.push_back(listWithNissel(image, out("hex.txt"), 2));
    drop("hex.txt");
    basencs.push_back(timeTool({"basenc", "--base16", image}, out("basenc.txt")));
    drop("basenc.txt");
  }
  const double octal = median(octals), hex = median(hexes), basenc = median(basencs);
  fmt::print("Nissel octal       {:8.1f} MB/s\n", mb / octal);
  fmt::print("Nissel hexadecimal {:8.1f} MB/s\n", mb / hex);
  fmt::print("peak RSS after {} rounds of both listings: {} kB\n", rounds, peakRssKb());
  if (basenc > 0) fmt::print("basenc --base16    {:8.1f} MB/s\n", mb / basenc);
  else fmt::print("basenc --base16    not run\n");

  const double od = timeTool({"od", "-An", "-o", image}, out("od.txt"));
  drop("od.txt");
  const double xxd = timeTool({"xxd", "-p", image}, out("xxd.txt"));
  drop("xxd.txt");
  if (od > 0) fmt::print("od -An -o          {:8.1f} MB/s\n", mb / od);
  else fmt::print("od -An -o          not run\n");
  if (xxd > 0) fmt::print("xxd -p             {:8.1f} MB/s\n", mb / xxd);
  else fmt::print("xxd -p             not run\n");

  fmt::print("\n(medians of {} rounds for the listings and basenc)\n", rounds);
  if (basenc > 0) fmt::print("hexadecimal listing runs at {:.2f}x the speed of basenc --base16 per input byte\n", basenc / hex);
  if (od > 0) fmt::print("octal listing runs at {:.2f}x the speed of od -An -o\n", od / octal);
  if (xxd > 0) fmt::print("hexadecimal listing runs at {:.2f}x the speed of xxd -p\n", xxd / hex);

  removeFolder();
  return 0;
}

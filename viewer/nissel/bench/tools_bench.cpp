// The viewer's tools on large listings, against the usual command-line
// tools on the same bytes:
//  - a Find step to a match at the end of a 30 MB listing (the find box's
//    default options, and case sensitive) against `grep -obF`;
//  - the All pass of the memory bias over 300,000 listing lines, with the
//    window's yield and Esc test after every line, in lines per second,
//    against `awk` renumbering the same listing; and the time from an Esc
//    press in the middle of the pass to the pass's end.
//
//   nissel_tools_bench [--short_round]
//   (--short_round, the tests' run: a tenth of each size, each timed once)
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/ui/keys.h"
#include "testing/support/bench_scratch.h"
#include "viewer/bench/bench_files.h"
#include "viewer/nissel/memory_bias.h"
#include "viewer/nissel/text_search.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vor::nissel::TextModel;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string listingLines(std::size_t lines) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i)
    s += fmt::format("{:09o}  {:08o} {:08o} {:08o} {:08o} {:08o} {:08o} {:08o} {:08o}  ........\r\n", 8 * i, i, i + 1,
                     i + 2, i + 3, i + 4, i + 5, i + 6, i + 7);
  return s;
}

bool write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool shortRound = false;
  for (int i = 1; i < argc; ++i) shortRound = shortRound || std::string_view(argv[i]) == "--short_round";
  const std::size_t bigBytes = shortRound ? 3'000'000 : 30'000'000;
  const int timings = shortRound ? 1 : 5;
  const std::size_t lines = shortRound ? 30'000 : 300'000;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application, and the hives and runtime folder in the scratch folder.
  const std::string folder = vor::testsupport::BenchScratch("nissel_tools_bench");

  // The work in a block of its own: its windows go before the application.
  {
    // Find.
    std::string big = listingLines(bigBytes / 94);
    big += "000000000  the marker ENDMARK\r\n";
    const std::string bigPath = folder + "/big.txt";
    if (!write(bigPath, big)) return 1;
    const int fd = ::open(bigPath.c_str(), O_RDONLY | O_CLOEXEC);
    TextModel model(fd, big.size());
    model.indexMore(UINT64_MAX);
    for (const auto& [label, options] : {std::pair{"any case", 0}, {"case sensitive", vor::nissel::kFindMatchCase}}) {
      double best = 1e9;
      std::int64_t at = -1;
      for (int i = 0; i < timings; ++i) {
        const auto t = Clock::now();
        at = vor::nissel::findText(model, "ENDMARK", 0, options);
        best = std::min(best, since(t));
      }
      fmt::print("find ({}) in {:.1f} MB: match at {}, {:.3f} s\n", label, big.size() / 1e6, at, best);
    }
    double grep = 1e9;
    for (int i = 0; i < timings; ++i)
      grep = std::min(grep, vor::viewerbench::timeTool({"grep", "-obF", "ENDMARK", bigPath}, folder + "/grep.out"));
    fmt::print("grep -obF: {:.3f} s\n", grep);

    // The All pass with a yield per line.
    const std::string listing = listingLines(lines);
    const std::string listingPath = folder + "/listing.txt";
    if (!write(listingPath, listing)) return 1;
    const TextModel text(listing);
    QWidget target;
    const std::int16_t saved = vor::ui::keyState(Qt::Key_Escape);
    {
      vor::nissel::AllLinesPass pass(text, "000000100");
      const auto t = Clock::now();
      while (pass.step()) {
      }
      const std::string result = pass.result();
      const double s = since(t);
      fmt::print("All pass without the yield: {} lines in {:.3f} s, {:.0f} lines/s\n", pass.linesDone(), s,
                 pass.linesDone() / s);
    }
    {
      vor::nissel::AllLinesPass pass(text, "000000100");
      const auto t = Clock::now();
      while (pass.step()) {
        QCoreApplication::processEvents();
        if (vor::ui::keyState(Qt::Key_Escape) != saved) break;
      }
      const std::string result = pass.result();
      const double s = since(t);
      fmt::print("All pass: {} lines in {:.3f} s, {:.0f} lines/s\n", pass.linesDone(), s, pass.linesDone() / s);
    }
    const double awk = vor::viewerbench::timeTool(
        {"awk", "BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\"; a = 64 } { printf \"%09o%s\\r\\n\", a, substr($0, 10); a += 8 }",
         listingPath},
        folder + "/awk.out");
    fmt::print("awk renumbering: {:.3f} s, {:.0f} lines/s\n", awk, lines / awk);
    {
      vor::nissel::AllLinesPass pass(text, "000000100");
      const std::int16_t before = vor::ui::keyState(Qt::Key_Escape);
      Clock::time_point pressed{};
      while (pass.step()) {
        if (pass.linesDone() == lines / 2) {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          pressed = Clock::now();
          QCoreApplication::postEvent(&target, press.clone());
        }
        QCoreApplication::processEvents();
        if (vor::ui::keyState(Qt::Key_Escape) != before) break;
      }
      fmt::print("Esc in the middle: ended after {} lines, {:.1f} us after the press\n", pass.linesDone(),
                 since(pressed) * 1e6);
    }
  }
  vor::testsupport::RunBenchEnd();
  return 0;
}


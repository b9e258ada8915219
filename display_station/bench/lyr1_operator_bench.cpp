// The Lyr1 station's operator paths. Echo: 80-column screen lines from
// ItemToProcess into the echo file in the station's batches (one write per
// 500 lines, about a five-second slot of a busy host) against plain fwrite
// appends of the same lines, one call a line (items: lines per second).
// Enter: a Return key event on the screen control until the reply's bytes
// are handed to the host, against building the same bytes from the cursor
// line in a plain loop (items: lines sent per second).
// Paste: Shift+Insert of 20 MB of text on the clipboard into the screen
// control, from the key event until the screen holds what fits, with the
// process's peak resident size; against the screen's own copy of the same
// text as it arrives. With VOR_BENCH_HELD_CLIPBOARD set, the clipboard's
// text is another program's (a virtual display and a clipboard owner
// started around the benchmark) and is read through the window system:
//   xvfb-run -a sh -c 'xclip -quiet -selection clipboard -i 20mb.txt &
//     sleep 1; QT_QPA_PLATFORM=xcb VOR_BENCH_HELD_CLIPBOARD=1
//     build/bench/lyr1_operator_bench --benchmark_filter=Paste'
//   build/bench/lyr1_operator_bench
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "display_station/controls/yarrickview/lyr1_display.h"
#include "display_station/lyr1/frm_lyr1.h"
#include "platform/echo/echo_file.h"
#include "testing/support/bench_scratch.h"

namespace {

namespace fs = std::filesystem;
using vor::yarrickview::kColumns;
using vor::yarrickview::kLines;

constexpr int kBatchLines = 500;

const std::string& scratch() {
  static const std::string folder = vor::testsupport::BenchScratch("lyr1_operator_bench");
  return folder;
}

std::vector<std::string> screenLines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    std::string line = "LINE " + std::to_string(i) + " ";
    while (line.size() < 72) line.push_back(static_cast<char>('A' + (i + static_cast<int>(line.size())) % 26));
    line.resize(kColumns, ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

void BM_Echo_Batches(benchmark::State& state) {
  const fs::path file = fs::path(scratch()) / "batches.txt";
  const auto lines = screenLines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fs::remove(file);
    vor::echo::EchoFileWriter batch(vor::lyr1::kEchoBounds);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      batch.append(lines[i], "\r\n");
      if ((i + 1) % kBatchLines == 0) batch.pass(file);
    }
    batch.pass(file);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Echo_Batches)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Echo_PlainFwrite(benchmark::State& state) {
  const fs::path file = fs::path(scratch()) / "fwrite.txt";
  const auto lines = screenLines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fs::remove(file);
    std::FILE* f = std::fopen(file.c_str(), "ab");
    for (const std::string& line : lines) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fwrite("\r\n", 1, 2, f);
    }
    std::fclose(f);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Echo_PlainFwrite)->Arg(5000)->Unit(benchmark::kMillisecond);

// A screen of 72-character lines in wrap mode: every Enter sends one and
// moves on to the next.
void fill(vor::yarrickview::Lyr1_Display& d) {
  const auto lines = screenLines(kLines);
  for (int line = 0; line < kLines; ++line) {
    std::int32_t col = 0, l = line;
    d.SetCaret(col, l);
    const std::string text = lines[static_cast<std::size_t>(line)].substr(0, 72);
    const std::vector<std::uint8_t> b(text.begin(), text.end());
    d.ProcessInput(b, static_cast<std::int32_t>(b.size()), true, false);
  }
  std::int32_t col = 0, l = 0;
  d.SetCaret(col, l);
}

void BM_Enter_KeyEvent(benchmark::State& state) {
  scratch();
  vor::yarrickview::Lyr1_Display d;
  d.SetViewMidsized();
  fill(d);
  std::size_t bytes = 0;
  QObject::connect(&d, &vor::yarrickview::Lyr1_Display::SendDataToForm,
                   [&](const std::vector<std::uint8_t>&, int n) { bytes += static_cast<std::size_t>(n); });
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&d, &press);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/line"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Enter_KeyEvent);

void BM_Enter_PlainLoop(benchmark::State& state) {
  const auto lines = screenLines(kLines);
  std::vector<std::uint8_t> out(12277);
  std::size_t line = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& text = lines[line];
    int last = -1;
    for (int col = 0; col < 4; ++col) out[static_cast<std::size_t>(col)] = 0;
    for (int col = 0; col < kColumns; ++col) {
      const char c = text[static_cast<std::size_t>(col)];
      out[static_cast<std::size_t>(4 + col)] = static_cast<std::uint8_t>(c) & 0x7F;
      if (c != ' ') last = col;
    }
    out[static_cast<std::size_t>(5 + last)] = 13;
    bytes += static_cast<std::size_t>(last + 6);
    benchmark::DoNotOptimize(out.data());
    line = (line + 1) % lines.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/line"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Enter_PlainLoop);

long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  return 0;
}

// 20 MB in lines of 78 characters, unless another program holds the
// clipboard's text.
void put20MbOnTheClipboard() {
  if (std::getenv("VOR_BENCH_HELD_CLIPBOARD")) return;
  const QString line = QString(78, u'L') + QStringLiteral("\r\n");
  auto* data = new QMimeData;
  data->setText(line.repeated((20 << 20) / line.size()));
  QGuiApplication::clipboard()->setMimeData(data);
}

void BM_Paste_ShiftInsert(benchmark::State& state) {
  scratch();
  vor::yarrickview::Lyr1_Display d;
  d.SetViewMidsized();
  d.show();
  QApplication::processEvents();
  put20MbOnTheClipboard();
  for (auto _ : state) {
    std::int32_t col = 0, line = 0;
    d.SetCaret(col, line);
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::sendEvent(&d, &press);
    QApplication::processEvents();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["peak_MB"] = static_cast<double>(statusKb("VmHWM:")) / 1024.0;
  }
  state.counters["last_line"] = d.LineNumber();
}
BENCHMARK(BM_Paste_ShiftInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline: the same text read and copied as the screen's code page,
// whole, as it arrives.
void BM_Paste_WholeTextCopy(benchmark::State& state) {
  scratch();
  put20MbOnTheClipboard();
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    const QString text = QGuiApplication::clipboard()->mimeData()->text();
    std::string latin = text.toLatin1().toStdString();
    benchmark::DoNotOptimize(latin.data());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["peak_MB"] = static_cast<double>(statusKb("VmHWM:")) / 1024.0;
  }
}
BENCHMARK(BM_Paste_WholeTextCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

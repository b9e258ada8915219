// The Lyr1 screen offscreen. The host stream into Ly1Screen (printable
// lines, line-feed scrolling, carriage return and end-of-text mixes), bytes
// per second, against a plain loop that copies the printable bytes into an
// 80 x 48 array with wrap; and RedrawScreen of a full screen in each view
// against plain QPainter drawText of the same 48 lines into an image of the
// same size (items: screens per second).
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "display_station/controls/yarrickview/lyr1_display.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor::yarrickview;

// The application, made once, with its runtime and settings folders in a
// scratch folder of the run's own (Qt makes a runtime folder in the
// temporary folder when it has none), all gone when the run ends.
void ensureApp() {
  static const std::string scratch = vor::testsupport::BenchScratch("ly1-bench");
  (void)scratch;
}

// About 64 KB of host data of one kind.
std::vector<std::uint8_t> stream(int kind) {
  std::vector<std::uint8_t> out;
  int n = 0;
  while (out.size() < 65536) {
    std::string line;
    for (int col = 0; col < 72; ++col) line.push_back(static_cast<char>(0x21 + (n * 7 + col) % 93));
    switch (kind) {
      case 0: out.insert(out.end(), line.begin(), line.end()); break;                 // printable, wrapping
      case 1: line += "\r\n"; out.insert(out.end(), line.begin(), line.end()); break;  // a line a line feed
      default:                                                                         // CR and ETX mixes
        line = line.substr(0, 30) + "\r" + line.substr(30, 20) + "\x03" + line.substr(50) + "\n";
        out.insert(out.end(), line.begin(), line.end());
        break;
    }
    ++n;
  }
  return out;
}

// The stream in the station's 200-byte blocks.
void BM_Ly1_Stream(benchmark::State& state) {
  ensureApp();
  Lyr1_Display d;
  d.SetViewMidsized();
  d.setScrollMode(true);
  const auto data = stream(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += 200) {
      const std::size_t n = std::min<std::size_t>(200, data.size() - at);
      d.ProcessInput(std::span(data.data() + at, n), static_cast<std::int32_t>(n), false, false);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Ly1_Stream)->Arg(0)->Arg(1)->Arg(2);

// The floor: printable bytes copied into an array, wrapping at 80 and at
// the foot; the other bytes skipped.
void BM_PlainCopy(benchmark::State& state) {
  const auto data = stream(static_cast<int>(state.range(0)));
  std::array<std::array<char, 80>, 48> cells{};
  for (auto _ : state) {
    int line = 0, col = 0;
    for (std::uint8_t b : data) {
      if (b < 32 || b > 125) continue;
      cells[static_cast<std::size_t>(line)][static_cast<std::size_t>(col)] = static_cast<char>(b);
      if (++col == 80) {
        col = 0;
        line = (line + 1) % 48;
      }
    }
    benchmark::DoNotOptimize(cells);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PlainCopy)->Arg(0)->Arg(1)->Arg(2);

void fill(Lyr1_Display& d) {
  const auto data = stream(1);
  d.ProcessInput(std::span(data.data(), 48 * 74), 48 * 74, false, false);
}

void BM_Ly1_RedrawScreen(benchmark::State& state) {
  ensureApp();
  Lyr1_Display d;
  const Ly1View views[] = {kViewMaximized, kViewMidsized, kViewQtrsized};
  const Ly1View view = views[state.range(0)];
  if (state.range(0) == 0) d.SetViewMaximized();
  if (state.range(0) == 1) d.SetViewMidsized();
  if (state.range(0) == 2) d.SetViewQtrsized();
  fill(d);
  state.SetLabel(view.name);
  for (auto _ : state) d.RedrawScreen();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly1_RedrawScreen)->Arg(0)->Arg(1)->Arg(2);

// The same 48 lines as plain QPainter text, opaque, into an image of the view's size.
void BM_QPainter_Lines(benchmark::State& state) {
  ensureApp();
  const Ly1View views[] = {kViewMaximized, kViewMidsized, kViewQtrsized};
  const Ly1View v = views[state.range(0)];
  QImage image(80 * v.cellWidth + 8, 48 * v.lineHeight + 4, QImage::Format_RGB32);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(v.drawFontSize * 4 / 3);
  std::vector<QString> lines;
  const auto data = stream(1);
  for (int line = 0; line < 48; ++line)
    lines.push_back(QString::fromLatin1(reinterpret_cast<const char*>(data.data()) + line * 74, 72));
  state.SetLabel(v.name);
  for (auto _ : state) {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::green);
    for (int line = 0; line < 48; ++line) {
      const QRect r(4, 2 + line * v.lineHeight, 80 * v.cellWidth, v.lineHeight);
      p.fillRect(r, Qt::black);
      p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, lines[static_cast<std::size_t>(line)]);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QPainter_Lines)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

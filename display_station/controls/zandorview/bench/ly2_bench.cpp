// Full-screen updates of the Lyr2 screen control offscreen: 48 lines of 80
// characters put (CmdPut) and drawn into its persistent image, with one
// attribute per line (48 runs) and with a new attribute in every cell (3,840
// runs), against plain QPainter text drawing of the same 48 lines into an
// image of the same size; the window's paint of the whole image; and a blink
// tick with every cell blinking. Items per second are screen updates (or
// ticks) per second.
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display_station/controls/zandorview/ly2_display.h"
#include "platform/clock/clock.h"
#include "testing/support/bench_folder.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor::zandorview;
using namespace std::chrono_literals;

// The application, made once, with its runtime and settings folders in a
// scratch folder of the run's own (Qt makes a runtime folder in the
// temporary folder when it has none), all gone when the run ends.
void ensureApp() {
  static const std::string scratch = vor::testsupport::BenchScratch("ly2-bench-app");
  (void)scratch;
}

// 48 different lines of 80 printable characters.
const std::vector<std::string>& screenText() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (int line = 0; line < kLines; ++line) {
      std::string text;
      for (int col = 0; col < kColumns; ++col) text.push_back(static_cast<char>(0x21 + (line * 7 + col) % 94));
      out.push_back(text);
    }
    return out;
  }();
  return lines;
}

std::uint8_t attributeOf(int n) { return static_cast<std::uint8_t>((1 + n % 7) | (n / 7 % 2 ? 0x10 : 0) | (n % 3 ? 0 : 0x08)); }

void BM_Ly2_OneAttributePerLine(benchmark::State& state) {
  ensureApp();
  Ly2Display d;
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line) {
      std::uint8_t a = attributeOf(line);
      d.SetCmdProperties(a);
      std::int32_t x = 0, y = line;
      d.CmdPut(screenText()[static_cast<std::size_t>(line)], x, y);
    }
    d.Refresh();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_OneAttributePerLine);

void BM_Ly2_AttributePerCell(benchmark::State& state) {
  ensureApp();
  Ly2Display d;
  // The cells' characters, ready as one-character texts.
  std::vector<std::string> chars;
  for (const auto& line : screenText())
    for (char c : line) chars.emplace_back(1, c);
  for (auto _ : state) {
    std::size_t i = 0;
    for (int line = 0; line < kLines; ++line)
      for (int col = 0; col < kColumns; ++col, ++i) {
        std::uint8_t a = attributeOf(line + col);
        d.SetCmdProperties(a);
        std::int32_t x = col, y = line;
        d.CmdPut(chars[i], x, y);
      }
    d.Refresh();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_AttributePerCell);

// The same 48 lines as plain QPainter text, opaque, one colour per line,
// into an image of the control's size.
void BM_QPainter_Lines(benchmark::State& state) {
  ensureApp();
  QImage image(Ly2Image::kWidth, Ly2Image::kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(13);
  std::vector<QString> lines;
  for (const auto& line : screenText()) lines.push_back(QString::fromStdString(line));
  QPainter p(&image);
  p.setFont(font);
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(Qt::black);
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line) {
      const std::uint32_t c = kColorTable[static_cast<std::size_t>(attributeOf(line) & 7)];
      p.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
      p.drawText(kMargin, kMargin + line * kFullCell + 11, lines[static_cast<std::size_t>(line)]);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QPainter_Lines);

// What the window adds: painting the whole persistent image (and the caret)
// onto its surface.
void BM_Ly2_PaintWholeWindow(benchmark::State& state) {
  ensureApp();
  Ly2Display d;
  QImage target(d.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    d.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_PaintWholeWindow);

// One blink tick (alternately hiding and showing) with every cell blinking.
void BM_Ly2_BlinkTickAllCellsBlinking(benchmark::State& state) {
  ensureApp();
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  {
    Ly2Display d;
    for (int line = 0; line < kLines; ++line) {
      std::uint8_t a = static_cast<std::uint8_t>(attributeOf(line) | 0x80);
      d.SetCmdProperties(a);
      std::int32_t x = 0, y = line;
      d.CmdPut(screenText()[static_cast<std::size_t>(line)], x, y);
    }
    d.SetBlinkTimerEnabled(true);
    clock.advance(600ms);  // the first tick hides
    for (auto _ : state) {
      // Hidden for 600 ms, shown for 800 ms: each step is one tick.
      clock.advance(d.blinkTag() == "ON" ? 600ms : 800ms);
    }
    if (d.blinkTag().empty()) state.SkipWithError("the blink timer did not tick");
  }
  vor::clock::Clock::install(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_BlinkTickAllCellsBlinking);

// A typed character from the key event to the drawn cell: the key
// translation, the typed-character rules and the keyboard write (WriteChar)
// on the engineer's keyboard. Items are keystrokes.
void BM_Ly2_KeystrokeToDrawnCell(benchmark::State& state) {
  ensureApp();
  Ly2Display d;
  std::int16_t kind = 2;
  d.LoadKeyboardMaps(kind);
  d.setEngineerKB(true);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  for (auto _ : state) {
    QApplication::sendEvent(&d, &press);
    QApplication::sendEvent(&d, &release);
  }
  if (d.cell(0, 0).Char != 'A') state.SkipWithError("the key wrote nothing");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_KeystrokeToDrawnCell);

// The host's write of the same one character (CmdPut), with the cursor
// moved on as the keyboard write does.
void BM_Ly2_CmdPutOneCharacter(benchmark::State& state) {
  ensureApp();
  Ly2Display d;
  const std::string a = "A";
  std::int32_t col = 0, line = 0;
  for (auto _ : state) {
    std::int32_t x = col, y = line;
    d.CmdPut(a, x, y);
    d.Refresh();
    if (++col == kColumns) col = 0, line = (line + 1) % kLines;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_CmdPutOneCharacter);

std::filesystem::path benchFolder() {
  static const std::string folder = vor::testsupport::BenchFolder("ly2-bench");
  return folder;
}

// A paste of a whole-screen block from the copy buffer file: read, checked,
// pasted and drawn. Items are pastes.
void BM_Ly2_PasteWholeScreen(benchmark::State& state) {
  ensureApp();
  const auto folder = benchFolder();
  {
    Ly2Display d;
    d.setCopyBufferFolder(folder.string());
    d.setEngineerKB(true);
    for (int line = 0; line < kLines; ++line) {
      std::uint8_t a = attributeOf(line);
      d.SetCmdProperties(a);
      std::int32_t x = 0, y = line;
      d.CmdPut(screenText()[static_cast<std::size_t>(line)], x, y);
    }
    d.SelectAll();
    bool cut = false;
    d.SaveSelectBlock(cut);
    std::int32_t x = 0, y = 0;
    d.SetCaret(x, y);
    for (auto _ : state) d.PasteBlock();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ly2_PasteWholeScreen);

// Reading the same 57,616 bytes and copying them into an array, the floor
// of any paste.
void BM_ReadCopyBufferIntoArray(benchmark::State& state) {
  const auto folder = benchFolder();
  const auto file = folder / "CpyCb.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(57616, '\x01');
  }
  static std::array<char, 57616> cells;
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    std::array<char, 57616> buffer;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    std::copy(buffer.begin(), buffer.begin() + static_cast<long>(got), cells.begin());
    benchmark::DoNotOptimize(cells.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadCopyBufferIntoArray);

}  // namespace

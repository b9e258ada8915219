// The Lyr2 station's wire work without a window:
// - a full screen sent by the host as 48 lines of 80 characters, each with
//   its own attribute (one block), parsed, dispatched and drawn into the
//   screen store's image, against the same 48 lines put by CmdPut directly;
// - the worst-case page, compressed page and partial page replies (a new
//   attribute in every cell) against a plain copy of 3,840 codes.
// Items per second are screens (or replies) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_station/common/ly2_reply.h"
#include "display_station/common/screen_source.h"
#include "outside/ly2command/ly2_command.h"
#include "testing/nemsim/lyr2_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string lineText(int line) {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>('A' + (c + line) % 26));
  return s;
}

Bytes hostScreen() {
  Bytes out;
  for (int line = 0; line < 48; ++line) {
    std::string script = "Attributes " + std::to_string(line % 8) + "; At 0 " + std::to_string(line) + "; Text \"" +
                         lineText(line) + "\"";
    vor::ly2command::encodeScript(script, out);
  }
  return out;
}

void BM_HostBlockParsedAndDrawn(benchmark::State& state) {
  vor::nemsim::Lyr2Reference station;
  const Bytes block = hostScreen();
  for (auto _ : state) station.feed(block);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_HostBlockParsedAndDrawn);

void BM_SameScreenByCmdPut(benchmark::State& state) {
  vor::zandorview::Ly2Screen screen;
  std::vector<std::string> lines;
  for (int line = 0; line < 48; ++line) lines.push_back(lineText(line));
  for (auto _ : state) {
    for (int line = 0; line < 48; ++line) {
      std::uint8_t a = static_cast<std::uint8_t>(line % 8);
      screen.SetCmdProperties(a);
      std::int32_t x = 0, y = line;
      screen.CmdPut(lines[static_cast<std::size_t>(line)], x, y);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameScreenByCmdPut);

// Every cell its own attribute, start and end markers between.
struct WorstScreen {
  vor::zandorview::Ly2Screen screen;
  vor::station::ScreenSource source{screen};
  Bytes sent;
  vor::station::Ly2Reply reply{source, [this](const Bytes& b, std::int32_t n) {
                                 sent.assign(b.begin(), b.begin() + n);
                                 return 0;
                               }};
  WorstScreen() {
    for (int line = 0; line < 48; ++line)
      for (int col = 0; col < 80; ++col) {
        std::uint8_t a = static_cast<std::uint8_t>((col + line) % 2 ? 1 : 2);
        screen.SetCmdProperties(a);
        std::int32_t x = col, y = line;
        const char* c = col % 10 == 0 ? "\xC2\xA3" : col % 10 == 5 ? "\xC2\xBD" : "A";
        screen.CmdPut(c, x, y);
      }
    reply.CHIReg = 0;
  }
};

void reply(benchmark::State& state, std::int32_t (vor::station::Ly2Reply::*send)()) {
  WorstScreen w;
  for (auto _ : state) {
    (w.reply.*send)();
    benchmark::DoNotOptimize(w.sent.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(w.sent.size());
}
void BM_WorstPage(benchmark::State& s) { reply(s, &vor::station::Ly2Reply::SendPage); }
void BM_WorstCompressedPage(benchmark::State& s) { reply(s, &vor::station::Ly2Reply::SendCompPict); }
void BM_WorstPartialPage(benchmark::State& s) { reply(s, &vor::station::Ly2Reply::SendPartialPage); }
BENCHMARK(BM_WorstPage);
BENCHMARK(BM_WorstCompressedPage);
BENCHMARK(BM_WorstPartialPage);

void BM_PlainCopyOf3840Codes(benchmark::State& state) {
  std::vector<std::uint8_t> from(3840, 'A'), to(9217);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCopyOf3840Codes);

}  // namespace

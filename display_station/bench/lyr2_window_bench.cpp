// The Lyr2 station's window commands:
// - a screen print from the command (capture, fit, the PDF printer's job)
//   to the PDF written, against the same picture written by a plain
//   QPdfWriter at the same place and size;
// - one tick of a graphic key's repeat (the symbol placed by UserPut at the
//   next cell) against CmdPut of one character.
//
//   build/bench/lyr2_window_bench
#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <filesystem>

#include "display_station/lyr2/frm_main.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "testing/support/bench_scratch.h"

namespace {

using namespace vor;
namespace fs = std::filesystem;

const std::string& pdfFolder() {
  static const std::string folder = [] {
    const std::string f = testsupport::BenchScratch("lyr2_window_bench") + "/pdf";
    fs::create_directories(f);
    settings::Key k;
    settings::Key::create(settings::HKLM, std::string(print::kPrintKey), settings::KEY_ALL_ACCESS, k);
    k.setString(std::string(print::kPdfFolderValue), f);
    return f;
  }();
  return folder;
}

// Some text in several colours on the screen, as a print would find it.
void fillScreen(zandorview::Ly2Display& d) {
  for (std::int32_t line = 0; line < 48; line += 2) {
    std::uint8_t a = static_cast<std::uint8_t>(1 + line % 7);
    d.SetCmdProperties(a);
    std::int32_t col = 0, l = line;
    d.CmdPut("PROCESS UNIT 12 FLOW 1234.5 KG/H   ALARM HIGH   SETPOINT 1200.0 OUTPUT 87 %", col, l);
  }
}

void emptyFolder(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
}

void BM_ScreenPrintToPdf(benchmark::State& state) {
  const std::string folder = pdfFolder();
  lyr2::frmMain win;
  fillScreen(*win.Display());
  for (auto _ : state) {
    win.CaptureScreenImage();
    win.PrintScreenImage(std::string(print::kPdfPrinterName));
    state.PauseTiming();
    emptyFolder(folder);
    state.ResumeTiming();
  }
  if (win.PrintPict().isNull()) state.SkipWithError("nothing was captured");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenPrintToPdf)->Unit(benchmark::kMillisecond);

void BM_SamePictureByQPdfWriter(benchmark::State& state) {
  const std::string folder = pdfFolder();
  lyr2::frmMain win;
  fillScreen(*win.Display());
  win.CaptureScreenImage();
  const QImage picture = win.PrintPict();
  for (auto _ : state) {
    {
      QPdfWriter writer(QString::fromStdString(folder + "/plain.pdf"));
      writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                       QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter));
      QPainter painter(&writer);
      const double perTwip = writer.resolution() / 1440.0;
      const lyr2::PrintedSize fit = lyr2::FitOnPage(picture.width(), picture.height(), 15120, 11520);
      painter.drawImage(QRectF(lyr2::kPrintLeft * perTwip, lyr2::kPrintTop * perTwip,
                               fit.width * lyr2::kPrintScale * perTwip, fit.height * lyr2::kPrintScale * perTwip),
                        picture);
    }
    state.PauseTiming();
    emptyFolder(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SamePictureByQPdfWriter)->Unit(benchmark::kMillisecond);

void BM_RepeatTickByUserPut(benchmark::State& state) {
  (void)pdfFolder();
  lyr2::frmMain win;
  // A key chosen and pressed at the screen's left edge; each tick places
  // the symbol one cell on (at the right edge the control keeps it there).
  win.SetGraphicKeyFont("Lyr2 14 1");
  win.PanelFrame(station::Panel::Graphic)->show();
  win.GraphicKey_Click(5);
  win.Display_MouseDown(1, 0, 5, 5 * 14 + 5);
  if (!win.GraphicRepeatEnabled()) state.SkipWithError("no repeat");
  for (auto _ : state) win.GraphicRepeat_Timer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatTickByUserPut);

void BM_OneCharacterByCmdPut(benchmark::State& state) {
  (void)pdfFolder();
  lyr2::frmMain win;
  std::int32_t col = 0;
  for (auto _ : state) {
    std::int32_t x = col, y = 5;
    win.Display()->CmdPut("A", x, y);
    col = col == 79 ? 0 : col + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneCharacterByCmdPut);

}  // namespace

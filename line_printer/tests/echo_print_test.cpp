// The line printer's printing without a window: echo jobs paged and cut as
// the form feeds, the page count and the print buffer say; a failed job
// dropped; a missing printer leaving the lines waiting; Paste to Printer
// as a job of its own. Also the font size steps and the clipboard lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "line_printer/common/echo_print.h"
#include "line_printer/common/lp_core.h"

namespace vor::lineprinter {
namespace {

// Documents as pages of lines, with how each ended.
struct Recorded {
  std::string printer;
  bool portrait = true;
  std::vector<std::vector<std::string>> pages{{}};
  std::vector<int> ys;
  enum { Open, Ended, Aborted } state = Open;
  int sheets() const {
    int n = 0;
    for (const auto& p : pages) n += p.empty() ? 0 : 1;
    return n;
  }
  std::vector<std::size_t> pageSizes() const {
    std::vector<std::size_t> out;
    for (const auto& p : pages)
      if (!p.empty()) out.push_back(p.size());
    return out;
  }
};

class RecordingDoc : public PrintDoc {
 public:
  RecordingDoc(Recorded& r, int failAt, std::string endFailure = {})
      : r_(r), failAt_(failAt), endFailure_(std::move(endFailure)) {}
  void text(int, int y, const std::string& line) override {
    if (failAt_ >= 0 && lines_++ == failAt_) throw PrintFailure{"the renderer gave up"};
    r_.pages.back().push_back(line);
    r_.ys.push_back(y);
  }
  void newPage() override {
    if (!r_.pages.back().empty()) r_.pages.emplace_back();
  }
  void end() override {
    if (!endFailure_.empty()) throw PrintFailure{endFailure_};
    r_.state = Recorded::Ended;
  }
  void abort() override { r_.state = Recorded::Aborted; }

 private:
  Recorded& r_;
  int failAt_;
  std::string endFailure_;
  int lines_ = 0;
};

struct Bench {
  std::vector<std::unique_ptr<Recorded>> docs;
  std::vector<std::string> display;
  std::vector<std::string> panel;
  std::int32_t printBufferSize = 30;
  bool echoOn = true;
  bool printerThere = true;
  bool busy = false;
  int failAt = -1;
  std::string endFailure;  // what ending a document throws, when not empty
  int offCalls = 0;
  std::int32_t jobLimit = 0;
  EchoPrinter printer{hooks()};

  PrintHooks hooks() {
    PrintHooks h;
    h.panel1 = [this](const std::string& t) { panel.push_back(t); };
    h.addDisplayLine = [this](const std::string& t) { display.push_back(t); };
    h.closePending = [] { return false; };
    h.displayBusy = [this](bool on) { busy = on; };
    h.echoPrinterChecked = [this] { return echoOn; };
    h.printBufferSize = [this] { return printBufferSize; };
    h.printerExists = [this](const std::string& name) { return printerThere && name == "P1"; };
    h.newDoc = [this](const std::string& name, const PageLayout& layout) {
      docs.push_back(std::make_unique<Recorded>());
      docs.back()->printer = name;
      docs.back()->portrait = layout.portrait;
      return std::make_unique<RecordingDoc>(*docs.back(), failAt, endFailure);
    };
    h.armJob = [this](std::int32_t limit) { jobLimit = limit; };
    h.echoPrinterOff = [this] {
      ++offCalls;
      echoOn = false;
    };
    return h;
  }
  Bench() {
    printer.setPrinterName("P1");
    printer.setEchoCount(1);
  }
  void feed(int from, int to, int ffEvery = 0) {
    for (int i = from; i <= to; ++i) {
      printer.append("L" + std::to_string(i));
      if (ffEvery && i % ffEvery == 0) printer.append("\f");
    }
  }
  // One batch, then the job's idle run that ends it.
  void printAll() {
    printer.RunEchoPrintJob();
    printer.RunEchoPrintJob();
  }
  std::vector<std::vector<std::size_t>> shape() const {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& d : docs) out.push_back(d->pageSizes());
    return out;
  }
};

struct JobCase {
  const char* name;
  bool portrait;
  std::int32_t printBufferSize;
  int lines;
  int ffEvery;
  std::vector<std::vector<std::size_t>> docs;  // pages per document
};

TEST(LpEchoPrint, PagesAndJobs) {
  const std::vector<JobCase> cases = {
      {"portrait pages hold 63", true, 30, 130, 0, {{63, 63, 4}}},
      {"landscape pages hold 57", false, 30, 130, 0, {{57, 57, 16}}},
      {"a form feed after the print buffer's lines ends the job", true, 30, 61, 30, {{30}, {30}, {1}}},
      {"one line short of it, a new page of the same job", true, 31, 61, 30, {{30, 30, 1}}},
      {"a job ending on a page break is still handed over", true, 31, 60, 30, {{30, 30}}},
      {"ten pages to a job", true, 1000, 63 * 11, 0, {std::vector<std::size_t>(10, 63), {63}}},
  };
  for (const auto& c : cases) {
    Bench b;
    b.printBufferSize = c.printBufferSize;
    b.printer.setPortrait(c.portrait);
    b.feed(1, c.lines, c.ffEvery);
    b.printAll();
    EXPECT_EQ(b.shape(), c.docs) << c.name;
    for (const auto& d : b.docs) {
      EXPECT_EQ(d->state, Recorded::Ended) << c.name;
      EXPECT_EQ(d->portrait, c.portrait) << c.name;
    }
    EXPECT_EQ(b.docs.front()->pages.front().front(), "L1") << c.name;
    EXPECT_FALSE(b.printer.jobOpen()) << c.name;
    EXPECT_EQ(b.panel.back(), "Print Job done...") << c.name;
    EXPECT_EQ(b.jobLimit, EchoPrinter::kIdleTicks) << c.name;
  }
}

TEST(LpEchoPrint, AnOpenJobWaitsForMoreLinesThenEnds) {
  Bench b;
  b.feed(1, 10);
  b.printer.RunEchoPrintJob();
  EXPECT_TRUE(b.printer.jobOpen());
  EXPECT_EQ(b.panel.back(), "Print Job Waiting ");
  EXPECT_EQ(b.jobLimit, EchoPrinter::kWaitTicks);
  ASSERT_EQ(b.docs.size(), 1u);
  EXPECT_EQ(b.docs[0]->state, Recorded::Open);
  // More lines before the next run join the same page of the same job.
  b.feed(11, 20);
  b.printer.RunEchoPrintJob();
  ASSERT_EQ(b.docs.size(), 1u);
  EXPECT_EQ(b.docs[0]->pageSizes(), std::vector<std::size_t>{20});
  EXPECT_EQ(b.docs[0]->ys[10], 595 + 10 * 230);
  b.printer.RunEchoPrintJob();
  EXPECT_EQ(b.docs[0]->state, Recorded::Ended);
}

TEST(LpEchoPrint, NothingPrintsWhileEchoIsOffOrNoCountCame) {
  for (const bool echoOn : {false, true}) {
    Bench b;
    b.echoOn = echoOn;
    if (echoOn) b.printer.setEchoCount(0);
    b.feed(1, 5);
    b.printAll();
    EXPECT_TRUE(b.docs.empty());
    EXPECT_EQ(b.printer.listSize(), 5u);
  }
}

TEST(LpEchoPrint, AFailedJobIsDroppedAndEchoPrintingGoesOff) {
  Bench b;
  b.failAt = 5;
  b.feed(1, 20);
  b.printer.RunEchoPrintJob();
  ASSERT_EQ(b.docs.size(), 1u);
  EXPECT_EQ(b.docs[0]->state, Recorded::Aborted);
  EXPECT_EQ(b.panel.back(), "Aborting Print Job -the renderer gave up");
  EXPECT_EQ(b.offCalls, 1);
  EXPECT_EQ(b.printer.listSize(), 0u);
  EXPECT_FALSE(b.printer.printInProgress());
  EXPECT_FALSE(b.printer.jobOpen());
  // Nothing of it turns up inside a later job.
  b.failAt = -1;
  b.echoOn = true;
  b.feed(100, 101);
  b.printAll();
  ASSERT_EQ(b.docs.size(), 2u);
  EXPECT_EQ(b.docs[1]->pages, (std::vector<std::vector<std::string>>{{"L100", "L101"}}));
}

// The window's close hands a waiting job to the printer; a job the printer
// cannot take is given back as a failure for the window to say, not dropped.
TEST(LpEchoPrint, TheCloseEndsAWaitingJobAndGivesItsFailure) {
  struct Case {
    const char* name;
    int lines;  // 0: no job open at the close
    std::string endFailure;
  };
  const Case cases[] = {
      {"no job", 0, ""},
      {"a job the printer takes", 10, ""},
      {"a job the printer cannot take", 10, "The print file job.pdf could not be written: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.endFailure = c.endFailure;
    b.feed(1, c.lines);
    b.printer.RunEchoPrintJob();
    ASSERT_EQ(b.printer.jobOpen(), c.lines > 0);
    const std::optional<PrintFailure> lost = b.printer.finishAtClose();
    EXPECT_FALSE(b.printer.jobOpen());
    if (c.lines == 0) {
      EXPECT_TRUE(b.docs.empty());
      EXPECT_FALSE(lost);
      continue;
    }
    ASSERT_EQ(b.docs.size(), 1u);
    if (c.endFailure.empty()) {
      EXPECT_FALSE(lost);
      EXPECT_EQ(b.docs[0]->state, Recorded::Ended);
    } else {
      ASSERT_TRUE(lost);
      EXPECT_EQ(lost->description, c.endFailure);
    }
    // Once: a second close has nothing left to end.
    EXPECT_FALSE(b.printer.finishAtClose());
  }
}

TEST(LpEchoPrint, AMissingPrinterKeepsTheLinesAndSaysSoOnce) {
  Bench b;
  b.printerThere = false;
  b.feed(1, 3);
  b.printAll();
  b.printAll();
  EXPECT_TRUE(b.docs.empty());
  EXPECT_EQ(b.printer.listSize(), 3u);
  ASSERT_EQ(b.display.size(), 6u);
  EXPECT_EQ(b.display[1], "Initial printer setup failed. ");
  EXPECT_EQ(b.display[0], std::string(8, ' '));
  // Printer Setup names one: the waiting lines print there.
  b.printerThere = true;
  b.printer.printerChosen("P1");
  b.printAll();
  ASSERT_EQ(b.docs.size(), 1u);
  EXPECT_EQ(b.docs[0]->printer, "P1");
  EXPECT_EQ(b.docs[0]->pageSizes(), std::vector<std::size_t>{3});
}

TEST(LpEchoPrint, TheListIsBoundedAndSaysWhatItLost) {
  Bench b;
  b.printBufferSize = 1000000;
  b.feed(1, static_cast<int>(EchoPrinter::kListBound) + 5);
  EXPECT_EQ(b.printer.listSize(), EchoPrinter::kListBound);
  b.printAll();
  ASSERT_FALSE(b.docs.empty());
  EXPECT_EQ(b.docs[0]->pages[0][0], lostLinesText(5));
  EXPECT_EQ(b.docs[0]->pages[0][1], "L6");
}

TEST(LpPasteToPrinter, AJobOfItsOwn) {
  Bench b;
  // An echo job is open...
  b.feed(1, 10);
  b.printer.RunEchoPrintJob();
  ASSERT_TRUE(b.printer.jobOpen());
  // ...and the selection prints as another document, 62 lines a page.
  std::vector<std::string> selection;
  for (int i = 1; i <= 130; ++i) selection.push_back("S" + std::to_string(i));
  b.printer.PrintSelection(selection);
  ASSERT_EQ(b.docs.size(), 2u);
  EXPECT_EQ(b.docs[1]->pageSizes(), (std::vector<std::size_t>{62, 62, 6}));
  EXPECT_EQ(b.docs[1]->state, Recorded::Ended);
  EXPECT_EQ(b.docs[0]->state, Recorded::Open);
  EXPECT_TRUE(b.printer.jobOpen());
  EXPECT_FALSE(b.busy);
  EXPECT_EQ(b.panel.back(), "Printer object done...");
  // The echo job goes on and holds none of the selection.
  b.feed(11, 12);
  b.printAll();
  EXPECT_EQ(b.docs[0]->pageSizes(), std::vector<std::size_t>{12});
  EXPECT_EQ(b.docs[0]->state, Recorded::Ended);

  // A form feed in the selection starts a page; nothing selected prints nothing.
  Bench c;
  c.printer.PrintSelection({"A", "\f", "B"});
  EXPECT_EQ(c.docs.at(0)->pageSizes(), (std::vector<std::size_t>{1, 1}));
  Bench d;
  d.printer.PrintSelection({});
  EXPECT_TRUE(d.docs.empty());
  EXPECT_EQ(d.panel.back(), "Printer object done...");
}

TEST(LpFontSteps, CaptionsAndClamps) {
  struct Step {
    bool up;
    double from, to;
    const char* caption;
  };
  const Step steps[] = {
      {true, 8.25, 10.25, "&Increase Font Size( 10.25)"}, {true, 10.25, 12.25, "&Increase Font Size( 12.25)"},
      {true, 12.25, 14, "&Increase Font Size( 14)"},      {true, 14, 14, "&Increase Font Size( 14)"},
      {false, 8.25, 8, "&Decrease Font Size( 8)"},        {false, 8, 8, "&Decrease Font Size( 8)"},
      {false, 12, 10, "&Decrease Font Size( 10)"},
  };
  for (const auto& s : steps) {
    const FontStep got = s.up ? increaseFont(s.from) : decreaseFont(s.from);
    EXPECT_EQ(got.size, s.to) << s.caption;
    EXPECT_EQ(got.changed, s.from != s.to) << s.caption;
    EXPECT_EQ(got.caption, s.caption);
  }
}

TEST(LpClipboardLine, CutOrPaddedTo180Characters) {
  EXPECT_EQ(clipboardLine("AB"), "AB" + std::string(178, ' ') + "\r\n");
  EXPECT_EQ(clipboardLine(std::string(200, 'x')), std::string(180, 'x') + "\r\n");
  // Characters, not bytes: a row of 179 letters and the no-break space.
  const std::string row = std::string(179, 'y') + "\xC2\xA0" + "zz";
  EXPECT_EQ(clipboardLine(row), std::string(179, 'y') + "\xC2\xA0\r\n");
  EXPECT_EQ(folderBeforeTitle("/home/op/Out/list.TXT", "LIST.txt"), "/home/op/Out/");
  EXPECT_EQ(folderBeforeTitle("/home/op/a.txt", "b.txt"), "/home/op/a.txt");
}

}  // namespace
}  // namespace vor::lineprinter

/*
 * Prints queued echo lines as jobs that can span several timer runs, and selections as separate
 * jobs. append fills list_, RunEchoPrintJob starts a job and PrintEchoLines drains the list into
 * doc_, which stays open so that the next batch continues on the same page. A later run that finds
 * nothing waiting ends the document. inProgress_ keeps messages pumped during a batch from
 * starting another through RunEchoPrintJob, and a PrintFailure inside a batch goes to abortJob.
 */
#include "line_printer/common/echo_print.h"

#include <fmt/format.h>

#include "line_printer/common/lp_core.h"

namespace vor::lineprinter {
namespace {
const std::string kSpacer(8, ' ');
}

// Goes by doc_ and not by jobOpen_, so a document left behind by a batch that stopped for the
// close is handed over too.
std::optional<PrintFailure> EchoPrinter::finishAtClose() {
  jobOpen_ = false;
  if (!doc_) return std::nullopt;
  try {
    endJob();
  } catch (const PrintFailure& f) {
    return f;
  }
  return std::nullopt;
}

void EchoPrinter::append(std::string line) {
  list_.push_back(std::move(line));
  // The 20001st line pushes out the oldest and raises dropped_ to 1; the count is printed later as
  // a single line.
  if (list_.size() > kListBound) {
    list_.pop_front();
    ++dropped_;
  }
}

void EchoPrinter::clearList() {
  list_.clear();
  // A count left standing would by itself pass for something to print in RunEchoPrintJob.
  dropped_ = 0;
}

// Leaves doc_ and jobOpen_ alone: an open job is ended by the next RunEchoPrintJob, which does
// that before it looks at whether echo printing is checked.
void EchoPrinter::reset() {
  clearList();
  lineOnPage_ = 0;
  linesSinceBreak_ = 0;
  pagesInJob_ = 0;
}

void EchoPrinter::printerChosen(std::string name) {
  printerName_ = std::move(name);
  setupFailShown_ = false;
}

bool EchoPrinter::SetupPrinter() {
  if (!hooks_.printerExists || !hooks_.printerExists(printerName_)) {
    // Shown once: the job is tried again every few seconds while lines wait.
    if (!setupFailShown_ && hooks_.addDisplayLine) {
      for (const char* line : {"", "Initial printer setup failed. ", "Printer defined in data base does not exist on this machine.",
                               "Try using Printer setup to select a printer or Use Malvor to change database.",
                               "Printer Setup will only apply to this emulator instance.", ""})
        hooks_.addDisplayLine(*line ? std::string(line) : kSpacer);
    }
    setupFailShown_ = true;
    return false;
  }
  setupFailShown_ = false;
  // The orientation is read here alone, so setPortrait takes effect at the next setup and not on
  // pages already under way.
  layout_ = portrait_ ? kPortraitLayout : kLandscapeLayout;
  laidOut_ = true;
  return true;
}

void EchoPrinter::endJob() {
  if (!doc_) return;
  // Moved out first, so that doc_ is empty even when end() throws and a failed document is not
  // ended or aborted a second time.
  auto doc = std::move(doc_);
  doc->end();
}

void EchoPrinter::RunEchoPrintJob() {
  if (inProgress_) return;
  // An open job with nothing new since the last batch is finished. The flags and the timer are
  // settled before endJob, which may throw.
  if (jobOpen_ && list_.empty() && dropped_ == 0) {
    jobOpen_ = false;
    panel1("Print Job done...");
    if (hooks_.armJob) hooks_.armJob(kIdleTicks);
    pagesInJob_ = 0;
    endJob();
  }
  const bool checked = hooks_.echoPrinterChecked && hooks_.echoPrinterChecked();
  if (!checked || echoCount_ < 1 || (list_.empty() && dropped_ == 0)) return;
  // An open job skips this and goes on at the line position where the last batch stopped.
  if (!jobOpen_) {
    panel1("Starting New Print Job...");
    // No printer, no job: the lines wait for one.
    if (!SetupPrinter()) return;
    lineOnPage_ = 0;
    nextLineY_ = layout_.topMargin;
    linesSinceBreak_ = 0;
  }
  PrintEchoLines();
}

// Also discards the lines still waiting and switches echo printing off, so the failure does not
// repeat on the next timer run. When end() was what failed, doc_ is already empty and there is
// nothing to abort.
void EchoPrinter::abortJob(const std::string& why) {
  if (hooks_.displayBusy) hooks_.displayBusy(false);
  panel1("Aborting Print Job -" + why);
  clearList();
  // The failed job is dropped whole, never printed later inside another.
  if (doc_) {
    auto doc = std::move(doc_);
    try {
      doc->abort();
    } catch (const PrintFailure&) {
    }
  }
  if (hooks_.echoPrinterOff) hooks_.echoPrinterOff();
  inProgress_ = false;
  jobOpen_ = false;
  lineOnPage_ = 0;
  nextLineY_ = layout_.topMargin;
  linesSinceBreak_ = 0;
  pagesInJob_ = 0;
}

void EchoPrinter::PrintEchoLines() {
  if (!laidOut_ && !SetupPrinter()) return;
  inProgress_ = true;
  if (hooks_.disarmUnlockFinish) hooks_.disarmUnlockFinish();
  jobOpen_ = false;
  try {
    while (!list_.empty() || dropped_ > 0) {
      if (hooks_.pumpMessages) hooks_.pumpMessages();
      if (hooks_.resetJobCounter) hooks_.resetJobCounter();
      // Leaves doc_ and the remaining lines in place; finishAtClose can still hand the document to
      // the printer.
      if (hooks_.closePending && hooks_.closePending()) {
        if (hooks_.displayBusy) hooks_.displayBusy(false);
        inProgress_ = false;
        if (hooks_.unloadWindow) hooks_.unloadWindow();
        return;
      }
      // Tested before a line is taken from the list, so the line that finds ten pages done is not
      // lost: it opens the next document.
      if (pagesInJob_ >= kPagesPerJob) {
        endJob();
        lineOnPage_ = 0;
        linesSinceBreak_ = 0;
        pagesInJob_ = 0;
        nextLineY_ = layout_.topMargin;
        continue;
      }
      std::string text;
      // The lost lines were older than those still queued, so their notice is printed ahead of
      // them.
      if (dropped_ > 0) {
        text = lostLinesText(dropped_);
        dropped_ = 0;
      } else {
        text = std::move(list_.front());
        list_.pop_front();
      }
      if (!doc_ && hooks_.newDoc) doc_ = hooks_.newDoc(printerName_, layout_);
      // A form feed anywhere makes the whole line a page break, and its text is not drawn. With a
      // buffer size of 30, a break after 30 or more lines ends the job, while one after 29 only
      // starts a new page. linesSinceBreak_ also restarts when a batch runs out, so earlier
      // batches do not count.
      if (text.find('\f') != std::string::npos) {
        panel1("Processing New Page ");
        if (linesSinceBreak_ >= (hooks_.printBufferSize ? hooks_.printBufferSize() : 0)) {
          endJob();
          pagesInJob_ = 0;
        } else {
          if (doc_) doc_->newPage();
          ++pagesInJob_;
        }
        lineOnPage_ = 0;
        linesSinceBreak_ = 0;
        nextLineY_ = layout_.topMargin;
        continue;
      }
      panel1("Processing Line Item ");
      ++lineOnPage_;
      ++linesSinceBreak_;
      if (doc_) doc_->text(layout_.leftMargin, nextLineY_, text);
      nextLineY_ += layout_.lineHeight;
      // Tested after drawing with a strict comparison: at 62 lines per page the 63rd line is still
      // drawn, at 595 + 62 * 230 = 14855 twips, and then the page turns.
      if (lineOnPage_ > layout_.linesPerPage) {
        if (doc_) doc_->newPage();
        lineOnPage_ = 0;
        linesSinceBreak_ = 0;
        ++pagesInJob_;
        nextLineY_ = layout_.topMargin;
      } else if (list_.empty() && dropped_ == 0) {
        jobOpen_ = true;
        linesSinceBreak_ = 0;
        break;
      }
    }
  } catch (const PrintFailure& f) {
    abortJob(f.description);
    return;
  }
  // A batch that ended on a page break still holds a document: it waits
  // like any open job and ends when no more lines come.
  if (doc_) jobOpen_ = true;
  panel1("Print Job Waiting ");
  if (hooks_.resetJobCounter) hooks_.resetJobCounter();
  // When this wait is over, RunEchoPrintJob either continues the job with new lines or ends it.
  if (hooks_.armJob) hooks_.armJob(kWaitTicks);
  inProgress_ = false;
}

void EchoPrinter::PrintSelection(const std::vector<std::string>& lines) {
  // Refused while an echo batch runs, which can happen because that batch pumps messages.
  if (inProgress_) {
    if (hooks_.addDisplayLine) hooks_.addDisplayLine("Print job in-progress");
    return;
  }
  if (!SetupPrinter()) return;
  if (hooks_.displayBusy) hooks_.displayBusy(true);
  if (hooks_.disarmUnlockFinish) hooks_.disarmUnlockFinish();
  panel1("Building Printer object...");
  // A job of its own: the echo job's page and line counts stay as they are.
  const PageLayout layout = layout_;
  std::unique_ptr<PrintDoc> doc;
  int lineOnPage = 0;
  int nextY = layout.topMargin;
  int position = 0;
  try {
    for (const std::string& text : lines) {
      ++position;
      if (hooks_.closePending && hooks_.closePending()) {
        // A half-built selection is dropped, unlike an echo job, whose finished part is kept for
        // finishAtClose.
        if (doc) doc->abort();
        if (hooks_.displayBusy) hooks_.displayBusy(false);
        if (hooks_.unloadWindow) hooks_.unloadWindow();
        return;
      }
      panel1(fmt::format("Building print item -  {}  ", position));
      if (!doc && hooks_.newDoc) doc = hooks_.newDoc(printerName_, layout);
      if (text.find('\f') != std::string::npos) {
        if (doc) doc->newPage();
        lineOnPage = 0;
        nextY = layout.topMargin;
      } else {
        ++lineOnPage;
        if (doc) doc->text(layout.leftMargin, nextY, text);
        nextY += layout.lineHeight;
        // The page turns right after the 62nd portrait line, one line earlier than in the echo
        // job.
        if (lineOnPage >= layout.linesPerPage) {
          if (doc) doc->newPage();
          lineOnPage = 0;
          nextY = layout.topMargin;
        }
      }
      if (hooks_.pumpMessages) hooks_.pumpMessages();
    }
    // The document is created at the first line, so an empty selection has none to end.
    if (doc) doc->end();
  } catch (const PrintFailure& f) {
    // doc is still set when end() throws, so that failure is followed by an abort too. The echo
    // list and the echo printing switch are not touched.
    if (doc) {
      try {
        doc->abort();
      } catch (const PrintFailure&) {
      }
    }
    if (hooks_.addDisplayLine) hooks_.addDisplayLine(f.description);
  }
  panel1("Printer object done...");
  if (hooks_.displayBusy) hooks_.displayBusy(false);
}

}  // namespace vor::lineprinter

// The line printer client's printing without a window: the echo print list
// that the server's printer lines wait in, the echo print job that prints
// them in pages of at most ten to a job, and Paste to Printer, each job a
// document of its own. The window supplies the printer documents (PrintDoc)
// and the few things the routines touch on it (PrintHooks); everything runs
// on the window's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vor::lineprinter {

// A page's layout in twips.
struct PageLayout {
  int linesPerPage = 62;
  int topMargin = 595;
  int lineHeight = 230;
  int leftMargin = 610;
  bool portrait = true;
};
inline constexpr PageLayout kPortraitLayout{62, 595, 230, 610, true};
inline constexpr PageLayout kLandscapeLayout{56, 695, 180, 810, false};

// A failed print job; the description is shown to the operator. The
// cause, when the printer gives one apart, is the system's words alone.
struct PrintFailure {
  PrintFailure(std::string description, std::string cause = {})
      : description(std::move(description)), cause(std::move(cause)) {}
  std::string description;
  std::string cause;
};

// One printer document: begun on the first line drawn, handed to the
// printer by end(), dropped by abort(). Every call may throw PrintFailure.
class PrintDoc {
 public:
  virtual ~PrintDoc() = default;
  virtual void text(int xTwips, int yTwips, const std::string& line) = 0;
  virtual void newPage() = 0;
  virtual void end() = 0;
  virtual void abort() = 0;
};

struct PrintHooks {
  std::function<void(const std::string&)> panel1;
  std::function<void(const std::string&)> addDisplayLine;
  std::function<void()> pumpMessages;
  std::function<bool()> closePending;
  std::function<void()> unloadWindow;
  std::function<void(bool)> displayBusy;
  std::function<bool()> echoPrinterChecked;
  std::function<std::int32_t()> printBufferSize;
  std::function<bool(const std::string&)> printerExists;
  // A new document on the named printer with the layout (and the job's name).
  std::function<std::unique_ptr<PrintDoc>(const std::string& printer, const PageLayout&)> newDoc;
  // Soft timer slot 9 (the echo print job): its counter back to 0; armed
  // with a limit. Slot 4 (the unlock's finish) disarmed.
  std::function<void()> resetJobCounter;
  std::function<void(std::int32_t)> armJob;
  std::function<void()> disarmUnlockFinish;
  // Echo printing switched off after a failed job: menu, server and panel 5.
  std::function<void()> echoPrinterOff;
};

class EchoPrinter {
 public:
  static constexpr int kPagesPerJob = 10;
  static constexpr std::int32_t kIdleTicks = 150;
  static constexpr std::int32_t kWaitTicks = 50;
  // Lines the echo print list holds at most; beyond it the oldest go and
  // one line says how many.
  static constexpr std::size_t kListBound = 20000;

  explicit EchoPrinter(PrintHooks hooks) : hooks_(std::move(hooks)) {}

  void setPrinterName(std::string name) { printerName_ = std::move(name); }
  const std::string& printerName() const { return printerName_; }
  void setPortrait(bool portrait) { portrait_ = portrait; }
  bool portrait() const { return portrait_; }

  // The echo print list.
  void append(std::string line);
  void clearList();
  std::size_t listSize() const { return list_.size(); }
  const std::deque<std::string>& list() const { return list_; }

  // Notice 0x515 and the last echo fetch's status.
  void setEchoCount(std::int32_t n) { echoCount_ = n; }
  std::int32_t echoCount() const { return echoCount_; }

  // Soft timer slot 9.
  void RunEchoPrintJob();
  // "Print Buffer": the list printed now (the echo file must exist).
  void PrintEchoLines();
  // Paste to Printer: the lines as a job of their own; nothing selected
  // prints nothing.
  void PrintSelection(const std::vector<std::string>& lines);
  // Switching echo printing off: the list and the page counts go.
  void reset();
  // A printer name chosen again (Printer Setup): a failed setup may say so
  // once more.
  void printerChosen(std::string name);
  // The window's close: a job still open is handed to the printer, as the
  // spooler would have printed it. The failure when it cannot be, for the
  // window to say (the job is lost); nothing when no job was open or it
  // went to the printer.
  std::optional<PrintFailure> finishAtClose();

  bool printInProgress() const { return inProgress_; }
  bool jobOpen() const { return jobOpen_; }
  int pagesInJob() const { return pagesInJob_; }

 private:
  // The printer and layout for a job; false (with the six lines, shown once
  // until the printer changes) when the printer does not exist.
  bool SetupPrinter();
  void endJob();
  void abortJob(const std::string& why);
  void panel1(const std::string& t) {
    if (hooks_.panel1) hooks_.panel1(t);
  }

  PrintHooks hooks_;
  std::string printerName_;
  bool portrait_ = true;
  PageLayout layout_ = kPortraitLayout;
  bool laidOut_ = false;
  bool setupFailShown_ = false;
  std::deque<std::string> list_;
  std::size_t dropped_ = 0;
  std::unique_ptr<PrintDoc> doc_;
  int lineOnPage_ = 0;
  int linesSinceBreak_ = 0;
  int pagesInJob_ = 0;
  int nextLineY_ = 0;
  bool inProgress_ = false;
  bool jobOpen_ = false;
  std::int32_t echoCount_ = 0;
};

}  // namespace vor::lineprinter

// Printers for the suite's programs: found by their exact name, never by a
// guess, and never made the system's or the user's default.
//
// Besides the system's printers (CUPS, through Qt print support) there is one
// printer of our own, listed as kPdfPrinterName, that writes each job as a
// PDF file into the folder the machine hive names (set by `./vor setup`):
// headless machines and tests print on it like on any other printer. It is
// listed only while that folder is named.
//
//   vor::print::TextDocument doc{"Typer 50020", {{"LINE 1", "LINE 2"}, {"NEXT PAGE"}}};
//   auto done = vor::print::printText(vor::print::kPdfPrinterName, doc);
//   if (!done.ok) report(done.error);
//
// Printing needs the program's QGuiApplication (fonts) and may run on any
// thread; a job is rendered and handed over before printText returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace vor::print {

inline constexpr std::string_view kPdfPrinterName = "Vor PDF Printer";
// Machine hive: where the PDF printer writes.
inline constexpr std::string_view kPrintKey = "SOFTWARE\\BRAKMOOR\\Vor\\Printing";
inline constexpr std::string_view kPdfFolderValue = "PdfFolder";

// The folder the PDF printer writes into, when the hive names one.
std::optional<std::string> pdfFolder();

// The printers a program may print on: the PDF printer first (when its
// folder is named), then the system's in its order.
std::vector<std::string> printerNames();
// Tests list the system's printers themselves (the machine's own are not
// theirs to rely on); nullopt gives the system's list back.
void setSystemPrintersForTesting(std::optional<std::vector<std::string>> names);

// Whether `name` is one of printerNames(), compared exactly.
bool printerExists(std::string_view name);

// Text for a printer: pages of lines, printed in a fixed-pitch font. A page
// with more lines than fit goes on over as many sheets as it needs; a line
// wider than the sheet goes on, on the next line.
struct TextDocument {
  std::string title;  // the job's name
  std::vector<std::vector<std::string>> pages;
};

struct PrintResult {
  bool ok = false;
  std::string error;  // what went wrong, for the operator
  std::string cause;  // a PDF job's file that could not be written: the system's words alone
  std::string file;   // the PDF printer: the file written
  int sheets = 0;
};

PrintResult printText(std::string_view printer, const TextDocument& document);

// A job whose caller places every line: positions in twips (1/1440 inch)
// from the top left corner of the printable area, one font, nothing ever
// wrapped or moved. Pages are started lazily, so a new page that nothing is
// drawn on is not printed. Lines are UTF-8; tabs stop every 8 columns and
// other control characters are left out.
//
//   PositionedJob job;
//   if (!job.begin(printer, {"DejaVu Sans Mono", 7, true, "Letter"}, "Report")) fail(job.error());
//   job.text(610, 595, "FIRST LINE");
//   job.newPage();
//   auto done = job.end();
//
// An image job is the same job with one picture on one page:
//
//   if (!job.begin(printer, {.portrait = false}, "Screen")) fail(job.error());
//   job.image(700, 1300, 9000, 5400, picture);
//   auto done = job.end();
struct PageSetup {
  std::string fontFamily = "DejaVu Sans Mono";
  double fontPoints = 10;
  bool portrait = true;
  std::string paper = "Letter";  // "Letter" or "A4"
};

class PositionedJob {
 public:
  PositionedJob();
  ~PositionedJob();  // an unfinished job is aborted
  PositionedJob(const PositionedJob&) = delete;
  PositionedJob& operator=(const PositionedJob&) = delete;

  // Starts the job; false (see error()) when the printer cannot take it.
  bool begin(std::string_view printer, const PageSetup& setup, std::string_view title);
  void text(double xTwips, double yTwips, std::string_view line);
  // A picture scaled into the rectangle given in twips (same origin as
  // text), pixel for pixel without smoothing, so that flat colours stay flat.
  void image(double xTwips, double yTwips, double widthTwips, double heightTwips, const QImage& picture);
  void newPage();
  // Hands the job to the printer.
  PrintResult end();
  // Drops the job: nothing of it is printed (the PDF printer writes no file).
  void abort();
  const std::string& error() const { return error_; }
  // Printable height and width of a page in twips (0 before begin).
  double pageHeightTwips() const;
  double pageWidthTwips() const;
  // The font's line height in twips.
  double lineHeightTwips() const;

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  std::string error_;
};

}  // namespace vor::print

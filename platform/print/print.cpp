/*
 * Prints either a PDF file into the folder named in the settings or a job on a system printer; the
 * exact printer name picks the path. printText lays whole documents out through render, which
 * wraps lines and breaks sheets, while PositionedJob keeps a painter open from begin to end and
 * draws where its caller says. PDF output of both passes through PartFile, which holds bytes back,
 * counts them and renames the file at the end. The order matters: the painter ends first, then the
 * writer goes, and only then may PartFile finish.
 */
#include "platform/print/print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/settings/settings.h"

namespace vor::print {
namespace {

namespace fs = std::filesystem;

// The fonts-dejavu-core package's fixed-pitch face: the same on every
// machine, so pages read the same everywhere.
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr double kFontPoints = 10.0;
constexpr double kMarginMm = 12.0;
constexpr int kTabWidth = 8;

// Tabs to the next multiple of eight; other control characters have no
// glyph and are left out.
QString printable(const std::string& line) {
  // The explicit size keeps a NUL inside the line from cutting it short; the filter below then
  // drops that NUL.
  const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'\t') {
      // At least one space per tab: after "ab" six are added to reach 8, and at exactly 8 columns
      // eight more lead to 16. Columns count from the start of the whole line, before render wraps
      // it.
      do out += u' ';
      while (out.size() % kTabWidth != 0);
    } else if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
      out += c;
    }
  }
  return out;
}

std::string jobFileName() {
  // Shared by all threads, so two jobs in the same second still get different names; the process
  // id keeps programs apart. The first job of process 4242 ends in "-4242-000001.pdf".
  static std::atomic<unsigned> sequence{0};
  const std::time_t t = std::chrono::system_clock::to_time_t(clock::Clock::current().wallNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return fmt::format("job-{}-{}-{:06}.pdf", stamp, ::getpid(), ++sequence);
}

}  // namespace

// Outside the file's unnamed namespace: PositionedJob::Impl holds one.
// A PDF job's file while it is written (the finished name with ".part"):
// the writer paints through this device, which keeps the first failure of
// the disk with its cause, and the job becomes the finished file only once
// every byte is on the disk. A failed job leaves neither file behind.
class PartFile : public QIODevice {
 public:
  // Does nothing after a successful finish, which leaves no descriptor and an empty part_; on
  // every other way out it removes the partial file.
  ~PartFile() override { discard(); }

  bool openFile(const fs::path& finished, std::string& error) {
    finished_ = finished;
    // concat adds to the name without a separator: "job.pdf" becomes "job.pdf.part". Staying in
    // the same folder keeps the later rename within one file system.
    part_ = fs::path(finished).concat(".part");
    // O_TRUNC empties a leftover of the same name, since finish compares the file's size with the
    // bytes of this job alone. O_NOFOLLOW makes the open fail when the name is a symbolic link.
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Unbuffered, so that QIODevice holds nothing back itself and writeData sees and counts every
    // byte.
    if (fd_ < 0 || !QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      // The message is built before discard, whose own system calls may change errno.
      error = failed(std::strerror(errno));
      discard();
      return false;
    }
    return true;
  }
  const fs::path& finished() const { return finished_; }
  // The last failure's cause alone.
  const std::string& cause() const { return cause_; }

  // Writes what is held, syncs and closes the file, checks that it holds
  // every byte the writer gave and gives it its finished name; false with
  // the cause.
  bool finish(std::string& error) {
    if (fd_ < 0) {
      error = failed(std::strerror(EBADF));
      return false;
    }
    // The remainder below kHeld has not reached the file yet. The sync comes after it and before
    // the rename, so the finished name never stands for data still in memory.
    writeHeld();
    if (failure_ == 0 && ::fsync(fd_) != 0) failure_ = errno;
    // fd_ is given up before closing, so discard cannot close the same number again, whatever
    // close returns.
    const int fd = std::exchange(fd_, -1);
    // Some file systems report a failed write only at close; an earlier failure still wins, as it
    // is nearer the cause.
    if (::close(fd) != 0 && failure_ == 0) failure_ = errno;
    QIODevice::close();
    std::string cause = failure_ != 0 ? std::strerror(failure_) : std::string();
    struct stat st {};
    if (cause.empty() && ::stat(part_.c_str(), &st) != 0) cause = std::strerror(errno);
    // written_ counts what the writer handed over. With 70000 bytes taken and 65536 in the file,
    // the job fails with "it holds 65536 of 70000 bytes"; a job of no bytes fails too.
    if (cause.empty() && (written_ == 0 || static_cast<std::uint64_t>(st.st_size) != written_))
      cause = fmt::format("it holds {} of {} bytes", static_cast<long long>(st.st_size), written_);
    std::error_code ec;
    if (cause.empty()) {
      fs::rename(part_, finished_, ec);
      if (ec) cause = ec.message();
    }
    if (cause.empty()) {
      // Tells discard that there is no partial file left to remove.
      part_.clear();
      return true;
    }
    discard();
    error = failed(cause);
    return false;
  }

  // May be called at any time and repeatedly, as each step checks its own state first. Afterwards
  // the device is closed, so bytes a living writer still sends are refused.
  void discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (isOpen()) QIODevice::close();
    if (part_.empty()) return;
    std::error_code ec;
    fs::remove(part_, ec);
    part_.clear();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    // After the first failure everything is refused, so that failure_ keeps the original cause.
    if (failure_ != 0 || fd_ < 0) return -1;
    held_.append(data, static_cast<std::size_t>(size));
    written_ += static_cast<std::uint64_t>(size);
    // Small writes are gathered: 65530 bytes held plus 100 new ones pass the limit, and all 65630
    // go out together.
    if (held_.size() >= kHeld) writeHeld();
    return failure_ != 0 ? -1 : size;
  }

 private:
  static constexpr std::size_t kHeld = 64 * 1024;

  // What a failed job says: the file it was to be, and why; the cause is
  // kept alone too.
  std::string failed(const std::string& cause) {
    cause_ = cause;
    return fmt::format("The print file {} could not be written: {}", finished_.string(), cause);
  }

  // write may take only a part: if it accepts 40000 of 65536 bytes, the next round starts at 40000
  // with 25536 left. An interrupted call is repeated; a result of 0 counts as EIO, since the loop
  // might otherwise never end.
  void writeHeld() {
    std::size_t done = 0;
    while (failure_ == 0 && done < held_.size()) {
      const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failure_ = n < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(n);
    }
    // Emptied after a failure too, as nothing more will be written then.
    held_.clear();
  }

  int fd_ = -1;
  int failure_ = 0;  // the first write's failure, as the system gave it
  std::string held_;
  // Bytes accepted from the writer, including those still in held_.
  std::uint64_t written_ = 0;
  fs::path finished_, part_;
  std::string cause_;
};

namespace {

// Lays the document out on the device's sheets; false with `error` when the
// device cannot be painted on.
bool render(QPagedPaintDevice& device, int resolution, const TextDocument& document, PrintResult& result) {
  QPainter painter;
  if (!painter.begin(&device)) {
    result.error = "The printer could not start the job.";
    return false;
  }
  QFont font(QString::fromLatin1(kFontFamily));
  // If the family is missing, Qt is steered to another fixed-pitch face, which the column count
  // below relies on.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSizeF(kFontPoints);
  painter.setFont(font);
  const QFontMetricsF metrics(font, &device);
  // Only the size is taken: the painter's origin already lies at the corner of the printable area,
  // so adding the margins here would shift the text twice.
  const QRectF area(QPointF(0, 0), device.pageLayout().paintRectPixels(resolution).size());
  const double lineHeight = metrics.lineSpacing();
  // Only full lines count: a height of 4000 with lines of 150 gives 26.
  const int linesPerSheet = std::max(1, static_cast<int>(area.height() / lineHeight));
  // At least 1, because with 0 columns the loop below would remove nothing from the text and never
  // end.
  const int columns = std::max(1, static_cast<int>(area.width() / metrics.horizontalAdvance(u'M')));

  int row = 0;
  result.sheets = 1;
  auto newSheet = [&] {
    device.newPage();
    ++result.sheets;
    row = 0;
  };
  bool firstPage = true;
  for (const auto& page : document.pages) {
    // Every document page after the first starts a sheet, even one without lines, which comes out
    // blank.
    if (!firstPage) newSheet();
    firstPage = false;
    for (const auto& line : page) {
      QString text = printable(line);
      // Runs once for an empty line too, so that it takes up a row. With 90 columns, 200
      // characters become rows of 90, 90 and 20.
      do {
        // Checked before drawing, so a page that exactly fills its sheet does not bring an empty
        // one after it.
        if (row == linesPerSheet) newSheet();
        // drawText places the baseline, so the ascent is added to keep the first row inside the
        // area.
        painter.drawText(QPointF(0, row * lineHeight + metrics.ascent()), text.left(columns));
        text.remove(0, columns);
        ++row;
      } while (!text.isEmpty());
    }
  }
  if (!painter.end()) {
    result.error = "The printer could not finish the job.";
    return false;
  }
  return true;
}

PrintResult printPdf(const TextDocument& document) {
  PrintResult result;
  const auto folder = pdfFolder();
  if (!folder) {
    result.error = fmt::format("{} has no folder to write into.", kPdfPrinterName);
    return result;
  }
  std::error_code ec;
  // A failure here is not reported by itself: openFile then fails and gives the system's reason.
  fs::create_directories(*folder, ec);
  const fs::path file = fs::path(*folder) / jobFileName();
  // Written under another name and renamed when whole, so that nobody
  // watching the folder reads half a job.
  PartFile part;
  if (!part.openFile(file, result.error)) {
    result.cause = part.cause();
    return result;
  }
  {
    // The block destroys the writer before finish runs, so nothing can reach the file after its
    // size has been checked.
    QPdfWriter writer(&part);
    writer.setTitle(QString::fromStdString(document.title));
    writer.setCreator(QStringLiteral("Vor"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
    if (!render(writer, writer.resolution(), document, result)) {
      part.discard();
      result.error += fmt::format(" ({})", file.parent_path().string());
      return result;
    }
  }
  if (!part.finish(result.error)) {
    result.cause = part.cause();
    return result;
  }
  result.ok = true;
  result.file = file.string();
  return result;
}

PrintResult printSystem(std::string_view name, const TextDocument& document) {
  PrintResult result;
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  // The name is compared again, so a lookup that answers with a different printer is refused.
  if (info.isNull() || info.printerName().toStdString() != name) {
    result.error = fmt::format("There is no printer named \"{}\".", name);
    return result;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(document.title));
  printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
  result.ok = render(printer, printer.resolution(), document, result);
  return result;
}

// Where the PDF printer's positioned jobs may print: the hard margin of a
// common office printer, so pages look as they would on paper.
constexpr double kPositionedMarginMm = 6.35;

}  // namespace

// Members are destroyed from the bottom up: the painter before its device, and the writer before
// the file it writes to. Keep this order when adding or moving fields.
struct PositionedJob::Impl {
  PartFile part;  // before the writer, which paints through it
  std::unique_ptr<QPdfWriter> pdf;
  std::unique_ptr<QPrinter> printer;
  QPagedPaintDevice* device = nullptr;
  int resolution = 72;
  QPainter painter;
  QFont font;
  double ascent = 0;
  double lineHeight = 0;
  // Whether the current page has anything on it; newPage is ignored until it has.
  bool drawn = false;
  // A page was asked for but not begun; the next text or image starts it.
  bool pageWanted = false;
  bool active = false;
  int sheets = 1;

  // At a resolution of 1200, 1440 twips become 1200 device units and 720 become 600.
  double toDevice(double twips) const { return twips * resolution / 1440.0; }
};

PositionedJob::PositionedJob() = default;

PositionedJob::~PositionedJob() {
  if (impl_ && impl_->active) abort();
  delete impl_;
}

bool PositionedJob::begin(std::string_view printer, const PageSetup& setup, std::string_view title) {
  delete impl_;
  // A fresh Impl for each job, so flags and the sheet count of the last one do not carry over.
  impl_ = new Impl;
  error_.clear();
  // Any value other than exactly "A4" means Letter.
  const QPageSize paper(setup.paper == "A4" ? QPageSize::A4 : QPageSize::Letter);
  const auto orientation = setup.portrait ? QPageLayout::Portrait : QPageLayout::Landscape;
  if (printer == kPdfPrinterName) {
    const auto folder = pdfFolder();
    if (!folder) {
      error_ = fmt::format("{} has no folder to write into.", kPdfPrinterName);
      return false;
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (!impl_->part.openFile(fs::path(*folder) / jobFileName(), error_)) return false;
    impl_->pdf = std::make_unique<QPdfWriter>(&impl_->part);
    impl_->pdf->setTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    impl_->pdf->setCreator(QStringLiteral("Vor"));
    impl_->pdf->setPageLayout(QPageLayout(paper, orientation,
                                          QMarginsF(kPositionedMarginMm, kPositionedMarginMm, kPositionedMarginMm,
                                                    kPositionedMarginMm),
                                          QPageLayout::Millimeter));
    impl_->device = impl_->pdf.get();
    impl_->resolution = impl_->pdf->resolution();
  } else {
    const QPrinterInfo info =
        QPrinterInfo::printerInfo(QString::fromUtf8(printer.data(), static_cast<qsizetype>(printer.size())));
    if (info.isNull() || info.printerName().toStdString() != printer) {
      error_ = fmt::format("There is no printer named \"{}\".", printer);
      return false;
    }
    impl_->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    impl_->printer->setDocName(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    // Size and orientation are set before the painter begins, so that they hold for the first
    // page.
    impl_->printer->setPageSize(paper);
    impl_->printer->setPageOrientation(orientation);
    impl_->device = impl_->printer.get();
    impl_->resolution = impl_->printer->resolution();
  }
  if (!impl_->painter.begin(impl_->device)) {
    error_ = "The printer could not start the job.";
    // The writer goes first, as it points to the file being discarded.
    impl_->pdf.reset();
    impl_->part.discard();
    return false;
  }
  impl_->font = QFont(QString::fromStdString(setup.fontFamily));
  impl_->font.setStyleHint(QFont::Monospace);
  impl_->font.setPointSizeF(setup.fontPoints);
  impl_->painter.setFont(impl_->font);
  const QFontMetricsF metrics(impl_->font, impl_->device);
  impl_->ascent = metrics.ascent();
  impl_->lineHeight = metrics.lineSpacing();
  // Set last: after a failed begin the drawing calls do nothing, and end returns the error kept in
  // error_.
  impl_->active = true;
  return true;
}

void PositionedJob::text(double xTwips, double yTwips, std::string_view line) {
  if (!impl_ || !impl_->active) return;
  if (impl_->pageWanted) {
    impl_->device->newPage();
    ++impl_->sheets;
    impl_->pageWanted = false;
  }
  // The caller's y is the top of the line, while drawText wants the baseline; the ascent is
  // already in device units.
  impl_->painter.drawText(QPointF(impl_->toDevice(xTwips), impl_->toDevice(yTwips) + impl_->ascent),
                          printable(std::string(line)));
  impl_->drawn = true;
}

void PositionedJob::image(double xTwips, double yTwips, double widthTwips, double heightTwips, const QImage& picture) {
  // A null picture returns before the wanted page is started, so it cannot cause a blank sheet.
  if (!impl_ || !impl_->active || picture.isNull()) return;
  if (impl_->pageWanted) {
    impl_->device->newPage();
    ++impl_->sheets;
    impl_->pageWanted = false;
  }
  impl_->painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  impl_->painter.drawImage(QRectF(impl_->toDevice(xTwips), impl_->toDevice(yTwips), impl_->toDevice(widthTwips),
                                  impl_->toDevice(heightTwips)),
                           picture);
  impl_->drawn = true;
}

void PositionedJob::newPage() {
  // Calls before any drawing, or several in a row, have no further effect: text, newPage, newPage,
  // text gives two sheets.
  if (!impl_ || !impl_->active || !impl_->drawn) return;
  impl_->pageWanted = true;
  impl_->drawn = false;
}

PrintResult PositionedJob::end() {
  PrintResult result;
  if (!impl_ || !impl_->active) {
    result.error = error_.empty() ? "No print job was started." : error_;
    return result;
  }
  // Cleared first, so that the abort below skips the painter and printer and only drops the PDF
  // file, and a second end finds no job.
  impl_->active = false;
  if (!impl_->painter.end()) {
    result.error = "The printer could not finish the job.";
    abort();
    return result;
  }
  result.sheets = impl_->sheets;
  if (impl_->pdf) {
    // The writer must be gone before finish syncs, measures and renames its file.
    impl_->pdf.reset();
    if (!impl_->part.finish(result.error)) {
      result.cause = impl_->part.cause();
      return result;
    }
    result.file = impl_->part.finished().string();
  }
  result.ok = true;
  return result;
}

void PositionedJob::abort() {
  if (!impl_) return;
  if (impl_->active) {
    impl_->active = false;
    // Before the painter ends, since ending it normally would hand the job to the printer.
    if (impl_->printer) impl_->printer->abort();
    if (impl_->painter.isActive()) impl_->painter.end();
  }
  impl_->pdf.reset();
  impl_->part.discard();
}

double PositionedJob::pageHeightTwips() const {
  if (!impl_ || !impl_->device) return 0;
  // The reverse of toDevice: 12000 units at a resolution of 1200 are 14400 twips, or ten inches.
  return impl_->device->pageLayout().paintRectPixels(impl_->resolution).height() * 1440.0 / impl_->resolution;
}

double PositionedJob::pageWidthTwips() const {
  if (!impl_ || !impl_->device) return 0;
  return impl_->device->pageLayout().paintRectPixels(impl_->resolution).width() * 1440.0 / impl_->resolution;
}

double PositionedJob::lineHeightTwips() const {
  if (!impl_) return 0;
  return impl_->lineHeight * 1440.0 / impl_->resolution;
}

// A missing key, a missing value and an empty text all count as no folder. It is read anew on each
// call, so a changed setting applies from the next job.
std::optional<std::string> pdfFolder() {
  settings::Key key;
  if (settings::Key::open(settings::HKLM, kPrintKey, settings::KEY_READ, key) != settings::kSuccess) return std::nullopt;
  settings::Value value;
  if (key.getValue(kPdfFolderValue, value) != settings::kSuccess) return std::nullopt;
  std::string folder = settings::textOf(value.data);
  if (folder.empty()) return std::nullopt;
  return folder;
}

namespace {

std::optional<std::vector<std::string>>& systemPrintersStandIn() {
  static std::optional<std::vector<std::string>> standIn;
  return standIn;
}

}  // namespace

void setSystemPrintersForTesting(std::optional<std::vector<std::string>> names) {
  systemPrintersStandIn() = std::move(names);
}

std::vector<std::string> printerNames() {
  std::vector<std::string> names;
  if (pdfFolder()) names.emplace_back(kPdfPrinterName);
  std::vector<std::string> system;
  // An empty list is not the same as nullopt: it stands for a machine without system printers.
  // Only the listing is replaced; starting a job still looks the name up through Qt.
  if (systemPrintersStandIn()) {
    system = *systemPrintersStandIn();
  } else {
    for (const QString& n : QPrinterInfo::availablePrinterNames()) system.push_back(n.toStdString());
  }
  // A system printer with the PDF printer's name is left out, because jobs under that name always
  // go to the PDF path.
  for (std::string& name : system)
    if (name != kPdfPrinterName) names.push_back(std::move(name));
  return names;
}

bool printerExists(std::string_view name) {
  if (name.empty()) return false;
  for (const auto& n : printerNames())
    if (n == name) return true;
  return false;
}

PrintResult printText(std::string_view printer, const TextDocument& document) {
  // Checked before the printer's name, so a document without pages succeeds with 0 sheets and no
  // file, even for an unknown printer.
  if (document.pages.empty()) {
    PrintResult nothing;
    nothing.ok = true;
    return nothing;
  }
  if (printer == kPdfPrinterName) return printPdf(document);
  return printSystem(printer, document);
}

}  // namespace vor::print

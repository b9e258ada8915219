// A printed PDF's pages as pictures, rendered with poppler's pdftoppm, and
// its page facts as pdfinfo gives them: what the tests of picture jobs read
// back.
#pragma once

#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

#include "testing/support/run_program.h"

namespace vor::testsupport {

// Page 1 of `file` at `dpi`; a null image when pdftoppm could not read it.
inline QImage pdfFirstPage(const std::string& file, int dpi) {
  const std::string out = file + ".raster";
  const ProgramRun run = runProgram("pdftoppm", {"-png", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", file, out});
  if (run.exitCode != 0) return {};
  QImage page(QString::fromStdString(out + ".png"));
  std::error_code ec;
  std::filesystem::remove(out + ".png", ec);
  return page;
}

// pdfinfo's "Pages:" and whether page 1 is wider than high.
struct PdfFacts {
  int pages = 0;
  bool landscape = false;
};
inline PdfFacts pdfFacts(const std::string& file) {
  PdfFacts facts;
  const ProgramRun run = runProgram("pdfinfo", {file});
  if (run.exitCode != 0) return facts;
  const QString text = QString::fromStdString(run.out);
  for (const QString& line : text.split(u'\n')) {
    if (line.startsWith(QLatin1String("Pages:"))) facts.pages = line.mid(6).trimmed().toInt();
    if (line.startsWith(QLatin1String("Page size:"))) {
      // "Page size:      792 x 612 pts (letter)"
      const QStringList parts = line.mid(10).simplified().split(u' ');
      if (parts.size() >= 3) facts.landscape = parts[0].toDouble() > parts[2].toDouble();
    }
  }
  return facts;
}

}  // namespace vor::testsupport

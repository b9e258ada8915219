// What a printed PDF file says, read back with poppler's pdftotext: the lines
// of each page, trailing blanks and the blank lines closing a page left out.
#pragma once

#include <string>
#include <vector>

#include "testing/support/run_program.h"

namespace vor::testsupport {

// Empty when pdftotext could not read the file.
inline std::vector<std::vector<std::string>> pdfPages(const std::string& file) {
  const ProgramRun run = runProgram("pdftotext", {"-layout", "-enc", "UTF-8", file, "-"});
  std::vector<std::vector<std::string>> pages;
  if (run.exitCode != 0) return pages;
  std::vector<std::string> page;
  std::string line;
  auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    page.push_back(std::move(line));
    line.clear();
  };
  for (const char c : run.out) {
    if (c == '\n') {
      endLine();
    } else if (c == '\f') {
      if (!line.empty()) endLine();
      while (!page.empty() && page.back().empty()) page.pop_back();
      pages.push_back(std::move(page));
      page.clear();
    } else {
      line += c;
    }
  }
  return pages;
}

}  // namespace vor::testsupport

/*
 * Cuts a catalog line into columns by position, each on its own, so a number that does not convert
 * leaves the other columns intact.
 */
#include "config_control/malvordata/catalog_line.h"

#include "platform/values/convert.h"
#include "platform/values/strings.h"

namespace vor::kestra {

namespace {

std::string column(std::string_view line, int start, int width) { return values::trimBlanks(values::substring(line, start, width)); }

std::int32_t numberColumn(std::string_view line, int start, int width) {
  // A failed conversion ends here as the marker value, which keeps a damaged line from throwing.
  try {
    return values::toLong(values::Variant(column(line, start, width)));
  } catch (const std::exception&) {
    return kNotANumber;
  }
}

}  // namespace

CatalogColumns ParseCatalogLine(std::string_view line) {
  CatalogColumns c;
  // Positions count from 1: start 1, width 6 reads characters 1-6.
  c.CatNumber = numberColumn(line, 1, 6);
  c.CatName = column(line, 10, 6);
  c.CatPassword = column(line, 19, 6);
  c.CatPages = numberColumn(line, 28, 6);
  c.CatFileType = numberColumn(line, 37, 6);
  c.CatCreated = numberColumn(line, 47, 8);
  c.CatAccessed = numberColumn(line, 56, 8);
  c.CatWritten = numberColumn(line, 65, 8);
  return c;
}

}  // namespace vor::kestra

// One line of a volume's catalog as the node sends it, cut into the columns
// of a KestraCatalogItems row. The columns lie at fixed character positions;
// the characters between them and anything after the last are not read.
//
//   positions  1-6   10-15  19-24     28-33  37-42     47-54    56-63     65-72
//   column     number name  password  pages  file type created  accessed  written
//
// Each column is stripped of blanks at both ends. A numeric column that
// does not convert to a whole number (blank, letters, slashes, a line too
// short to reach it, a number too large) holds kNotANumber.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::kestra {

inline constexpr std::int32_t kNotANumber = 98889888;

struct CatalogColumns {
  std::int32_t CatNumber = kNotANumber;
  std::string CatName;
  std::string CatPassword;
  std::int32_t CatPages = kNotANumber;
  std::int32_t CatFileType = kNotANumber;
  std::int32_t CatCreated = kNotANumber;
  std::int32_t CatAccessed = kNotANumber;
  std::int32_t CatWritten = kNotANumber;

  friend bool operator==(const CatalogColumns&, const CatalogColumns&) = default;
};

// Never throws: any text, of any length and any bytes, gives columns.
CatalogColumns ParseCatalogLine(std::string_view line);

}  // namespace vor::kestra

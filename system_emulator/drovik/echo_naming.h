// The names of the console's echo file. Qt-free.
//
//   DefaultEchoName("NODE7", "COM3", "20240105")  -> "NODE7_Drovik_COM3_20240105.txt"
//   BuildDatedEchoName("C:\\Echo\\n_Drovik_COM2_20240105.txt", true, "20240106")
//                                                -> "C:\\Echo\\n_Drovik_COM2_20240106.txt"
#pragma once

#include <string>
#include <string_view>

namespace vor::drovik {

// `text` fit to be one component of a file name: separators, drive colons,
// wildcards, quotes and control characters become "_", and a name of dots
// alone becomes "_".
std::string CleanNameComponent(std::string_view text);

// The name echo to file offers: the serial test name (cleaned), "_Drovik_",
// the port, "_", the day as yyyyMMdd, ".txt".
std::string DefaultEchoName(std::string_view testName, std::string_view port, std::string_view today);

// The echo file of `today` for a dated echo file: only the file-name part
// changes. Without "_" in it, "_" and the day go before the extension; with
// one, everything from its last "_" on is replaced by "_", the day and the
// extension. Undated, or an empty path: the path as it stands.
std::string BuildDatedEchoName(std::string_view path, bool dated, std::string_view today);

}  // namespace vor::drovik

/*
 * Builds echo file names as plain string work, without touching the disk. The default name cleans
 * its test name and port but takes the day as given, while redating cuts a path into folder, stem
 * and extension and joins them again around the new day.
 */
#include "system_emulator/drovik/echo_naming.h"

namespace vor::drovik {

std::string CleanNameComponent(std::string_view text) {
  std::string out;
  for (char c : text) {
    // As a signed char, a byte of 0x80 or more would be negative and count as below 0x20;
    // unsigned, it is kept, so UTF-8 text survives.
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                     c == '<' || c == '>' || c == '|';
    out += bad ? '_' : c;
  }
  // An empty text finds no other character either, so it also becomes "_".
  if (out.find_first_not_of('.') == std::string::npos) out = "_";
  return out;
}

std::string DefaultEchoName(std::string_view testName, std::string_view port, std::string_view today) {
  return CleanNameComponent(testName) + "_Drovik_" + CleanNameComponent(port) + "_" + std::string(today) + ".txt";
}

std::string BuildDatedEchoName(std::string_view path, bool dated, std::string_view today) {
  if (!dated || path.empty()) return std::string(path);
  const auto slash = path.find_last_of("\\/");
  // Without a separator a drive prefix still counts as the folder: "C:n.txt" splits into "C:" and
  // "n.txt".
  const std::size_t nameAt = slash == std::string_view::npos ? (path.size() > 1 && path[1] == ':' ? 2 : 0) : slash + 1;
  const std::string_view folder = path.substr(0, nameAt);
  const std::string_view name = path.substr(nameAt);
  const auto dot = name.find_last_of('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  const std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
  const auto underscore = stem.find_last_of('_');
  const std::string_view kept = underscore == std::string_view::npos ? stem : stem.substr(0, underscore);
  return std::string(folder) + std::string(kept) + "_" + std::string(today) + std::string(ext);
}

}  // namespace vor::drovik

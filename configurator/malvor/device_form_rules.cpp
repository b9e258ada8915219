/*
 * Works out what the device editor offers, corrects or refuses, as functions over plain text that
 * keep no state between calls. The form passes in what its boxes hold and acts on the answer: a
 * list to show, a text to store, a warning or a refusal. Type names are matched exactly for the
 * port and field tables, but without regard to case through SameText in the title and buffer
 * rules. Port and channel lists are paired by position, so their order matters as much as their
 * content.
 */
#include "configurator/malvor/device_form_rules.h"

#include <fmt/format.h>

#include <cmath>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "platform/values/variant.h"

namespace vor::malvor {

bool SameText(std::string_view a, std::string_view b) { return values::toUpperCase(a) == values::toUpperCase(b); }

std::vector<std::string> Lyr2Ports() {
  std::vector<std::string> ports;
  // Entry 4 * g + c is channel c of group g: entry 5 is 50450 + 1 = 50451, and the last, entry 31,
  // is 50513.
  for (int g = 0; g < 8; ++g)
    for (int c = 0; c < 4; ++c) ports.push_back(std::to_string(50440 + 10 * g + c));
  return ports;
}

std::vector<std::string> TyperPorts() {
  std::vector<std::string> ports;
  // Runs from 50020 to 50420 in steps of 20.
  for (int n = 0; n <= 20; ++n) ports.push_back(std::to_string(50020 + 20 * n));
  return ports;
}

std::vector<std::string> ChannelEntries() {
  std::vector<std::string> channels;
  for (int i = 0; i < 32; ++i) channels.push_back(std::to_string(i % 4));
  return channels;
}

std::optional<std::vector<std::string>> PortPlan(std::string_view type) {
  if (type == "Lyr-2") return Lyr2Ports();
  if (type == "Lyr-1" || type == "I/O TYPER" || type == "RO TYPER" || type == "SIO TYPER") return TyperPorts();
  if (type == "LINE PRINTER") return std::vector<std::string>{"50000", "50010"};
  if (type == "FILE TRANSFER") return std::vector<std::string>{"50530"};
  return std::nullopt;
}

std::optional<FieldAvailability> AvailabilityFor(std::string_view type) {
  //                           beep   buffers printer addr  chan   start  lyr2   top    adv
  if (type == "Lyr-2") return FieldAvailability{false, false, true, true, true, true, true, true, false};
  if (type == "Lyr-1") return FieldAvailability{false, true, true, true, false, true, false, false, true};
  if (type == "I/O TYPER" || type == "RO TYPER" || type == "LINE PRINTER")
    return FieldAvailability{true, true, true, true, false, true, false, false, true};
  if (type == "SIO TYPER") return FieldAvailability{true, true, true, false, false, true, false, false, true};
  if (type == "FILE TRANSFER") return FieldAvailability{false, false, false, true, false, false, false, false, true};
  return std::nullopt;
}

std::string ComposeWindowTitle(std::string_view currentDeviceType, std::string_view nodeName,
                               std::string_view workstationId, std::string_view deviceTitle, std::string_view port,
                               std::string_view address) {
  if (SameText(currentDeviceType, "SIO TYPER")) return fmt::format("{}-{}", nodeName, deviceTitle);
  return configdb::EmulationWindowTitle(workstationId, deviceTitle, port, address);
}

AddressCheck CheckNodeAddress(std::string_view s) {
  // Pieces start after each of the first three points; a missing point
  // leaves its piece at the start of the text, as a search from the start
  // that finds nothing would.
  std::array<std::size_t, 4> starts{0, 0, 0, 0};
  // After a missing point the search starts over at 0, so "10.20" gives the starts 0, 3, 0, 3.
  std::size_t from = 0;
  for (int i = 1; i < 4; ++i) {
    const std::size_t dot = s.find('.', from);
    starts[i] = dot == std::string_view::npos ? 0 : dot + 1;
    from = dot == std::string_view::npos ? 0 : dot + 1;
  }
  std::array<std::string, 4> groups;
  // A text that ends in a point gives an empty last piece.
  for (int i = 0; i < 4; ++i) groups[i] = configdb::FormatIPAddressByte(s.substr(std::min(starts[i], s.size()), 3));
  static constexpr std::array<std::string_view, 4> kNames = {"Byte4", "Byte3", "Byte2", "Byte1"};
  for (int i = 0; i < 4; ++i) {
    if (groups[i].empty()) return {false, {}, fmt::format("{} greater Not a valid data entry", kNames[i])};
    // std::stoi throws on text without a leading number, so FormatIPAddressByte has to return
    // digits or nothing.
    const int value = std::stoi(groups[i]);
    const int limit = i == 0 ? 223 : 255;
    if (value > limit) return {false, {}, fmt::format("{} is greater than {}", kNames[i], limit)};
  }
  return {true, fmt::format("{}.{}.{}.{}", groups[0], groups[1], groups[2], groups[3]), {}};
}

AddressCheck NodeAddressToStore(std::string_view boxText) {
  // Taken before the check, which would judge the prompt characters as groups.
  if (boxText == kEmptyNodeAddress) return {true, std::string(boxText), {}};
  return CheckNodeAddress(boxText);
}

int DefaultColorEntry(ColorSelector selector) {
  switch (selector) {
    case ColorSelector::Input: return 2;
    case ColorSelector::Output: return 7;
    case ColorSelector::Background: return 0;
  }
  return 0;
}

DecodedColor DecodeColor(const std::optional<std::string>& stored, ColorSelector selector) {
  const int fallback = DefaultColorEntry(selector);
  const DecodedColor byDefault{fallback, kColorNumbers[fallback]};
  if (!stored) return byDefault;
  const std::string& v = *stored;
  // Stops before "Custom", which needs its number read below.
  for (int i = 0; i < 8; ++i)
    if (v == kColorEntries[i]) return {i, kColorNumbers[i]};
  if (v.compare(0, 6, "Custom") != 0 || v.size() < 6) return byDefault;
  // "Custom" or "Custom:" without a number: white for the background, 255 for the two text
  // colours.
  if (v.size() < 8) return {kCustomEntry, selector == ColorSelector::Background ? 16777215 : 255};
  // Position 7 skips "Custom:", so "Custom:255" gives entry 8 with colour 255.
  const double number = std::nearbyint(values::leadingNumber(std::string_view(v).substr(7)));
  // Written as a negated range so that a NaN also falls back to the default.
  if (!(number >= 0 && number <= 0xFFFFFF)) return byDefault;
  return {kCustomEntry, static_cast<std::int32_t>(number)};
}

std::string ColorTextToStore(std::string_view selectorText, std::int32_t swatch) {
  if (SameText(selectorText, "Custom")) return fmt::format("Custom:{}", swatch);
  return std::string(selectorText);
}

namespace {

std::optional<double> numberOf(std::string_view text) {
  const values::Variant v{std::string(text)};
  if (!values::isNumber(v)) return std::nullopt;
  return values::toDouble(v);
}

bool noBuffers(std::string_view type) { return SameText(type, "Lyr-2") || SameText(type, "FILE TRANSFER"); }

}  // namespace

BufferDecision ScreenBufferRule(std::string_view type, std::string_view text) {
  // These types get an empty field; Lyr-1 below writes nothing, so its record keeps the value it
  // has.
  if (noBuffers(type)) return {true, "", "", std::nullopt, {}};
  const bool lyr1 = SameText(type, "Lyr-1");
  if (lyr1) return {false, "", "", std::nullopt, {}};
  const std::optional<double> n = text.empty() ? std::nullopt : numberOf(text);
  // "abc" gives 200, "40000" gives 32000 and "-5" gives 1000, each with its warning; "0" and
  // "32000" stand as typed.
  if (!n) return {true, "200", std::string(kScreenDefaultWarning), "200", {}};
  if (*n > 32000) return {true, "32000", std::string(kScreenMaxWarning), "32000", {}};
  if (*n < 0) return {true, "1000", std::string(kScreenNegativeWarning), "1000", {}};
  return {true, std::string(text), "", std::nullopt, {}};
}

BufferDecision PrintBufferRule(std::string_view type, std::string_view text) {
  if (noBuffers(type)) return {true, "", "", std::nullopt, {}};
  // Only an empty box gets these defaults; a line printer gets its one line without a warning.
  if (text.empty()) {
    if (SameText(type, "LINE PRINTER")) return {true, "1", "", std::nullopt, {}};
    return {true, "60", std::string(kPrintDefault60Warning), "60", {}};
  }
  const std::optional<double> n = numberOf(text);
  if (!n || *n < 0) return {true, "200", std::string(kPrintDefault200Warning), "200", {}};
  // The typers read the stored text as a Long (rounded as the runtime
  // rounds it); a number beyond it would give them no buffer at all.
  try {
    (void)values::toLong(values::Variant{std::string(text)});
  } catch (const std::exception&) {
    // Nothing is corrected here: the box keeps its text for the operator to mend.
    return {false, "", "", std::nullopt,
            fmt::format("{} is more lines than a print buffer holds (at most 2147483647)", text)};
  }
  return {true, std::string(text), "", std::nullopt, {}};
}

std::string BufferNotStoredText(std::string_view refusal, std::string_view kept) {
  return fmt::format("****Print Buffer Not Stored: {}. {}****", refusal, kept);
}

std::vector<std::string> RecentWorkstationIds(std::string_view cw, std::string_view cn,
                                              const std::vector<std::string>& list) {
  // Both names hold the first two places, even when equal, because WorkstationEntries replaces
  // those two by position. With "A", "B" and the list "b", "", "C" the result is A, B, C.
  std::vector<std::string> w{std::string(cw), std::string(cn)};
  for (const std::string& entry : list) {
    if (w.size() >= 10) break;
    // An empty box is stored as the computer's name; it is no ID to offer.
    if (entry.empty()) continue;
    bool known = false;
    // Compared with everything kept so far, so repeats within the list drop out too.
    for (const std::string& have : w) known = known || SameText(have, entry);
    if (!known) w.push_back(entry);
  }
  if (w.size() > 10) w.resize(10);
  return w;
}

std::vector<std::string> WorkstationEntries(std::string_view cw, std::string_view cn,
                                            const std::vector<std::string>& remembered) {
  if (remembered.empty()) return {std::string(cw), std::string(cn)};
  std::vector<std::string> entries;
  // The remembered texts at 0 and 1 are ignored: {"X","Y","Z"} gives CW, CN, "Z".
  for (std::size_t p = 0; p < remembered.size(); ++p)
    entries.push_back(p == 0 ? std::string(cw) : p == 1 ? std::string(cn) : remembered[p]);
  return entries;
}

}  // namespace vor::malvor

// The rules of the classic window's request fields, without the window: the
// Zep entry "name.password" and its padding, the volume entry, the several-
// files marker, the memory read address entry and the node address of the
// configuration row. Qt-free; the window reads its fields, asks these and
// shows what they answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::pemblow {

// What the catalog listing puts into the file name field when it chose
// several entries.
inline constexpr std::string_view kListMarker = "[list selected]";
inline constexpr std::string_view kNoPointMessage = "Failed to find a valid name.password format";

// The marker exactly (the field's own handlers) or without regard to case
// (the requests).
bool IsListMarker(std::string_view text, bool exact);

// A part of a Zep entry with trailing blanks up to six characters; longer
// parts stay as they are.
std::string PadZepField(std::string_view part);

// "name.password" split at its first point, each part padded; none when the
// text holds no point.
struct ZepEntry {
  std::string name, password;
};
std::optional<ZepEntry> SplitZepEntry(std::string_view text);

// The file name field's text as it is left: name and password each padded
// to six; none when the text holds no point. The exact marker stays as it is.
std::optional<std::string> PadZepFileName(std::string_view text);

// Blanks in front of `text` up to `width` characters (a longer text stays
// whole), then two blanks: the catalog view's numeric cells.
std::string PadToWidth(std::string_view text, int width);

// A delete entry NAME.PASSWORD.TYPE cut at every point: name and password
// padded, the type as written (the caller reads it as a number). None when
// the entry has fewer than three fields.
struct DeleteEntry {
  std::string name, password, type;
};
std::optional<DeleteEntry> SplitDeleteEntry(std::string_view entry);

// A workstation or staged file name NAME_PASSWORD_...: fields 1 and 2
// padded. None when it splits into fewer than three fields at "_".
std::optional<ZepEntry> SplitUnderscoreName(std::string_view fileName);

// A volume as the node knows it: D or V and five digits, blanks around it
// ignored.
bool IsZepVolume(std::string_view text);

// The catalog copy's file name "<node>_<volume>_KestraCatalog.mdb"; none
// when the node id could leave the catalog folder (a separator, "..", a
// control character) or the volume is not a node volume.
std::optional<std::string> CatalogCopyName(std::string_view nodeId, std::string_view volume);

// The volume entry. A refused text carries its message; an accepted one may
// carry the rewritten text (first letter upper-cased, digits to five).
struct VolumeCheck {
  bool accepted = true;
  std::string message;
  std::optional<std::string> rewritten;
};
inline constexpr std::string_view kVolumeErrorTitle = "Volume Entry Error";
VolumeCheck ValidateVolumeEntry(std::string_view text);
// The check on each edit: a single first character other than D or V.
bool VolumeFirstLetterRefused(std::string_view text);

// The memory read's values handed to the server: each a pair, the first
// used by the server, the second the digits read as decimal.
struct MemReadParams {
  std::array<std::int32_t, 2> device{0, 0};
  std::array<std::int32_t, 2> startAddress{0, 0};
  std::array<std::int32_t, 2> wordCount{0, 0};
};

// The memory read tab's address entry ("1000,B5", "17777,C") and word count
// (octal). A refusal names its text and the field to go back to; the values
// found before a refusal stay in `params`.
struct MemoryReadCheck {
  bool valid = false;
  std::string message;
  std::string field;  // "txtDeviceNumber" or "txtNumWords"
};
inline constexpr std::string_view kAddressErrorTitle = "Address entry error";
MemoryReadCheck ValidateMemoryReadEntry(std::string_view address, std::string_view words, MemReadParams& params);
// The explorer's memory read panel: the same address rules, the word count
// refused below zero and above octal 377777777 with texts of their own.
MemoryReadCheck ValidateExplorerMemoryReadEntry(std::string_view address, std::string_view words, MemReadParams& params);
// A device the window accepts: 0 to 27 and 90 to 99.
bool MemoryDeviceAccepted(long device);

// The configuration row's node address, twelve digits, three a byte (with
// or without points between the groups), the first group the most
// significant. `bytes` holds the four groups in text
// order. NotNumeric: not twelve digits (the answer is -1 without a box);
// OutOfRange: a group above 255 (the caller reports it).
enum class NodeAddressParse { Ok, NotNumeric, OutOfRange };
NodeAddressParse ParseNodeAddress(std::string_view text, std::array<std::uint8_t, 4>& bytes);

}  // namespace vor::pemblow

// The device editor's rules that need no window: the node port plan and the
// fields each device type uses, the emulation window title, the node
// address check, the colour texts of the colour dialog, the buffer size
// corrections of a save and the recent workstation ID list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::malvor {

// The device types the editor offers, in list order.
inline constexpr std::array<std::string_view, 7> kDeviceTypes = {
    "Lyr-2", "Lyr-1", "I/O TYPER", "RO TYPER", "LINE PRINTER", "FILE TRANSFER", "SIO TYPER"};

// The ports offered for a device type (exact text): 32 Lyr-2 station
// ports (four channels on each of eight node ports), 21 typer ports, two
// line printer ports, the one transfer port; nothing for another text.
std::optional<std::vector<std::string>> PortPlan(std::string_view deviceType);
// The Lyr-2 ports as the form filling lists them for every device.
std::vector<std::string> Lyr2Ports();
std::vector<std::string> TyperPorts();
// "0".."3" eight times: entry i is the channel of Lyr-2 port entry i.
std::vector<std::string> ChannelEntries();

// Which fields a device type uses (each label goes with its field).
struct FieldAvailability {
  bool typerBeep, buffersAndEcho, printerAndCapture, addressAndPort, channelLabel, startup, lyr2Only,
      alwaysOnTop, advanced;
};
// None for a text outside kDeviceTypes.
std::optional<FieldAvailability> AvailabilityFor(std::string_view deviceType);

// The caption an emulation runs under: node name and title for a serial
// typer (judged by the device's stored type, without regard to case), the
// workstation/title/port/address form for every other.
std::string ComposeWindowTitle(std::string_view currentDeviceType, std::string_view nodeName,
                               std::string_view workstationId, std::string_view deviceTitle, std::string_view port,
                               std::string_view address);

// The check of a masked node address ("###.###.###.###", prompt "_") when
// its box loses the focus: the rewritten text (every group three digits)
// or the message that refuses it. Groups are numbered from the right in the
// messages ("Byte4" is the first).
struct AddressCheck {
  bool ok = false;
  std::string text;     // the rewritten address when ok
  std::string message;  // why it is refused
};
AddressCheck CheckNodeAddress(std::string_view boxText);

// The node address boxes' mask, and the text of an empty box.
inline constexpr std::string_view kNodeAddressMask = "###.###.###.###";
inline constexpr std::string_view kEmptyNodeAddress = "___.___.___.___";

// What a save stores from a node address box: the check's three-digit form
// of an address the check takes, the empty box as it stands (no address
// given); for any other text nothing (not ok, with the check's message),
// since every reader of a stored address takes its groups at fixed places.
AddressCheck NodeAddressToStore(std::string_view boxText);

// ---- colours ----
// The nine entries of every colour selector; 8 is "Custom".
inline constexpr std::array<std::string_view, 9> kColorEntries = {"White",  "Red",     "Blue",  "Green", "Cyan",
                                                                  "Yellow", "Magenta", "Black", "Custom"};
inline constexpr int kCustomEntry = 8;
// Colour numbers (0x00BBGGRR) of entries 0..7.
inline constexpr std::array<std::int32_t, 8> kColorNumbers = {16777215, 255, 16711680, 65280,
                                                             16776960, 65535, 16711935, 0};
enum class ColorSelector { Input, Output, Background };
// Default entry: input Blue (2), output Black (7), background White (0).
int DefaultColorEntry(ColorSelector selector);

// A stored colour text decoded for one selector: the entry to select and
// the swatch colour. A Null (nullopt), an unknown text and a custom number
// outside 0..0xFFFFFF decode as the selector's default.
struct DecodedColor {
  int entry = 0;
  std::int32_t color = 0;
};
DecodedColor DecodeColor(const std::optional<std::string>& stored, ColorSelector selector);
// The text a selector stores: "Custom:<number>" for the text "Custom"
// (without regard to case), else the text as it stands.
std::string ColorTextToStore(std::string_view selectorText, std::int32_t swatch);

// ---- the save's corrections ----
inline constexpr std::string_view kScreenDefaultWarning = "--Screen Buffer Size Error! Setting to Default 200!--";
inline constexpr std::string_view kScreenMaxWarning = "--Screen Buffer Greater Than 32000! Setting to 32000!--";
inline constexpr std::string_view kScreenNegativeWarning = "--Screen Buffer Invalid Setting! Setting to 1000!--";
inline constexpr std::string_view kPrintDefault60Warning = "--Print Buffer Size Error! Setting to Default 60!--";
inline constexpr std::string_view kPrintDefault200Warning = "--Print Buffer Size Error!  Setting to Default 200!--";

// What the save does with a buffer box: write `value` or nothing, show a
// warning, and put `boxText` back into the box; or, with `refusal` set,
// refuse the save, nothing stored, saying why.
struct BufferDecision {
  bool write = true;
  std::string value;
  std::string warning;                 // empty: none
  std::optional<std::string> boxText;  // set: the box's new text
  std::string refusal;                 // not empty: the save is refused, for this reason
};
// `deviceType` is compared without regard to case.
BufferDecision ScreenBufferRule(std::string_view deviceType, std::string_view text);
// Besides the corrections above, a number the typers cannot read as the
// Long their print buffer size is (2147483648 and more, 2147483647.5 that
// rounds up to it) is refused, as the save refuses an address it cannot
// store: stored, it would give every typer start "Fill Data Structure
// Err=... PrintBufferSize" and a buffer of 0 lines.
BufferDecision PrintBufferRule(std::string_view deviceType, std::string_view text);
// The status line of a save refused for a buffer box's number: "****Print
// Buffer Not Stored: <refusal>. <kept>****", `kept` saying what the device
// keeps ("The Device Keeps 60", "The Device Is Not Added").
std::string BufferNotStoredText(std::string_view refusal, std::string_view kept);

// The workstation IDs the configurator remembers: this workstation (CW),
// the computer (CN), then the other distinct entries of the list in their
// order (case ignored, empty ones left out), ten at most.
std::vector<std::string> RecentWorkstationIds(std::string_view cw, std::string_view cn,
                                              const std::vector<std::string>& list);
// The drop-down of the workstation box from the remembered values (stored
// order): CW and CN stand for the first two, the rest follow; none gives
// CW, CN; exactly one gives CW alone.
std::vector<std::string> WorkstationEntries(std::string_view cw, std::string_view cn,
                                            const std::vector<std::string>& remembered);

bool SameText(std::string_view a, std::string_view b);  // without regard to case

}  // namespace vor::malvor

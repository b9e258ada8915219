/*
 * Packs and unpacks the binary messages of a node status query, and maps device ports to places in
 * the reply. On the asking side, makeRequest builds the 12-byte request, announcedLength and
 * checkAnnouncedLength judge the reply's header, and StatusBody reads the body after it.
 * StatusBodyBuilder is the mirror image: it fills a zeroed body at the same offsets, and reply
 * puts the header in front. Numbers travel high byte first in both directions, so a layout change
 * must be made in reader and builder alike.
 */
#include "executive_services/common/node_query.h"

#include <fmt/format.h>

namespace vor::nodequery {

// data2 goes on the wire before data1, against the parameter order: data2 0x1234 becomes bytes 6
// and 7 as 12 34, and data1 fills bytes 8 to 11.
Request makeRequest(std::uint8_t command, std::uint32_t data1, std::uint16_t data2) {
  return Request{0x50,
                 0x00,
                 0x51,
                 0x40,
                 0x06,
                 command,
                 static_cast<std::uint8_t>(data2 >> 8),
                 static_cast<std::uint8_t>(data2),
                 static_cast<std::uint8_t>(data1 >> 24),
                 static_cast<std::uint8_t>(data1 >> 16),
                 static_cast<std::uint8_t>(data1 >> 8),
                 static_cast<std::uint8_t>(data1)};
}

// The header must hold at least 8 bytes, since the span is indexed unchecked. Bytes 01 0C give
// 268.
std::uint16_t announcedLength(std::span<const std::uint8_t> header) {
  return static_cast<std::uint16_t>((header[6] << 8) | header[7]);
}

// The total counts the header as well as the body, and sits where announcedLength reads it. Bytes
// not set here stay zero through the value initialisation.
std::array<std::uint8_t, kHeaderSize> makeReplyHeader(std::uint16_t total) {
  std::array<std::uint8_t, kHeaderSize> h{};
  h[0] = 0x50;
  h[2] = 0x51;
  h[3] = 0x40;
  h[4] = 0x06;
  h[6] = static_cast<std::uint8_t>(total >> 8);
  h[7] = static_cast<std::uint8_t>(total);
  return h;
}

// An accepted length is never below kHeaderSize, so a caller can subtract the header without
// wrapping: an announced 0 or 5 comes back as 12.
LengthCheck checkAnnouncedLength(std::uint16_t announced) {
  // A total of 12 or less is a header without a body.
  if (announced <= kHeaderSize) return {true, kHeaderSize, {}};
  // A reply of exactly kMaxReplySize still passes.
  if (announced > kMaxReplySize)
    return {false, 0,
            fmt::format("reply announces {} bytes, more than the {}-byte reply buffer", announced, kMaxReplySize)};
  return {true, announced, {}};
}

std::string addressText(std::uint32_t address) {
  if (address == 0) return "---.---.---.---";
  unsigned last = address & 0xFF;
  if ((last & 0xF0) == 0xF0) last &= 0x0F;
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, last);
}

// Slots are ten ports apart and only the exact multiple counts: kFirstDevicePort + 30 is slot 3,
// while + 31 has no slot.
std::optional<int> slotOfPort(int port) {
  if (port < kFirstDevicePort || port >= kFirstDevicePort + 10 * kSlotCount || (port - kFirstDevicePort) % 10 != 0)
    return std::nullopt;
  int slot = (port - kFirstDevicePort) / 10;
  if (slot >= kSlotCount) return std::nullopt;
  return slot;
}

// Ports between the multiples of ten are refused by slotOfPort, so this is true for a group's
// first port but not for the one after it.
bool isLyr2Port(int port) {
  auto slot = slotOfPort(port);
  return slot && *slot >= kLyr2FirstSlot && *slot < kLyr2FirstSlot + kLyr2Groups;
}

// The tens of the offset give the group and the units the channel: kLyr2FirstPort + 21 is group 2,
// channel 1. Units of kLyr2Channels or more belong to no channel.
std::optional<Lyr2Channel> lyr2ChannelOfPort(int port) {
  if (port < kLyr2FirstPort || port >= kLyr2FirstPort + 10 * kLyr2Groups) return std::nullopt;
  const int offset = port - kLyr2FirstPort;
  int group = offset / 10, channel = offset % 10;
  if (group >= kLyr2Groups || channel >= kLyr2Channels) return std::nullopt;
  return Lyr2Channel{group, channel};
}

namespace {

// Pads with blanks to nine characters, and would cut a longer name to nine.
std::string pad9(const char* s) {
  std::string t(s);
  t.resize(9, ' ');
  return t;
}

struct TableRow {
  int port;
  const char* kind;
  const char* bus;
};

// The node's device table, by port. Unlisted ports have "---------".
constexpr TableRow kDeviceTable[] = {
    {50000, "LPR-2", "/7507"},   {50010, "LPR-1", "/7506"},   {50020, "Lyr1", "/4206"},
    {50030, "Lyr1", "/4207"},    {50040, "Lyr1", "/4202"},    {50050, "Lyr1", "/4205"},
    {50060, "Lyr1", "/4202"},    {50070, "Lyr1", "/4203"},    {50080, "Lyr1", "/4200"},
    {50090, "Lyr1", "/4201"},    {50100, "Lyr1", "/6300"},    {50110, "Lyr1", "/6301"},
    {50120, "Lyr1", "/6206"},    {50130, "Lyr1", "/6207"},    {50140, "Lyr1", "/6204"},
    {50150, "Lyr1", "/6205"},    {50160, "Lyr1", "/6202"},    {50170, "Lyr1", "/6203"},
    {50180, "Lyr1", "/6200"},    {50190, "Lyr1", "/6201"},    {50200, "Lyr1", "/6106"},
    {50210, "Lyr1", "/6107"},    {50220, "Lyr1", "/6104"},    {50230, "Lyr1", "/6105"},
    {50240, "TYPER", "/6102"},   {50250, "TYPER", "/6103"},   {50340, "TYPER", "/7106"},
    {50350, "TYPER", "/7107"},   {50360, "TYPER", "/7104"},   {50370, "TYPER", "/7105"},
    {50380, "TYPER", "/7102"},   {50390, "TYPER", "/7103"},   {50400, "TYPER", "/7100"},
    {50410, "TYPER", "/7101"},   {50420, "TYPER", "/4100"},   {50430, "TYPER", "/4101"},
    {50440, "Lyr2", "/5501"},    {50450, "Lyr2", "/5500"},    {50460, "Lyr2", "/5407"},
    {50470, "Lyr2", "/5406"},    {50480, "Lyr2", "/5405"},    {50490, "Lyr2", "/5404"},
    {50500, "Lyr2", "/5403"},    {50510, "Lyr2", "/5402"},    {50520, "FUTURE2", "/7405"},
    {50530, "FUTURE1", "/7404"}, {50540, "SBMS", "---------"}, {50550, "SYSTEM", "/4001"},
    {50560, "KSRT", "/7700"},    {50570, "KSRT", "/7701"},    {50580, "Lyr1T", "/7702"},
    {50590, "Lyr1T", "/7703"},   {50600, "LPRT", "/7704"},    {50610, "Lyr2T", "/7705"},
    {50620, "RAMD INT", "---------"}, {50630, "RAMD", "/7402"},
};

}  // namespace

DeviceTableEntry deviceTableEntry(int port) {
  // The table has one row per group, so a channel's port is first moved back to its group's:
  // offset 21 looks up offset 20.
  if (auto ch = lyr2ChannelOfPort(port)) port = kLyr2FirstPort + 10 * ch->group;
  for (const auto& row : kDeviceTable)
    if (row.port == port) return {pad9(row.kind), pad9(row.bus)};
  return {"---------", "---------"};
}

// ---------------------------------------------------------------------------

StatusBody::StatusBody(std::span<const std::uint8_t> body)
    : bytes_(body.begin(), body.begin() + std::min(body.size(), kMaxBodySize)) {}

// Each byte is checked by itself, so a short body reads as if zeros followed it: with only 12 34
// left, the result is 0x12340000.
std::uint32_t StatusBody::u32(std::size_t offset) const {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t at = offset + i;
    v = (v << 8) | (at < bytes_.size() ? bytes_[at] : 0);
  }
  return v;
}

// Stops at a NUL, at the width or at the end of the body, so a description that fills its field
// needs no terminator.
std::string StatusBody::text(std::size_t offset, std::size_t width) const {
  std::string s;
  for (std::size_t i = 0; i < width && offset + i < bytes_.size(); ++i) {
    char c = static_cast<char>(bytes_[offset + i]);
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

// A slot's values lie in four parallel arrays, not in one record. The index is not checked: one
// past the last slot would read whatever follows in the body.
Connection StatusBody::slot(int i) const {
  return Connection{u32(kSlotStateOffset + 4 * i) != 0, u32(kSlotAddressOffset + 4 * i),
                    text(kSlotDescriptionOffset + kDescriptionSize * i, kDescriptionSize),
                    u32(kSlotRevisionOffset + 4 * i)};
}

// Groups are 16 bytes apart in the number arrays and 96 in the descriptions. Group 2, channel 1
// has its state 16 * 2 + 4 * 1 = 36 bytes into its array.
Connection StatusBody::lyr2(int j, int k) const {
  return Connection{u32(kLyr2StateOffset + 16 * j + 4 * k) != 0, u32(kLyr2AddressOffset + 16 * j + 4 * k),
                    text(kLyr2DescriptionOffset + 96 * j + kDescriptionSize * k, kDescriptionSize),
                    u32(kLyr2RevisionOffset + 16 * j + 4 * k)};
}

// Gives the state word as received, where slot() reduces any non-zero value to connected.
std::uint32_t StatusBody::slotState(int i) const { return u32(kSlotStateOffset + 4 * i); }

// The node describes itself in the entry of kSystemSlot, so its address and name come from the
// same arrays as the slots'.
std::uint32_t StatusBody::nodeAddress() const { return u32(kSlotAddressOffset + 4 * kSystemSlot); }

std::string StatusBody::nodeName() const {
  return text(kSlotDescriptionOffset + kDescriptionSize * kSystemSlot, kDescriptionSize);
}

// The channel lookup must come first: a group's first port can also count as a slot, and would
// then be read from the slot arrays instead.
std::optional<Connection> StatusBody::port(int p) const {
  if (auto ch = lyr2ChannelOfPort(p)) return lyr2(ch->group, ch->channel);
  if (auto s = slotOfPort(p)) return slot(*s);
  return std::nullopt;
}

// ---------------------------------------------------------------------------

StatusBodyBuilder::StatusBodyBuilder() : bytes_(kStatusBodySize, 0) {}

// Writes unchecked, so offset + 4 must stay within kStatusBodySize.
void StatusBodyBuilder::putU32(std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Fills the whole field, so a shorter text leaves nothing of an earlier one behind. A longer text
// is cut and has no NUL, which StatusBody::text allows for.
void StatusBodyBuilder::putText(std::size_t offset, const std::string& s) {
  for (std::size_t i = 0; i < StatusBody::kDescriptionSize; ++i)
    bytes_[offset + i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}

StatusBodyBuilder& StatusBodyBuilder::slot(int i, const Connection& c) {
  putU32(StatusBody::kSlotStateOffset + 4 * i, c.connected ? 1 : 0);
  putU32(StatusBody::kSlotAddressOffset + 4 * i, c.workstationAddress);
  putText(StatusBody::kSlotDescriptionOffset + StatusBody::kDescriptionSize * i, c.description);
  putU32(StatusBody::kSlotRevisionOffset + 4 * i, c.revision);
  return *this;
}

// Sets a raw state that slot() cannot express. Call it after slot() for the same index, which
// would otherwise overwrite it with 0 or 1.
StatusBodyBuilder& StatusBodyBuilder::slotState(int i, std::uint32_t state) {
  putU32(StatusBody::kSlotStateOffset + 4 * i, state);
  return *this;
}

StatusBodyBuilder& StatusBodyBuilder::lyr2(int j, int k, const Connection& c) {
  putU32(StatusBody::kLyr2StateOffset + 16 * j + 4 * k, c.connected ? 1 : 0);
  putU32(StatusBody::kLyr2AddressOffset + 16 * j + 4 * k, c.workstationAddress);
  putText(StatusBody::kLyr2DescriptionOffset + 96 * j + StatusBody::kDescriptionSize * k, c.description);
  putU32(StatusBody::kLyr2RevisionOffset + 16 * j + 4 * k, c.revision);
  return *this;
}

// Leaves the system slot's state and revision alone; a later slot() call for kSystemSlot replaces
// the address and name.
StatusBodyBuilder& StatusBodyBuilder::node(std::uint32_t address, const std::string& name) {
  putU32(StatusBody::kSlotAddressOffset + 4 * kSystemSlot, address);
  putText(StatusBody::kSlotDescriptionOffset + StatusBody::kDescriptionSize * kSystemSlot, name);
  return *this;
}

// The announced total is 16 bits wide, so header and body together must not exceed 65535 bytes.
// The builder is unchanged and can be altered and asked again.
std::vector<std::uint8_t> StatusBodyBuilder::reply() const {
  auto header = makeReplyHeader(static_cast<std::uint16_t>(kHeaderSize + bytes_.size()));
  std::vector<std::uint8_t> r(header.begin(), header.end());
  r.insert(r.end(), bytes_.begin(), bytes_.end());
  return r;
}

}  // namespace vor::nodequery

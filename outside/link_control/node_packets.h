// The packets that the file transfer server and the file transfer of a Nem
// node exchange over a packet link: the 12-byte header, the server's
// requests, send blocks, confirmations, acknowledgements and aborts, and the
// node's data blocks and step packets. Pure byte work: the server and the
// simulated node build and read them here, the link control only carries
// them.
//
// Header: byte 0 the letter, byte 1 the phase character, byte 2 the option
// byte of a request, byte 3 zero, bytes 4-7 the status (big-endian; its low
// 24 bits are the code, 0 for success), bytes 8-11 the length word. Numbers
// inside packets are 3-byte big-endian; names are 6 blank-filled characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vor::linkpackets {

inline constexpr std::size_t kHeaderSize = 12;
// The largest packet either side reads.
inline constexpr std::size_t kMaxPacketSize = 12276;
inline constexpr std::size_t kNameSize = 6;
// The status of every abort.
inline constexpr std::uint32_t kAbortStatus = 132;
// The volume text of a media status request.
inline constexpr std::string_view kMediaStatusVolume = "MC S  ";

// The option byte of send and memory requests.
std::uint8_t flagByte(bool stripRecord, bool overwrite, bool stripControl);
// Operation words (3-byte numbers): what a send, delete or rename request
// carries, and every later packet of the same operation.
std::uint32_t sendOperation(std::uint8_t flags, std::uint16_t fileType);
std::uint32_t deleteOperation(std::uint16_t fileType);
std::uint32_t renameOperation(std::uint16_t fileType);
inline constexpr std::uint8_t kDeleteOption = 0x40;
inline constexpr std::uint8_t kRenameOption = 0x80;

// A 6-character name field: the text and blanks after it. Throws
// std::invalid_argument for a text longer than 6 characters.
std::string nameField(std::string_view text);
// `text` filled with `fill` up to a multiple of 3 bytes, as entries and
// records travel in 3-byte units.
std::string padToUnits(std::string text, char fill = ' ');

// ---- Packets the server sends ---------------------------------------------

// C0: a catalog of a volume, or with kMediaStatusVolume the media status.
struct CatalogRequest {
  std::string volume;
  friend bool operator==(const CatalogRequest&, const CatalogRequest&) = default;
};
// R0: receive a file.
struct ReceiveRequest {
  std::uint8_t option = 1;
  std::string name, password, volume;
  friend bool operator==(const ReceiveRequest&, const ReceiveRequest&) = default;
};
// M0: read words of memory. Only bit 24 and the low 24 bits of the start
// address and the word count travel.
struct MemoryRequest {
  std::uint8_t flags = 1;
  std::uint32_t device = 0;
  std::uint32_t startAddress = 0;
  std::uint32_t wordCount = 0;
  friend bool operator==(const MemoryRequest&, const MemoryRequest&) = default;
};
// S0: send, delete or rename a file (option: flag byte, kDeleteOption or
// kRenameOption).
struct SendRequest {
  std::uint8_t option = 1;
  std::uint32_t operation = 0;
  std::string name, password, volume;
  friend bool operator==(const SendRequest&, const SendRequest&) = default;
};
// S2 (a data block) or S4 (the block that reached the end of the file).
// Records travel as their length in 3-byte units and their bytes, so every
// record's length is a multiple of 3.
struct SendBlock {
  bool last = false;
  std::uint32_t operation = 0;
  std::string name, password, volume;
  std::uint32_t block = 1;
  std::vector<std::vector<std::uint8_t>> records;
  friend bool operator==(const SendBlock&, const SendBlock&) = default;
};
// S4 confirming a delete, or a rename with the new name's two parts.
struct Confirmation {
  std::uint32_t operation = 0;
  std::string name, password, volume;
  bool rename = false;
  std::string renameText1, renameText2;
  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};
// C3, R3, M3: a data block was taken.
struct Acknowledgement {
  char letter = 'C';
  friend bool operator==(const Acknowledgement&, const Acknowledgement&) = default;
};
// The server gives up a transfer: 'R' (the output file cannot be opened)
// or 'M' (a send block overflowed).
struct TransferAbort {
  char letter = 'R';
  std::uint8_t flags = 1;
  friend bool operator==(const TransferAbort&, const TransferAbort&) = default;
};
// E0: abort whatever runs.
struct AbortRequest {
  friend bool operator==(const AbortRequest&, const AbortRequest&) = default;
};

using ServerPacket = std::variant<CatalogRequest, ReceiveRequest, MemoryRequest, SendRequest, SendBlock,
                                  Confirmation, Acknowledgement, TransferAbort, AbortRequest>;

// ---- Packets the node sends -----------------------------------------------

// C1 / C2 (last): catalog or media status lines; each entry at most
// 81 characters in the node's answers, in 3-byte units.
struct CatalogBlock {
  bool last = false;
  std::string volume;
  std::uint32_t totalEntries = 0;  // of the whole answer
  std::uint32_t block = 1;
  std::vector<std::string> entries;
  friend bool operator==(const CatalogBlock&, const CatalogBlock&) = default;
};
// R1 / R2 (last): records of a file; type, date and size matter in block 1.
struct ReceiveBlock {
  bool last = false;
  std::uint32_t fileType = 0;
  std::string date;  // YYYYMMDD
  std::uint32_t size = 0;
  std::uint32_t block = 1;
  std::vector<std::vector<std::uint8_t>> records;
  friend bool operator==(const ReceiveBlock&, const ReceiveBlock&) = default;
};
// M1 / M2 (last): 24-bit words; the rest matters in block 1.
struct MemoryBlock {
  bool last = false;
  std::string date;  // MM/DD/YYYY
  std::string time;  // HH:MM:SS
  std::uint32_t device = 0;
  std::uint32_t startHigh = 0, startLow = 0;
  std::uint32_t countHigh = 0, countLow = 0;
  std::uint32_t block = 1;
  std::vector<std::uint32_t> words;
  friend bool operator==(const MemoryBlock&, const MemoryBlock&) = default;
};
// 'S' or 'E' with phase '1' (send the next block, or the confirmation) or
// '5' (the operation is complete).
struct StepPacket {
  char letter = 'S';
  char phase = '5';
  friend bool operator==(const StepPacket&, const StepPacket&) = default;
};
// Any packet of the node whose status code is not 0; the rest of it does
// not matter.
struct StatusPacket {
  char letter = 'E';
  char phase = '1';
  std::uint32_t status = 0;
  friend bool operator==(const StatusPacket&, const StatusPacket&) = default;
};

using NodePacket = std::variant<CatalogBlock, ReceiveBlock, MemoryBlock, StepPacket, StatusPacket>;

// Encoding throws std::invalid_argument for what cannot travel: a name
// above 6 characters, a number above 24 bits, a record or entry not in
// 3-byte units, a packet above kMaxPacketSize.
std::vector<std::uint8_t> encode(const ServerPacket& packet);
std::vector<std::uint8_t> encode(const NodePacket& packet);
// A send block as encode(ServerPacket) makes it, without copying its
// records into a packet first.
std::vector<std::uint8_t> encode(const SendBlock& block);

template <class T>
struct Decoded {
  std::optional<T> packet;
  std::string error;  // why not, when !packet
  explicit operator bool() const { return packet.has_value(); }
};

// What the node makes of the server's packets, and the server of the
// node's. Truncated packets, lengths and counts that do not match the
// bytes, unknown letters and phases are errors, never a guess.
Decoded<ServerPacket> decodeServerPacket(std::span<const std::uint8_t> bytes);
Decoded<NodePacket> decodeNodePacket(std::span<const std::uint8_t> bytes);
// The same into `into`, for a reader of block after block: a data block of
// the kind `into` holds already takes over its storage (records, words), so
// that decoding allocates nothing once the blocks' sizes are reached. False
// with the reason in `error`; `into` then holds nothing to use.
bool decodeNodePacket(std::span<const std::uint8_t> bytes, NodePacket& into, std::string& error);

// ---- Status ---------------------------------------------------------------

constexpr std::uint32_t statusCode(std::uint32_t status) { return status & 0xFFFFFF; }
constexpr std::uint32_t statusClass(std::uint32_t code) { return (code >> 16) & 0xFF; }
constexpr std::uint32_t statusDetail(std::uint32_t code) { return code & 0xFFF; }

// What a request does after a status: give up, fail the entry, try it again
// later, or go on as done.
enum class Outcome : std::int32_t { Unrecoverable = 0, Failed = 1, Retry = 2, Done = 4 };

struct StatusReport {
  std::string text;
  Outcome outcome;
};
// The operator's text for a status code and what it means for the request.
StatusReport describeStatus(std::uint32_t code);

}  // namespace vor::linkpackets

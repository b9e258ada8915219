// YolCSumInf: the summary information property set of a compound file.
#include <ctime>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "support_library/yol/file_time.h"
#include "support_library/yol/storage_ref.h"
#include "support_library/yol/text.h"

namespace {

using StorageRef = vor::yol::InterfaceRef<YolIStorage>;
using StreamRef = vor::yol::InterfaceRef<YolIStream>;

// The name starts with the character of code 5. The escape ends there because S is not a
// hexadecimal digit.
constexpr char16_t kStreamName[] = u"\x0005SummaryInformation";
// Used for opening and for creating. It lacks YOL_STGM_CREATE, so creating fails if a file of that
// name has appeared in the meantime. Being transacted, the storage writes nothing on its last
// release unless it was committed.
constexpr std::uint32_t kOpenMode = YOL_STGM_TRANSACTED | YOL_STGM_SHARE_DENY_NONE | YOL_STGM_READWRITE;
// The storage accepts streams only as exclusive and not transacted.
constexpr std::uint32_t kStreamMode = YOL_STGM_SHARE_EXCLUSIVE | YOL_STGM_READWRITE;
constexpr std::uint8_t kFormatId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                        0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
// The 28-byte header plus one 20-byte section entry.
constexpr std::uint32_t kSectionOffset = 48;
// One code page, nine texts, four times and four numbers. It must match the WriteProp calls in
// Write, because the place of the first value is worked out from it.
constexpr std::uint32_t kPropertyCount = 18;
constexpr std::uint16_t kAnsiCodePage = 1252;

// The tag stored in the four bytes before each value.
enum : std::uint32_t { kTypeI2 = 2, kTypeI4 = 3, kTypeText = 30, kTypeFileTime = 64 };

// Ids 2 to 9 map to slots 0 to 7 of `texts_` and 18 to slot 8. As in the two functions below, -1
// means the id is not of this kind and must not be used as an index.
int textIndex(std::uint32_t id) {
  if (id >= 2 && id <= 9) return static_cast<int>(id - 2);
  return id == 18 ? 8 : -1;
}
int numberIndex(std::uint32_t id) {
  switch (id) {
    case 14: return 0;
    case 15: return 1;
    case 16: return 2;
    case 19: return 3;
    default: return -1;
  }
}
// Ids 10 to 13 map to slots 0 to 3 of `times_`, so slot 2 is id 12.
int timeIndex(std::uint32_t id) { return id >= 10 && id <= 13 ? static_cast<int>(id - 10) : -1; }

// Put together byte by byte, so neither the alignment of `p` nor the machine's byte order matters.
// The casts come first because shifting a promoted int by 24 could reach its sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// A copy shares the open storage and stream with the original, including the stream's position.
// That is why reading and writing begin with a seek.
YolCSumInf::YolCSumInf(const YolCSumInf& other) = default;
YolCSumInf& YolCSumInf::operator=(const YolCSumInf& other) = default;
YolCSumInf::YolCSumInf() = default;
YolCSumInf::~YolCSumInf() { Close(); }

// Resets the values in memory and stamps id 12 with the current time. The stream keeps its old
// content until Write.
YOL_BOOL YolCSumInf::Clear() {
  if (!stream_) return YOL_FALSE;
  for (auto& t : texts_) t.clear();
  for (auto& n : numbers_) n = 0;
  for (auto& t : times_) t = 0;
  times_[2] = vor::yol::nowFileTime();
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::Close() {
  Free();
  return YOL_TRUE;
}

// Does not call Write, so values set since the last Write are lost. The stream goes first because
// it holds a reference to the storage of its own. The explicit Commit is there for `lastResult_`;
// the one made as the reference goes drops its result.
void YolCSumInf::Free() {
  stream_.reset();
  if (storage_) {
    // The last copy to let go commits (again, as its reference goes).
    if (storage_.use_count() == 1) lastResult_ = storage_->get()->Commit(0);
    storage_.reset();
  }
}

// `id` must be one that numberIndex knows, as the index is used without a check.
#define YOL_NUMBER_MEMBERS(Name, id)                                       \
  YOL_BOOL YolCSumInf::Get##Name(std::uint32_t* value) {                   \
    if (!stream_ || !value) return YOL_FALSE;                              \
    *value = numbers_[numberIndex(id)];                                    \
    return YOL_TRUE;                                                       \
  }                                                                        \
  YOL_BOOL YolCSumInf::Set##Name(std::uint32_t value) {                    \
    if (!stream_) return YOL_FALSE;                                        \
    numbers_[numberIndex(id)] = value;                                     \
    return YOL_TRUE;                                                       \
  }
YOL_NUMBER_MEMBERS(Characters, 16)
YOL_NUMBER_MEMBERS(Pages, 14)
YOL_NUMBER_MEMBERS(Words, 15)
YOL_NUMBER_MEMBERS(Security, 19)
#undef YOL_NUMBER_MEMBERS

YOL_BOOL YolCSumInf::GetFileTime(YolFileTime* time, std::uint32_t id) {
  const int i = timeIndex(id);
  if (!stream_ || i < 0 || !time) return YOL_FALSE;
  time->dwLowDateTime = static_cast<std::uint32_t>(times_[i]);
  time->dwHighDateTime = static_cast<std::uint32_t>(times_[i] >> 32);
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::SetFileTime(std::uint32_t id) {
  const int i = timeIndex(id);
  if (!stream_ || i < 0) return YOL_FALSE;
  times_[i] = vor::yol::nowFileTime();
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::SetFileTime(const YolFileTime* time, std::uint32_t id) {
  const int i = timeIndex(id);
  if (!stream_ || i < 0 || !time) return YOL_FALSE;
  // Widened before the shift, since a 32-bit value cannot be shifted by 32.
  times_[i] = time->dwLowDateTime | (static_cast<std::uint64_t>(time->dwHighDateTime) << 32);
  return YOL_TRUE;
}

// Returns false for an unknown id and also for an empty text, so the two look alike to the caller.
// A number that is zero gives "0" and true.
YOL_BOOL YolCSumInf::GetString(std::u16string& text, std::uint32_t id) {
  text.clear();
  if (!stream_) return YOL_FALSE;
  std::string out;
  if (int i = textIndex(id); i >= 0) {
    text = texts_[i];
  } else if (id == 10) {
    // Tested before timeIndex, which would accept 10 as well: this value is a duration, not a
    // date. File times count units of 100 ns, 600,000,000 to the minute, so 54,000,000,000 is
    // shown as 90.
    out = fmt::format("{}", times_[0] / 600000000u);
  } else if (int t = timeIndex(id); t >= 0) {
    out = vor::yol::fileTimeText(times_[t]);
  } else if (int n = numberIndex(id); n >= 0) {
    // Shown as signed: 0xFFFFFFFF gives -1.
    out = fmt::format("{}", static_cast<std::int32_t>(numbers_[n]));
  } else {
    return YOL_FALSE;
  }
  if (!out.empty()) text = vor::yol::fromUtf8(out);
  return text.empty() ? YOL_FALSE : YOL_TRUE;
}

// Changes the text in memory only; Write puts it into the stream. Ids of numbers and times are
// refused.
YOL_BOOL YolCSumInf::SetString(const std::u16string& text, std::uint32_t id) {
  const int i = textIndex(id);
  if (!stream_ || i < 0) return YOL_FALSE;
  texts_[i] = text;
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::GetThumbnail() { return YOL_FALSE; }
YOL_BOOL YolCSumInf::SetThumbnail() { return YOL_FALSE; }

YOL_BOOL YolCSumInf::Initialize(const std::u16string& fileName, YOL_BOOL create) {
  // Lets go of the earlier storage first, so that its changes are committed before the same file
  // may be opened again.
  Free();
  YolIStorage* storage = nullptr;
  lastResult_ = YolStgOpenStorage(fileName.c_str(), kOpenMode, &storage);
  // Only a missing file is created; any other failure to open is returned as it is.
  if (lastResult_ == YOL_STG_E_FILENOTFOUND && create)
    lastResult_ = YolStgCreateDocfile(fileName.c_str(), kOpenMode, &storage);
  if (lastResult_ != YOL_STG_S_OK) return YOL_FALSE;
  // Takes over the reference that opening or creating gave, so it must not be released here as
  // well.
  storage_ = std::make_shared<StorageRef>(storage);
  return Initialize(storage, create);
}

// Also the way in for a storage the caller owns. That one is not kept in `storage_`, so Free does
// not commit it and the caller has to.
YOL_BOOL YolCSumInf::Initialize(YolIStorage* storage, YOL_BOOL create) {
  // Dropped before anything can fail: without a stream the getters, setters and Write all return
  // false.
  stream_.reset();
  if (!storage) {
    lastResult_ = YOL_STG_E_INVALIDPOINTER;
    return YOL_FALSE;
  }
  YolIStream* stream = nullptr;
  lastResult_ = storage->OpenStream(kStreamName, kStreamMode, &stream);
  // A newly created stream has nothing to read, so the cleared values are the starting set.
  if (lastResult_ == YOL_STG_E_FILENOTFOUND && create) {
    lastResult_ = storage->CreateStream(kStreamName, kStreamMode, &stream);
    if (lastResult_ != YOL_STG_S_OK) return YOL_FALSE;
    stream_ = std::make_shared<StreamRef>(stream);
    Clear();
    return YOL_TRUE;
  }
  if (lastResult_ != YOL_STG_S_OK) return YOL_FALSE;
  stream_ = std::make_shared<StreamRef>(stream);
  // Comes before ReadSet, so that a property the set lacks is empty or zero, or the current time
  // for id 12, and not left over from an earlier file. ReadSet stopping early does not fail the
  // call; what it read until then is kept.
  Clear();
  ReadSet();
  return YOL_TRUE;
}

// Reads the set as far as it holds together: every count, offset and length
// is checked against the stream's size, and the first bad one ends reading.
void YolCSumInf::ReadSet() {
  YolIStream* s = stream_->get();
  std::uint64_t size = 0;
  lastResult_ = s->GetSize(&size);
  if (lastResult_ != YOL_STG_S_OK) return;
  auto readAt = [&](std::uint64_t at, void* buffer, std::uint32_t n) {
    // Written as a subtraction so that a huge offset cannot wrap: `at` is known to be at most
    // `size`. With size 100 and at 96, a request for 8 is refused because only 4 are left.
    if (at > size || n > size - at) return false;
    seekPosition_ = at;
    lastResult_ = s->Seek(static_cast<std::int64_t>(at), YOL_STREAM_SEEK_SET, nullptr);
    if (lastResult_ != YOL_STG_S_OK) return false;
    lastResult_ = s->Read(buffer, n, &bytesRead_);
    return lastResult_ == YOL_STG_S_OK && bytesRead_ == n;
  };
  std::uint8_t header[28];
  if (!readAt(0, header, sizeof header)) return;
  std::copy(header + 8, header + 24, classId_);
  const std::uint32_t sections = le32(header + 24);
  // Each section entry takes 20 bytes, so a stream of 128 bytes can hold 5 at most. The header was
  // read, so `size` is at least 28 and the subtraction cannot wrap.
  if (sections > (size - 28) / 20) return;
  for (std::uint32_t i = 0; i < sections; ++i) {
    std::uint8_t entry[20];
    if (!readAt(28 + 20ull * i, entry, sizeof entry)) return;
    // The section's start in the stream, stored after its 16-byte format id.
    const std::uint32_t offset = le32(entry + 16);
    std::uint8_t sectionHeader[8];
    if (!readAt(offset, sectionHeader, sizeof sectionHeader)) return;
    sectionOffset_ = offset;
    const std::uint32_t count = le32(sectionHeader + 4);
    // Each property takes an 8-byte pair of id and offset. With size 208 and the section at 48, up
    // to 19 fit. This bounds the loop before it starts.
    if (count > (size - offset - 8) / 8) return;
    for (std::uint32_t j = 0; j < count; ++j) {
      std::uint8_t pair[8];
      if (!readAt(offset + 8 + 8ull * j, pair, sizeof pair)) return;
      const std::uint32_t id = le32(pair);
      // Value offsets count from the start of the section, not of the stream. The sum is made in
      // 64 bits so that it cannot wrap.
      const std::uint64_t at = std::uint64_t{offset} + le32(pair + 4);
      std::uint8_t word[8];
      if (!readAt(at, word, 4)) return;
      // A value is stored only if its type and its id agree, so a text under a number's id is
      // skipped. A type not handled below is passed over without ending the reading.
      const std::uint32_t type = le32(word);
      if (type == kTypeI2) {
        if (!readAt(at + 4, word, 2)) return;
      } else if (type == kTypeI4) {
        if (!readAt(at + 4, word, 4)) return;
        if (int n = numberIndex(id); n >= 0) numbers_[n] = le32(word);
      } else if (type == kTypeFileTime) {
        if (!readAt(at + 4, word, 8)) return;
        if (int t = timeIndex(id); t >= 0) times_[t] = le32(word) | (std::uint64_t{le32(word + 4)} << 32);
      } else if (type == kTypeText) {
        if (!readAt(at + 4, word, 4)) return;
        const std::uint32_t n = le32(word);
        // Checked before the string is made; otherwise a bad length could ask for up to 4 GiB.
        if (at + 8 > size || n > size - (at + 8)) return;
        std::string bytes(n, '\0');
        if (!readAt(at + 8, bytes.data(), n)) return;
        // The stored length counts the closing zero: "abc" is stored with 4 and cut to 3 here.
        // Without a zero, find returns npos and min keeps the whole text.
        bytes.resize(std::min(bytes.find('\0'), bytes.size()));
        if (int t = textIndex(id); t >= 0) texts_[t] = vor::yol::fromAnsi(bytes);
      }
    }
  }
}

// Needs an open stream; Write makes sure of that before the first call.
std::uint32_t YolCSumInf::SeekTo(std::uint64_t position) {
  seekPosition_ = position;
  lastResult_ = stream_->get()->Seek(static_cast<std::int64_t>(position), YOL_STREAM_SEEK_SET, nullptr);
  return lastResult_;
}

std::uint32_t YolCSumInf::WriteBytes(const void* data, std::uint32_t size) {
  std::uint32_t written = 0;
  lastResult_ = stream_->get()->Write(data, size, &written);
  // A short write that reports success is turned into a fault, so callers need to check only the
  // result.
  if (lastResult_ == YOL_STG_S_OK && written != size) lastResult_ = YOL_STG_E_WRITEFAULT;
  return lastResult_;
}

// Writes the header, then each property through two cursors: `nextIdSlot_` walks the table of
// pairs and `nextValueOffset_` the values behind it. The section header comes last, because its
// size is known only once all values are out.
YOL_BOOL YolCSumInf::Write() {
  if (!stream_) return YOL_FALSE;
  if (SeekTo(0) != YOL_STG_S_OK) return YOL_FALSE;
  std::uint8_t header[48] = {0xFE, 0xFF, 0, 0};
  putLe32(header + 4, YOL_SUMINF_OS_VERSION);
  std::copy(std::begin(classId_), std::end(classId_), header + 8);
  putLe32(header + 24, 1);
  std::copy(std::begin(kFormatId), std::end(kFormatId), header + 28);
  putLe32(header + 44, kSectionOffset);
  if (WriteBytes(header, sizeof header) != YOL_STG_S_OK) return YOL_FALSE;
  sectionOffset_ = kSectionOffset;
  nextIdSlot_ = kSectionOffset + 8;
  // The values start behind the section header and the full table: 8 + 8 * 18 = 152 from the
  // section's start, which is 200 in the stream.
  nextValueOffset_ = 8 + 8 * kPropertyCount;
  // The argument's type picks the overload and so the stored type; as a 32-bit constant the code
  // page would be written as kTypeI4.
  WriteProp(1, kAnsiCodePage);
  for (std::uint32_t id : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 18u}) WriteProp(id, texts_[textIndex(id)]);
  for (std::uint32_t id : {10u, 11u, 12u, 13u}) {
    const std::uint64_t t = times_[timeIndex(id)];
    WriteProp(id, YolFileTime{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)});
  }
  for (std::uint32_t id : {14u, 15u, 16u, 19u}) WriteProp(id, numbers_[numberIndex(id)]);
  if (SeekTo(sectionOffset_) != YOL_STG_S_OK) return YOL_FALSE;
  std::uint8_t sectionHeader[8];
  // Offsets count from the section's start, so the next free one is also the section's size.
  putLe32(sectionHeader, nextValueOffset_);
  putLe32(sectionHeader + 4, kPropertyCount);
  return WriteBytes(sectionHeader, sizeof sectionHeader) == YOL_STG_S_OK ? YOL_TRUE : YOL_FALSE;
}

// Enters the property in the table and leaves the stream where its value belongs, so the value
// must be written straight after. The first call writes the pair 1 and 152 at 56 and moves to 200;
// the second uses slot 64 and offset 160.
YOL_BOOL YolCSumInf::WritePropId(std::uint32_t id) {
  if (SeekTo(nextIdSlot_) != YOL_STG_S_OK) return YOL_FALSE;
  std::uint8_t pair[8];
  putLe32(pair, id);
  putLe32(pair + 4, nextValueOffset_);
  if (WriteBytes(pair, sizeof pair) != YOL_STG_S_OK) return YOL_FALSE;
  nextIdSlot_ += 8;
  return SeekTo(std::uint64_t{sectionOffset_} + nextValueOffset_) == YOL_STG_S_OK ? YOL_TRUE : YOL_FALSE;
}

// Brings the next value to a multiple of 4: at offset 169 it writes 3 zeros and moves on to 172.
// It writes at the stream's current position, so it must directly follow the value. Only texts
// need it, as the other values take 8 or 12 bytes.
YOL_BOOL YolCSumInf::WritePropPad() {
  static constexpr std::uint8_t kZeros[4] = {};
  const std::uint32_t pad = (4 - nextValueOffset_ % 4) % 4;
  if (pad == 0) return YOL_TRUE;
  if (WriteBytes(kZeros, pad) != YOL_STG_S_OK) return YOL_FALSE;
  nextValueOffset_ += pad;
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::WriteProp(std::uint32_t id, std::uint16_t value) {
  if (!WritePropId(id)) return YOL_FALSE;
  // The value takes two bytes; the two zeros after it fill up to a multiple of 4.
  std::uint8_t v[8] = {};
  putLe32(v, kTypeI2);
  v[4] = static_cast<std::uint8_t>(value);
  v[5] = static_cast<std::uint8_t>(value >> 8);
  if (WriteBytes(v, sizeof v) != YOL_STG_S_OK) return YOL_FALSE;
  nextValueOffset_ += sizeof v;
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::WriteProp(std::uint32_t id, std::uint32_t value) {
  if (!WritePropId(id)) return YOL_FALSE;
  std::uint8_t v[8];
  putLe32(v, kTypeI4);
  putLe32(v + 4, value);
  if (WriteBytes(v, sizeof v) != YOL_STG_S_OK) return YOL_FALSE;
  nextValueOffset_ += sizeof v;
  return YOL_TRUE;
}

YOL_BOOL YolCSumInf::WriteProp(std::uint32_t id, const YolFileTime& value) {
  if (!WritePropId(id)) return YOL_FALSE;
  std::uint8_t v[12];
  putLe32(v, kTypeFileTime);
  putLe32(v + 4, value.dwLowDateTime);
  putLe32(v + 8, value.dwHighDateTime);
  if (WriteBytes(v, sizeof v) != YOL_STG_S_OK) return YOL_FALSE;
  nextValueOffset_ += sizeof v;
  return YOL_TRUE;
}

// The length is that of the converted bytes plus the closing zero, not of the UTF-16 text. "ab"
// takes 8 + 3 = 11 bytes and one of padding. An empty text is written too, with length 1, because
// the table has a fixed number of entries.
YOL_BOOL YolCSumInf::WriteProp(std::uint32_t id, const std::u16string& value) {
  if (!WritePropId(id)) return YOL_FALSE;
  const std::string bytes = vor::yol::toAnsi(value);
  std::vector<std::uint8_t> v(8 + bytes.size() + 1, 0);
  putLe32(v.data(), kTypeText);
  putLe32(v.data() + 4, static_cast<std::uint32_t>(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), v.begin() + 8);
  if (WriteBytes(v.data(), static_cast<std::uint32_t>(v.size())) != YOL_STG_S_OK) return YOL_FALSE;
  nextValueOffset_ += static_cast<std::uint32_t>(v.size());
  return WritePropPad();
}

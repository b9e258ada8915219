// YolCVers: the version resource of a file, item by item.
#include <fmt/format.h>

#include "support_library/yol/file_time.h"
#include "support_library/yol/include/yol_version.h"
#include "support_library/yol/languages.h"
#include "support_library/yol/text.h"
#include "support_library/yol/version_data.h"
#include "support_library/yol/whole_file.h"

namespace {

using vor::yol::VersionData;

// Programs and libraries larger than this are not read.
constexpr std::size_t kMaxImage = std::size_t{256} << 20;

// Folds every failure of readWholeFile, an oversized file included, into nullopt; the errno value
// is dropped. An empty file is still a success here and is turned down later, when no version data
// is found in it.
std::optional<std::vector<std::uint8_t>> readImage(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (vor::yol::readWholeFile(path, kMaxImage, bytes) != 0) return std::nullopt;
  return bytes;
}

// Matches the whole value, not its two halves: the high word is the system and the low word its
// windowing layer, and a pair outside the list, such as 0x40001, gives VOS_UNKNOWN.
const char* osName(std::uint32_t os) {
  switch (os) {
    case 0x40004: return "VOS_NT_WINDOWS32";
    case 0x40000: return "VOS_NT";
    case 0x30003: return "VOS_OS232_PM32";
    case 0x30000: return "VOS_OS232";
    case 0x20002: return "VOS_OS216_PM16";
    case 0x20000: return "VOS_OS216";
    case 0x10004: return "VOS_DOS_WINDOWS32";
    case 0x10001: return "VOS_DOS_WINDOWS16";
    case 0x10000: return "VOS_DOS";
    case 4: return "VOS__WINDOWS32";
    case 3: return "VOS__PM32";
    case 2: return "VOS__PM16";
    case 1: return "VOS__WINDOWS16";
    default: return "VOS_UNKNOWN";
  }
}

const char* typeName(std::uint32_t type) {
  switch (type) {
    case 0: return "VFT_UNKNOWN";
    case 1: return "VFT_APP";
    case 2: return "VFT_DLL";
    case 3: return "VFT_DRV";
    case 4: return "VFT_FONT";
    case 5: return "VFT_VXD";
    case 7: return "VFT_STATIC_LIB";
    default: return "VFT_?????";
  }
}

// Null for a driver's or font's subtype without a name: the text stays.
const char* subtypeName(std::uint32_t type, std::uint32_t subtype) {
  static constexpr const char* kDrivers[] = {
      "VFT2_DRV_PRINTER", "VFT2_DRV_KEYBOARD", "VFT2_DRV_LANGUAGE",    "VFT2_DRV_DISPLAY",
      "VFT2_DRV_MOUSE",   "VFT2_DRV_NETWORK",  "VFT2_DRV_SYSTEM",      "VFT2_DRV_INSTALLABLE",
      "VFT2_DRV_SOUND",   "VFT2_DRV_COMM",     "VFT2_DRV_INPUTMETHOD"};
  static constexpr const char* kFonts[] = {"VFT2_FONT_RASTER", "VFT2_FONT_VECTOR", "VFT2_FONT_TRUETYPE"};
  // Zero has to be answered before the tables, which are indexed by subtype - 1.
  if (subtype == 0) return "VFT2_UNKNOWN";
  // Subtypes count from 1: driver subtype 4 reads kDrivers[3], VFT2_DRV_DISPLAY, while 12 lies
  // past the eleven names and gives null.
  if (type == 3) return subtype <= std::size(kDrivers) ? kDrivers[subtype - 1] : nullptr;
  if (type == 4) return subtype <= std::size(kFonts) ? kFonts[subtype - 1] : nullptr;
  return "VFT2_????";
}

// The order is part of the interface: item 11 is the first name and item 21 the last, so a name
// moved or inserted here changes what GetVerData returns. Letter case doesn't matter, as
// VersionData::find ignores it.
constexpr const char16_t* kEntryNames[] = {
    u"CompanyName",      u"FileDescription", u"FileVersion",  u"InternalName",
    u"LegalCopyright",   u"LegalTrademarks", u"OriginalFileName", u"PrivateBuild",
    u"ProductName",      u"ProductVersion",  u"SpecialBuild"};

std::string versionText(std::uint32_t ms, std::uint32_t ls) {
  return fmt::format("{}.{}.{}.{}", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
}

}  // namespace

// A memberwise copy is enough although fixed_ is a plain pointer: it points into the shared
// version data, and the copy holds a share of that same data.
YolCVers::YolCVers(const YolCVers& other) = default;
YolCVers& YolCVers::operator=(const YolCVers& other) = default;
YolCVers::YolCVers(const std::u16string& fileName) { Initialize(fileName); }
YolCVers::YolCVers() = default;
YolCVers::~YolCVers() = default;

// Drops the earlier file's state first, so a failed call leaves the object empty. Data without a
// fixed block also returns YOL_FALSE, yet size_ and data_ are kept then, and the string items 11
// to 21 can still be read.
YOL_BOOL YolCVers::Initialize(const std::u16string& fileName) {
  handle_ = 0;
  size_ = 0;
  data_.reset();
  fixed_ = nullptr;
  const auto bytes = readImage(vor::yol::toUtf8(fileName));
  if (!bytes) return YOL_FALSE;
  auto data = vor::yol::versionDataOf(*bytes);
  if (!data || data->size == 0) return YOL_FALSE;
  auto held = std::make_shared<const VersionData>(std::move(*data));
  size_ = held->size;
  // The pointer goes into the object make_shared created. Moving the shared_ptr afterwards doesn't
  // move that object, so fixed_ stays good for as long as data_ holds it.
  fixed_ = held->fixed ? &*held->fixed : nullptr;
  data_ = std::move(held);
  return fixed_ ? YOL_TRUE : YOL_FALSE;
}

// Items 1, 3 and 10 write two words, so the caller's array needs room for both; the other known
// items write one. Items 2 and 4 have no case and fail like any unknown number, with nothing
// written.
YOL_BOOL YolCVers::GetVerData(std::uint32_t* words, std::uint32_t item) {
  if (size_ == 0 || !fixed_ || !words) return YOL_FALSE;
  const auto& f = *fixed_;
  switch (item) {
    case 1: words[0] = f.fileVersionMS; words[1] = f.fileVersionLS; return YOL_TRUE;
    case 3: words[0] = f.productVersionMS; words[1] = f.productVersionLS; return YOL_TRUE;
    case 5: words[0] = f.flagsMask; return YOL_TRUE;
    case 6: words[0] = f.flags; return YOL_TRUE;
    case 7: words[0] = f.os; return YOL_TRUE;
    case 8: words[0] = f.type; return YOL_TRUE;
    case 9: words[0] = f.subtype; return YOL_TRUE;
    case 10: words[0] = f.dateMS; words[1] = f.dateLS; return YOL_TRUE;
    default: return YOL_FALSE;
  }
}

YOL_BOOL YolCVers::GetVerData(std::u16string& text, std::uint32_t item) {
  if (size_ == 0) return YOL_FALSE;
  if (item >= 11 && item <= 21) {
    // The table key is the language in four hex digits followed by code page 04b0 (Unicode):
    // language 0x0409 looks for "040904b0". No other language is tried when that table is missing.
    const std::u16string key = vor::yol::fromUtf8(fmt::format("{:04x}04b0", vor::yol::userDefaultLangId()));
    const std::u16string* value = data_->find(key, kEntryNames[item - 11]);
    if (!value) return YOL_FALSE;
    // An entry that exists but is empty counts as found and leaves the caller's text as it was, so
    // a caller should clear the string beforehand to tell the two apart.
    if (!value->empty()) text = *value;
    return YOL_TRUE;
  }
  if (!fixed_ || item < 1 || item > 10) return YOL_FALSE;
  const auto& f = *fixed_;
  std::string out;
  switch (item) {
    case 1: out = versionText(f.fileVersionMS, f.fileVersionLS); break;
    case 3: out = versionText(f.productVersionMS, f.productVersionLS); break;
    case 5: out = fmt::format("0x{:x}", f.flagsMask); break;
    case 6: out = fmt::format("0x{:x}", f.flags); break;
    case 7: out = osName(f.os); break;
    case 8: out = typeName(f.type); break;
    case 9: {
      const char* name = subtypeName(f.type, f.subtype);
      if (!name) return YOL_TRUE;
      out = name;
      break;
    }
    case 10: {
      // The two halves form one 64-bit file time, dateMS on top. The widening must come before the
      // shift, or the upper half would be lost.
      out = vor::yol::fileTimeText((std::uint64_t{f.dateMS} << 32) | f.dateLS);
      if (out.empty()) return YOL_FALSE;
      break;
    }
    default: return YOL_FALSE;
  }
  text = vor::yol::fromUtf8(out);
  return YOL_TRUE;
}

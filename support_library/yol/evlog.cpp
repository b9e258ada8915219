// YolCEvLog. Each event becomes one entry of the system's event log (see
// README.md, "Event log entries"): the source as the tag, the severity of
// the event type, and the text "0xIIIIIIII (category C): MESSAGE", the
// message formatted now from the source's catalogue.
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <filesystem>

#include <fmt/format.h>

#include "outside/yol_rc/yol_rc.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/event_log.h"
#include "support_library/yol/formatter.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol_evlog.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/languages.h"
#include "support_library/yol/message_functions.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

// The registered source behind YolCEvLog's handle.
struct EventSource {
  // Made from sourceName_ when the handle is opened. OpenSource keeps an existing handle, so a new
  // name reaches the tag only after CloseSource.
  std::string tag;
};

// Most bytes of a data block shown, and of an entry's message.
constexpr std::size_t kDataShown = 64;
// Counts the message alone: the entry head, the "..." of a cut message and the data text come on
// top of it.
constexpr std::size_t kMessageBytes = 8000;

// Reads at most kMaxStrings pointers and returns how many were read. The caller must really have
// passed `count` wide string pointers, as nothing in a va_list tells where it ends.
std::uint16_t takeStrings(va_list ap, std::uint16_t count, const char16_t** out) {
  const auto n = std::min<std::uint16_t>(count, YolCEvLog::kMaxStrings);
  for (std::uint16_t i = 0; i < n; ++i) out[i] = va_arg(ap, const char16_t*);
  return n;
}

// One line for the system log: line breaks shown as " | ", other control
// characters as blanks, cut at a character boundary when very long. Turned
// into UTF-8 in the same pass (a lone surrogate becomes U+FFFD).
void appendEntryMessage(std::string& out, std::u16string_view message) {
  // Written in place: a unit takes at most three bytes (" | ", or a
  // character of the basic plane; a pair of units four).
  const std::size_t start = out.size();
  // The text is sized for the worst case once, so the loop can write through a raw pointer without
  // checks, and is cut to the real length at the end. A surrogate pair needs four bytes and has
  // six reserved.
  out.resize(start + 3 * message.size());
  char* const begin = out.data() + start;
  char* p = begin;
  // Writes one code point as UTF-8 and moves p on. U+20AC, for instance, takes the third branch
  // and becomes E2 82 AC.
  auto put = [&p](char32_t cp) {
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char16_t c = message[i];
    // Printable ASCII is copied directly, without going through put.
    if (c >= 0x20 && c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c == u'\r' || c == u'\n') {
      // The CR of a CR LF pair is skipped and the LF then writes the separator, so a pair gives
      // one " | " and not two.
      if (c == u'\r' && i + 1 < message.size() && message[i + 1] == u'\n') continue;
      p = std::copy_n(" | ", 3, p);
    } else if (c < 0x20 && c != u'\t') {
      *p++ = ' ';
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < message.size() && message[i + 1] >= 0xDC00 &&
               message[i + 1] <= 0xDFFF) {
      // Joins the two halves of a pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The ++i after it skips the second half, which would otherwise be taken for a lone
      // surrogate.
      put(0x10000 + ((char32_t{c} - 0xD800) << 10) + (message[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);  // a lone surrogate
    } else {
      // Reached by a tab as well, which the blank rule above leaves out, so tabs stay in the
      // entry.
      put(c);
    }
  }
  std::size_t length = static_cast<std::size_t>(p - begin);
  if (length > kMessageBytes) {
    // A byte of the form 10xxxxxx continues a character. While the first byte to be dropped is
    // one, the cut moves back, so it ends up in front of a lead byte and no character is split.
    length = kMessageBytes;
    while (length > 0 && (static_cast<unsigned char>(begin[length]) & 0xC0) == 0x80) --length;
    out.resize(start + length);
    out += "...";
    return;
  }
  out.resize(start + length);
}

// Shows a data block as hex after the message: the bytes 01 AB FF give " [data 3 bytes: 01ABFF]".
// The number is the full size even when just the first kDataShown bytes are shown and "..."
// follows them.
std::string dataText(std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t shown = std::min<std::size_t>(size, kDataShown);
  std::string hex;
  for (std::size_t i = 0; i < shown; ++i) hex += fmt::format("{:02X}", bytes[i]);
  return fmt::format(" [data {} bytes: {}{}]", size, hex, shown < size ? "..." : "");
}

// The entry's message: the event's text from the source's catalogue with
// the insertion strings (NUL-terminated); without one, the strings joined.
std::u16string eventMessage(const std::u16string& source, std::uint32_t eventId, const char16_t* const* strings,
                            std::size_t count) {
  std::u16string out;
  if (auto catalogue = Frame::get().sourceCatalogue(source)) {
    if (const std::u16string* text = catalogue->find(eventId, userDefaultLangId())) {
      // The array has kMaxStrings places, so `count` must not be larger; Report keeps to that.
      std::uintptr_t args[YolCEvLog::kMaxStrings];
      for (std::size_t i = 0; i < count; ++i) args[i] = reinterpret_cast<std::uintptr_t>(strings[i]);
      // Zero means success. An insert number without a string makes the expansion fail, for
      // example %3 with two strings, and the strings are then joined below so that their content
      // still reaches the log.
      if (expandMessage(*text, kFormatArgumentArray, TextForm::Wide, FormatArgs::array(args, count), SIZE_MAX, out) ==
          0) {
        return out;
      }
    }
  }
  // A failed expansion can leave part of the message in `out`.
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += u"; ";
    out += strings[i];
  }
  return out;
}

// The start of an entry: "0xIIIIIIII (category C): ".
void appendEntryHead(std::string& out, std::uint32_t eventId, std::uint16_t category) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The longest head is 2 + 8 + 11 + 5 + 3 = 29 characters, so it fits. No NUL is written; the
  // append goes by the end pointer.
  char head[32] = {'0', 'x'};
  char* p = head + 2;
  // Takes the id four bits at a time from the top, which gives eight digits with leading zeros.
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = kHex[(eventId >> shift) & 0xF];
  p = std::copy_n(" (category ", 11, p);
  // Five places are enough for the largest 16-bit category, 65535.
  p = std::to_chars(p, p + 5, category).ptr;
  p = std::copy_n("): ", 3, p);
  out.append(head, p);
}

}  // namespace
}  // namespace vor::yol

// The insertion strings of a variadic form into `strings`, at most ten, their
// number into `n` (va_start has to stay in the variadic function itself).
#define TAKE_INSERTION_STRINGS(last, count, strings, n) \
  const char16_t* strings[kMaxStrings];                 \
  std::uint16_t n = 0;                                  \
  do {                                                  \
    va_list ap;                                         \
    va_start(ap, last);                                 \
    n = takeStrings(ap, count, strings);                \
    va_end(ap);                                         \
  } while (false)

using namespace vor::yol;

YolCEvLog::YolCEvLog() = default;

// Frees the handle made by OpenSource.
YolCEvLog::~YolCEvLog() { CloseSource(); }

// Does nothing when a handle is already there, so it can be called repeatedly. It uses the name as
// it is now; RegisterSource closes the old handle before it comes here.
bool YolCEvLog::OpenSource() {
  if (!source_) source_ = new (std::nothrow) EventSource{toUtf8(sourceName_)};
  return source_ != nullptr;
}

void YolCEvLog::CloseSource() {
  // The handle has to be cast back to its real type for the string in it to be destroyed. Deleting
  // a null handle is harmless, so closing twice is too.
  delete static_cast<EventSource*>(source_);
  source_ = nullptr;
}

// The top two bits of the id are its severity: 0xC0000005 >> 30 is 3, an error, and 0x40000001 >>
// 30 is 1, information.
std::uint16_t YolCEvLog::GetEvType(std::uint32_t eventId) const {
  switch (eventId >> 30) {
    case 1: return kInformation;
    case 2: return kWarning;
    case 3: return kError;
    default: return kSuccess;
  }
}

YOL_BOOL YolCEvLog::LoggingEnabled(std::uint32_t eventId) const { return LoggingEnabledForType(GetEvType(eventId)); }

// Each level adds one type: errors pass at every level, warnings from 1, information from 2 and
// the rest, success included, from 3.
YOL_BOOL YolCEvLog::LoggingEnabledForType(std::uint16_t eventType) const {
  switch (eventType) {
    case kError: return YOL_TRUE;
    case kWarning: return level_ >= 1;
    case kInformation: return level_ >= 2;
    default: return level_ >= 3;
  }
}

YOL_BOOL YolCEvLog::NonModalMsg(const char16_t* text, std::uint16_t eventType) const {
  // No text means there is nothing to show, which counts as success.
  if (!text) return YOL_TRUE;
  std::u16string caption = sourceName_;
  // With an id string the caption reads "source:id".
  if (hasIdString_) caption += u":" + idString_;
  int style = 0x40;  // information
  if (eventType == kWarning) style = 0x30;
  else if (eventType == kError) style = 0x10;
  return showNonModalBox(caption, cText(text), style | 0x10000) ? YOL_TRUE : YOL_FALSE;
}

// Does the work for the whole family of Log and Write methods. It makes sure of a source, applies
// the level, shows the box, works out which id and strings to report, and writes one entry. `form`
// tells which kind of call it was: Simple has no insertion strings, and Data is the form whose
// data block is shown. An explicitType below zero means that the id's severity decides the type.
YOL_BOOL YolCEvLog::Report(const char16_t* text, std::uint32_t eventId, int explicitType, Form form,
                           std::uint32_t dataSize, const void* data, std::uint16_t count, std::uint16_t category,
                           const char16_t* const* strings) {
  const std::uint16_t type = GetEvType(eventId);
  const bool enabled = LoggingEnabled(eventId);
  if (!source_) {
    // Set before the attempt to open, so a call that fails for lack of a source leaves this error
    // behind. An object that has never been given a name is not opened here.
    YolSetLastError(6);
    if (hasName_) OpenSource();
    if (!source_) return YOL_FALSE;
  } else {
    YolSetLastError(0);
  }
  // Tested before the box is shown, so an event that the level filters out appears neither on
  // screen nor in the log. The result is then false, although nothing failed.
  if (!enabled) return YOL_FALSE;
  if (text) NonModalMsg(text, type);

  // The arrays below have kMaxStrings places; further strings are dropped.
  count = std::min<std::uint16_t>(count, kMaxStrings);
  // Without an array there is nothing to read, whatever the count says.
  if (!strings) count = 0;
  // The caller's strings as they stand (a null one is empty): each event
  // copies nothing it does not change.
  const char16_t* callerStrings[kMaxStrings];
  for (std::uint16_t i = 0; i < count; ++i) callerStrings[i] = strings[i] ? strings[i] : u"";

  bool foreign = false;
  std::u16string sourceText, hex, message;
  // With this bit set the id may belong to another source, whose catalogue has to supply the text.
  // An id without it is reported under its own number.
  if (eventId & 0x20000000u) {
    char16_t name[260] = {};
    // The buffer starts out with this object's own name, cut at 259 units so that the terminator
    // fits.
    sourceName_.copy(name, std::min<std::size_t>(sourceName_.size(), 259));
    std::uint32_t length = 0;
    const YOL_RESULT found = YolGetSourceNameW(static_cast<YOL_RESULT>(eventId), &length, name, 260);
    auto notFound = [] { return Frame::get().resourceString(vor::yol_rc::kStringMessageNotFound); };
    // No source is known for the id. The simple form puts the not-found text in the source's place
    // together with the id in hex; the other forms put it in the message's place.
    if (found < 0) {
      foreign = true;
      if (form == Form::Simple) {
        sourceText = notFound();
        hex = fromUtf8(fmt::format(" 0x{:x}", eventId));
      } else {
        message = notFound();
      }
    } else if (std::u16string_view(name, length) != sourceName_) {
      foreign = true;
      sourceText.assign(name, length);
      char16_t formatted[260];
      std::uint32_t formattedLength = 0;
      // A simple call, or one without strings, hands over empty arguments, so a message that has
      // inserts fails to format and the not-found text below takes its place.
      const bool withArgs = form != Form::Simple && count != 0;
      std::uintptr_t args[kMaxStrings];
      for (std::uint16_t i = 0; i < count; ++i) args[i] = reinterpret_cast<std::uintptr_t>(callerStrings[i]);
      const YOL_RESULT r = formatResultCode(
          TextForm::Wide, "YolFormatMessageW", static_cast<YOL_RESULT>(eventId), &formattedLength,
          kFormatArgumentArray, nullptr, userDefaultLangId(), formatted, 260,
          withArgs ? FormatArgs::array(args, count) : FormatArgs());
      // The text is formatted here because the entry will carry YOL_S_FOREIGN_EVENT, under which
      // the original message could not be looked up.
      if (r >= 0) {
        message.assign(formatted, formattedLength);
      } else {
        message = notFound();
        hex = fromUtf8(fmt::format(" 0x{:x}", eventId));
      }
    }
  }

  static const char16_t kSpace[] = u" ";
  const char16_t* reported[kMaxStrings];
  std::size_t reportedCount = 0;
  std::uint32_t reportedId = eventId;
  if (foreign) {
    // The foreign event is wrapped in one of the library's own, whose insertion strings are the
    // source, the hex id, the id string if there is one, and the message. They are filled up to
    // five with blanks, since an insert without a string would make the expansion fail. Without an
    // id string that is three strings and two blanks.
    reportedId = static_cast<std::uint32_t>(YOL_S_FOREIGN_EVENT);
    // The list holds pointers into sourceText, hex, idString_ and message, so none of these may
    // change before eventMessage has run.
    reported[reportedCount++] = sourceText.c_str();
    reported[reportedCount++] = hex.c_str();
    if (hasIdString_) reported[reportedCount++] = idString_.c_str();
    reported[reportedCount++] = message.c_str();
    while (reportedCount < 5) reported[reportedCount++] = kSpace;
  } else {
    // The id string takes %1 and moves the caller's strings up by one, so their first becomes %2.
    // If the caller passes kMaxStrings strings, the last one is then left out.
    if (hasIdString_) reported[reportedCount++] = idString_.c_str();
    if (form != Form::Simple) {
      for (std::uint16_t i = 0; i < count && reportedCount < kMaxStrings; ++i) reported[reportedCount++] = callerStrings[i];
    }
  }

  std::string entry;
  appendEntryHead(entry, reportedId, category);
  appendEntryMessage(entry, eventMessage(sourceName_, reportedId, reported, reportedCount));
  if (form == Form::Data && data && dataSize > 0) entry += dataText(dataSize, data);
  // An explicit type changes just the type of the entry. The level test and the box above went by
  // the id's severity, and a wrapped event keeps the severity of its original id.
  const std::uint16_t reportedType = explicitType >= 0 ? static_cast<std::uint16_t>(explicitType) : type;
  const bool ok = vor::sysinfo::reportEvent(static_cast<EventSource*>(source_)->tag,
                                            static_cast<vor::sysinfo::EventType>(reportedType), entry);
  if (!ok) YolSetLastError(1502);  // ERROR_LOG_FILE_FULL: the log took nothing
  return ok ? YOL_TRUE : YOL_FALSE;
}

YOL_BOOL YolCEvLog::LogEventInternal(const char16_t* text, std::uint32_t eventId, std::uint16_t count,
                                     std::uint16_t category, const char16_t* const* strings) {
  return Report(text, eventId, -1, Form::Strings, 0, nullptr, count, category, strings);
}

// Differs from the overload above by the data block, which Report shows in hex behind the message.
YOL_BOOL YolCEvLog::LogEventInternal(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize,
                                     const void* data, std::uint16_t count, std::uint16_t category,
                                     const char16_t* const* strings) {
  return Report(text, eventId, -1, Form::Data, dataSize, data, count, category, strings);
}

std::uint32_t YolCEvLog::LogError(const char16_t* text) { return LogError(text, 0); }

std::uint32_t YolCEvLog::LogError(const char16_t* text, std::uint16_t category) {
  // Read before anything else, since later calls may set the last error themselves.
  const std::uint32_t error = YolGetLastError();
  const auto system = systemText(error);
  // A number without a system text is returned without being logged.
  if (!system) return error;
  // Event id 0 has severity 0, so this entry is written at level 3 or above. Its two strings are
  // the caller's text and the system's text. The outcome of the logging is not reported: the
  // caller gets back the error that was read.
  LogEvent(nullptr, 0, 2, category, text ? text : u"", system->c_str());
  return error;
}

// The strings after `count` are gathered into an array, because the work is done by functions that
// take one. `count` must match the number of strings passed. The category is 0.
YOL_BOOL YolCEvLog::LogEv(const char16_t* text, std::uint32_t eventId, std::uint16_t count, ...) {
  TAKE_INSERTION_STRINGS(count, count, strings, n);
  return LogEventInternal(text, eventId, n, 0, strings);
}

YOL_BOOL YolCEvLog::LogEv(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize, const void* data,
                          std::uint16_t count, ...) {
  TAKE_INSERTION_STRINGS(count, count, strings, n);
  return LogEventInternal(text, eventId, dataSize, data, n, 0, strings);
}

// Without a count the call takes the simple form, which for an id of another source changes where
// the not-found text goes.
YOL_BOOL YolCEvLog::LogEv(const char16_t* text, std::uint32_t eventId) {
  return Report(text, eventId, -1, Form::Simple, 0, nullptr, 0, 0, nullptr);
}

YOL_BOOL YolCEvLog::LogEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t count,
                             std::uint16_t category, ...) {
  TAKE_INSERTION_STRINGS(category, count, strings, n);
  return LogEventInternal(text, eventId, n, category, strings);
}

YOL_BOOL YolCEvLog::LogEvent(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize, const void* data,
                             std::uint16_t count, std::uint16_t category, ...) {
  TAKE_INSERTION_STRINGS(category, count, strings, n);
  return LogEventInternal(text, eventId, dataSize, data, n, category, strings);
}

YOL_BOOL YolCEvLog::LogEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t category) {
  return Report(text, eventId, -1, Form::Simple, 0, nullptr, 0, category, nullptr);
}

// Unlike LogEv, takes the type of the entry from the caller.
YOL_BOOL YolCEvLog::Write(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType,
                          std::uint32_t dataSize, const void* data, std::uint16_t count, ...) {
  TAKE_INSERTION_STRINGS(count, count, strings, n);
  return WriteEventInternal(text, eventId, eventType, dataSize, data, n, 0, strings);
}

YOL_BOOL YolCEvLog::WriteEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType,
                               std::uint32_t dataSize, const void* data, std::uint16_t count, std::uint16_t category,
                               ...) {
  TAKE_INSERTION_STRINGS(category, count, strings, n);
  return WriteEventInternal(text, eventId, eventType, dataSize, data, n, category, strings);
}

// Every eventType is zero or more, so Report takes it as explicit and does not fall back on the
// id's severity.
YOL_BOOL YolCEvLog::WriteEventInternal(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType,
                                       std::uint32_t dataSize, const void* data, std::uint16_t count,
                                       std::uint16_t category, const char16_t* const* strings) {
  return Report(text, eventId, eventType, Form::Data, dataSize, data, count, category, strings);
}

YOL_BOOL YolCEvLog::RegisterSource(const char16_t* sourceName) {
  if (!sourceName) {
    YolSetLastError(87);
    return YOL_FALSE;
  }
  // Must come before OpenSource, which would otherwise keep the handle with the old tag.
  CloseSource();
  sourceName_ = cText(sourceName);
  // Lets Report try again later if opening fails here.
  hasName_ = true;
  return OpenSource() ? YOL_TRUE : YOL_FALSE;
}

// Registers under the name of the source that the code belongs to; a code without one sets the
// last error and leaves the current source as it is.
YOL_BOOL YolCEvLog::RegisterSource(YOL_RESULT code) {
  char16_t name[260] = {};
  std::uint32_t length = 0;
  if (YolGetSourceNameW(code, &length, name, 260) < 0) {
    YolSetLastError(1);
    return YOL_FALSE;
  }
  return RegisterSource(name);
}

YOL_BOOL YolCEvLog::RegisterDLL(const char16_t* sourceName, const char16_t* libraryFile) {
  // The name becomes the last part of a registry key, so it must be a bare, non-empty name. The
  // null tests come first because the later ones read the text.
  if (!sourceName || !libraryFile || !isBareName(cText(sourceName)) || !*sourceName) {
    YolSetLastError(87);
    return YOL_FALSE;
  }
  namespace settings = vor::settings;
  const std::u16string source(cText(sourceName));
  settings::Key key;
  const std::string keyPath = toUtf8(kEventLogKey) + "\\" + toUtf8(source);
  if (const auto r = settings::Key::create(settings::HKLM, keyPath, settings::KEY_SET_AND_CREATE, key)) {
    YolSetLastError(static_cast<std::uint32_t>(r));
    return YOL_FALSE;
  }
  std::string path = toUtf8(cText(libraryFile));
  // A file name without a directory is stored with the current one in front, so that it can still
  // be found when another process has a different current directory. In /opt/app, "msgs.dll"
  // becomes "/opt/app/msgs.dll".
  if (path.find_first_of("\\/") == std::string::npos) {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    if (ec) {
      YolSetLastError(3);
      return YOL_FALSE;
    }
    path = here.string() + "/" + path;
  }
  const auto r1 = key.setValue("EventMessageFile", settings::REG_EXPAND_SZ, settings::stringData(path));
  // Written even if the first value failed; the first failure is the one reported below, and the
  // key is not removed.
  const auto r2 = key.setDword("TypesSupported", 7);
  key.close();
  // Done before the results are looked at, as one of the values may have changed even when the
  // other failed. Otherwise events could go on using the catalogue of the earlier file.
  Frame::get().forgetSourceCatalogue(source);
  if (r1 || r2) {
    YolSetLastError(static_cast<std::uint32_t>(r1 ? r1 : r2));
    return YOL_FALSE;
  }
  return YOL_TRUE;
}

YOL_BOOL YolCEvLog::SetIdString(const char16_t* text) {
  // Null takes the id string away. An empty text still counts as one and takes up an insertion
  // string.
  hasIdString_ = text != nullptr;
  idString_ = cText(text);
  return YOL_TRUE;
}

// Taken without a range check: below 1 just errors pass, and above 3 behaves like 3.
void YolCEvLog::SetLevel(std::int32_t level) { level_ = level; }
#undef TAKE_INSERTION_STRINGS

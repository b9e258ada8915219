// The exported functions of source names, message library paths and
// message formatting.
#include "support_library/yol/message_functions.h"

#include "support_library/yol/catalogue.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/message_library.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

// The narrow forms go through wide text of at most this many characters.
constexpr std::size_t kNarrowRoom = 256;

// The name of the subsystem for the caller's buffer: the preferred one it
// holds when the subsystem lists it, else the first.
const std::u16string* chooseSourceName(std::uint16_t subsystem, std::u16string_view preferred) {
  // The result points into the entry's own list of names, not to a copy. Null means that the
  // subsystem has no entry or no names.
  const SourceEntry* entry = Frame::get().entry(subsystem);
  if (!entry || entry->names.empty()) return nullptr;
  for (const auto& name : entry->names) {
    if (name == preferred) return &name;
  }
  return &entry->names.front();
}

// The buffer is input as well as output: its text on entry is the preferred name. A caller without
// a preference must clear it first. Returns the length without the terminator, or 0 on failure.
std::uint32_t loadSourceNameW(std::uint16_t subsystem, char16_t* buffer, std::uint32_t size) {
  const std::u16string* name = chooseSourceName(subsystem, boundedText(buffer, size));
  if (!name) return 0;
  // A name of 10 characters needs a size of 11; with 10 it is refused and the buffer keeps its
  // text.
  if (name->size() >= size) {
    Frame::get().logOwn(YOL_E_BUFFER_TOO_SMALL, {u"LoadSourceNameW", hexText(static_cast<std::uint32_t>(name->size())),
                                                 hexText(size)});
    return 0;
  }
  copyOut(*name, buffer, size);
  return static_cast<std::uint32_t>(name->size());
}

std::uint32_t loadSourceNameA(std::uint16_t subsystem, char* buffer, std::uint32_t size) {
  const std::string_view preferredAnsi = boundedText(buffer, size);
  // The preferred name is limited before it is widened, and the chosen name is limited again below
  // after it is narrowed.
  if (preferredAnsi.size() > kNarrowRoom) {
    Frame::get().logOwn(YOL_E_CONVERSION, {u"LoadSourceNameA", hexText(122)});
    return 0;
  }
  const std::u16string* name = chooseSourceName(subsystem, fromAnsi(preferredAnsi));
  if (!name) return 0;
  const std::string narrow = toAnsi(*name);
  if (narrow.size() > kNarrowRoom) {
    Frame::get().logOwn(YOL_E_CONVERSION, {u"LoadSourceNameA", hexText(122)});
    return 0;
  }
  // Measured in bytes of the narrow text, which can differ from the length of the wide name.
  if (narrow.size() >= size) {
    Frame::get().logOwn(YOL_E_BUFFER_TOO_SMALL, {u"LoadSourceNameA", hexText(static_cast<std::uint32_t>(narrow.size())),
                                                 hexText(size)});
    return 0;
  }
  copyOut(narrow, buffer, size);
  return static_cast<std::uint32_t>(narrow.size());
}

// Steps shared by both forms: the arguments and the source's stored path,
// each failure logged with `fn`. Returns 0 with the path, or the failure's code.
YOL_RESULT storedMessagePath(YOL_RESULT code, std::uint32_t* pathLength, const void* buffer, std::u16string_view fn,
                             StoredPath& stored) {
  Frame& frame = Frame::get();
  if (!pathLength || !buffer) {
    frame.logOwn(YOL_E_NULL_POINTER, {fn});
    return YOL_E_NULL_POINTER;
  }
  *pathLength = 0;
  // Cleared because YolGetSourceNameW reads the buffer as a preferred name; zeros express no
  // preference.
  char16_t source[256] = {};
  std::uint32_t length = 0;
  const YOL_RESULT found = YolGetSourceNameW(code, &length, source, 256);
  // The lookup logs some failures under its own name. This event adds the function the caller
  // used, and the specific code survives only as its argument.
  if (found < 0) {
    frame.logOwn(YOL_E_MSGPATH_NO_SOURCE, {fn, hexText(static_cast<std::uint32_t>(found))});
    return YOL_E_MSGPATH_NO_SOURCE;
  }
  const std::u16string_view name(source, length);
  stored = readStoredPath(name);
  // A failed close is logged but does not spoil a path that was read.
  if (stored.closeError) frame.logOwn(YOL_E_MSGPATH_CLOSE_KEY, {fn, hexText(stored.closeError)});
  // The events differ in their arguments: a key that would not open also names the source, a wrong
  // type gives the type number, and the others give the platform error.
  switch (stored.failure) {
    case 0: return 0;
    case YOL_E_MSGPATH_OPEN_KEY: frame.logOwn(stored.failure, {fn, hexText(stored.error), name}); break;
    case YOL_E_MSGPATH_VALUE_TYPE: frame.logOwn(stored.failure, {fn, hexText(stored.valueType)}); break;
    default: frame.logOwn(stored.failure, {fn, hexText(stored.error)}); break;
  }
  return stored.failure;
}

// The caller's source as the text of a failure's event: only a text source
// is read as text (and no further than 256 characters); a module handle or
// anything else shows as "".
std::u16string sourceForEvent(TextForm form, std::uint32_t flags, const void* source) {
  if (!source || !(flags & kFormatFromString)) return {};
  if (form == TextForm::Wide) return std::u16string(boundedText(static_cast<const char16_t*>(source), kNarrowRoom));
  return fromAnsi(boundedText(static_cast<const char*>(source), kNarrowRoom));
}

// The caller's arguments: a va_list, or with ARGUMENT_ARRAY an array of
// pointer-sized values of a length only the caller knows.
FormatArgs callerArgs(std::uint32_t flags, va_list* arguments) {
  // A null pointer gives an empty argument set, whichever flag is set.
  if (!arguments) return {};
  // With this flag the pointer is not a va_list at all but the address of the array, hence the
  // cast.
  if (flags & kFormatArgumentArray) return FormatArgs::array(reinterpret_cast<const std::uintptr_t*>(arguments));
  return FormatArgs::list(arguments);
}

}  // namespace

// Formats by one of two routes. A scheme code without the from-string flag uses its subsystem's
// message library, loaded on first need and kept in the frame. Anything else formats from the
// source the caller gave. Both log their failures with the caller's source text, and both take a
// length of 0 as failure, so an empty message is reported as an error too.
YOL_RESULT formatResultCode(TextForm form, const char* function, YOL_RESULT code, std::uint32_t* length,
                            std::uint32_t flags, const void* source, std::uint32_t languageId, void* buffer,
                            std::uint32_t size, FormatArgs args) {
  Frame& frame = Frame::get();
  if (!length) {
    frame.logOwn(YOL_E_NULL_POINTER, {fromUtf8(function)});
    return YOL_E_NULL_POINTER;
  }
  const std::u16string sourceText = sourceForEvent(form, flags, source);
  const auto code32 = static_cast<std::uint32_t>(code);
  if (!(flags & kFormatFromString) && YOL_IS_SCHEME(code)) {
    const auto subsystem = static_cast<std::uint16_t>(YOL_SUBSYSTEM(code));
    // The shared pointer keeps the catalogue alive through the formatting, even if the frame lets
    // go of it meanwhile.
    std::shared_ptr<const Catalogue> library = frame.subsystemLibrary(subsystem);
    if (!library) {
      // Left uninitialised, unlike the source name buffer above: YolGetMessageDllPathW does not
      // read the text in it.
      char16_t path[256];
      std::uint32_t pathLength = 0;
      const YOL_RESULT found = YolGetMessageDllPathW(code, &pathLength, path, 256);
      if (found < 0) {
        *length = 0;
        frame.logOwn(YOL_E_FORMAT_NO_PATH, {sourceText, hexText(static_cast<std::uint32_t>(found))});
        return YOL_E_FORMAT_NO_PATH;
      }
      const std::u16string_view where(path, pathLength);
      LoadedCatalogue loaded = loadCatalogue(toUtf8(where));
      if (!loaded.catalogue) {
        *length = 0;
        YolSetLastError(loaded.error);
        frame.logOwn(YOL_E_FORMAT_LOAD, {sourceText, hexText(loaded.error), where, fromUtf8(loaded.reason)});
        return YOL_E_FORMAT_LOAD;
      }
      // Stored for later codes of the same subsystem, which then skip the registry and the load.
      // The pointer is read back so that this call formats with the library the frame holds.
      frame.setSubsystemLibrary(subsystem, loaded.catalogue);
      library = frame.subsystemLibrary(subsystem);
    }
    *length = formatMessage(form, flags | kFormatFromHmodule, library.get(), MessageOrigin{library.get()}, code32,
                            languageId, buffer, size, args);
    if (*length == 0) {
      frame.logOwn(YOL_E_FORMAT_FROM_LIBRARY, {sourceText, hexText(YolGetLastError())});
      return YOL_E_FORMAT_FROM_LIBRARY;
    }
    return YOL_S_OK;
  }
  MessageOrigin origin;
  if (flags & kFormatFromHmodule) {
    // The caller's handle is looked up among the libraries the frame knows and is not dereferenced
    // here.
    origin.library = frame.knownLibrary(source);
    // A handle that was given and one that was left null get different errors.
    origin.noLibraryError = source ? kErrorInvalidHandle : kErrorNoMessageTable;
  }
  *length = formatMessage(form, flags, source, origin, code32, languageId, buffer, size, args);
  if (*length == 0) {
    frame.logOwn(YOL_E_FORMAT_NO_LIBRARY, {sourceText, hexText(YolGetLastError())});
    return YOL_E_FORMAT_NO_LIBRARY;
  }
  return YOL_S_OK;
}

}  // namespace vor::yol

using namespace vor::yol;

YOL_RESULT YolGetSourceNameW(YOL_RESULT code, std::uint32_t* length, char16_t* name, std::uint32_t size) {
  if (!length || !name) {
    Frame::get().logOwn(YOL_E_NULL_POINTER, {u"YolGetSourceNameW"});
    return YOL_E_NULL_POINTER;
  }
  *length = loadSourceNameW(static_cast<std::uint16_t>(YOL_SUBSYSTEM(code)), name, size);
  // A length of 0 covers a missing source and a buffer too small alike; only the logged event
  // tells them apart.
  return *length ? YOL_S_OK : YOL_E_NO_SOURCE;
}

YOL_RESULT YolGetSourceNameA(YOL_RESULT code, std::uint32_t* length, char* name, std::uint32_t size) {
  if (!length || !name) {
    Frame::get().logOwn(YOL_E_NULL_POINTER, {u"YolGetSourceNameA"});
    return YOL_E_NULL_POINTER;
  }
  *length = loadSourceNameA(static_cast<std::uint16_t>(YOL_SUBSYSTEM(code)), name, size);
  return *length ? YOL_S_OK : YOL_E_NO_SOURCE;
}

YOL_RESULT YolGetMessageDllPathW(YOL_RESULT code, std::uint32_t* length, char16_t* path, std::uint32_t size) {
  static constexpr char16_t fn[] = u"YolGetMessageDllPathW";
  StoredPath stored;
  // After a failure *length is 0, unless the length pointer itself was null, and the event has
  // already been logged.
  if (const YOL_RESULT r = storedMessagePath(code, length, path, fn, stored)) return r;
  Frame& frame = Frame::get();
  const auto pathLength = static_cast<std::uint32_t>(stored.path.size());
  if (!stored.expandable) {
    *length = pathLength;
    // *length is set before the copy, so a caller whose buffer is too small learns the length,
    // here without the terminator.
    if (copyOut(stored.path, path, size)) return YOL_S_OK;
    frame.logOwn(YOL_E_BUFFER_TOO_SMALL, {fn, hexText(pathLength), hexText(size)});
    return YOL_E_BUFFER_TOO_SMALL;
  }
  // As the platform's expansion: the count includes the terminator.
  const std::uint32_t count = pathLength + 1;
  *length = count;
  // A path of 20 characters counts as 21. A size of 21 succeeds and reports 20; a size of 20 fails
  // and leaves 21 in *length.
  if (count <= size && copyOut(stored.path, path, size)) {
    *length = count - 1;
    return YOL_S_OK;
  }
  frame.logOwn(YOL_E_MSGPATH_TOO_LONG, {fn, hexText(count), hexText(size)});
  return YOL_E_MSGPATH_TOO_LONG;
}

YOL_RESULT YolGetMessageDllPathA(YOL_RESULT code, std::uint32_t* length, char* path, std::uint32_t size) {
  static constexpr char16_t fn[] = u"YolGetMessageDllPathA";
  StoredPath stored;
  if (const YOL_RESULT r = storedMessagePath(code, length, path, fn, stored)) return r;
  Frame& frame = Frame::get();
  const auto pathLength = static_cast<std::uint32_t>(stored.path.size());
  if (!stored.expandable) {
    *length = pathLength;
    // This tests the wide length, before the conversion; the narrow text is tested again when it
    // is copied.
    if (pathLength >= size) {
      frame.logOwn(YOL_E_BUFFER_TOO_SMALL, {fn, hexText(pathLength), hexText(size)});
      return YOL_E_BUFFER_TOO_SMALL;
    }
  } else {
    // Expanded into wide text of our own room first: checked against the
    // caller's size and against that room.
    const std::uint32_t count = pathLength + 1;
    *length = count;
    // The 256 limit holds for expandable values only. A path of 256 characters counts as 257 and
    // is refused however large the caller's buffer is.
    if (count > size || count > kNarrowRoom) {
      frame.logOwn(YOL_E_MSGPATH_TOO_LONG, {fn, hexText(count), hexText(size)});
      return YOL_E_MSGPATH_TOO_LONG;
    }
  }
  const std::string narrow = toAnsi(stored.path);
  // Narrow text can take more bytes than the path has characters, so the copy can still fail after
  // the tests above. *length then goes back to 0 instead of giving the room needed.
  if (!copyOut(narrow, path, size)) {
    *length = 0;
    YolSetLastError(122);
    frame.logOwn(YOL_E_CONVERSION, {fn, hexText(122)});
    return YOL_E_CONVERSION;
  }
  *length = static_cast<std::uint32_t>(narrow.size());
  return YOL_S_OK;
}

YOL_RESULT YolFormatMessageW(YOL_RESULT code, std::uint32_t* length, std::uint32_t flags, const void* source,
                             std::uint32_t languageId, char16_t* buffer, std::uint32_t size, va_list* arguments) {
  // The buffer loses its type in this call, so the form passed must match it: wide here, narrow in
  // the function below.
  return formatResultCode(TextForm::Wide, "YolFormatMessageW", code, length, flags, source, languageId, buffer, size,
                          callerArgs(flags, arguments));
}

YOL_RESULT YolFormatMessageA(YOL_RESULT code, std::uint32_t* length, std::uint32_t flags, const void* source,
                             std::uint32_t languageId, char* buffer, std::uint32_t size, va_list* arguments) {
  return formatResultCode(TextForm::Narrow, "YolFormatMessageA", code, length, flags, source, languageId, buffer, size,
                          callerArgs(flags, arguments));
}

/*
 * Reads a source's message library path from the registry and turns it into a path for this
 * machine. readStoredPath closes the key before it interprets the value, expands an expandable
 * string, and resolves either kind of string to a local path. Failures come back in the StoredPath
 * and are not logged here, so a caller must look at `failure` before using `path`.
 */
#include "support_library/yol/message_library.h"

#include <cstdlib>

#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/text.h"

namespace vor::yol {

std::optional<std::u16string> expandEnvironment(std::u16string_view text) {
  constexpr std::size_t kMaxExpanded = 32767;
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find(u'%', i);
    if (open == text.npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find(u'%', open + 1);
    if (close == text.npos) {
      out.append(text.substr(open));
      break;
    }
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    // "%%" has an empty name and is not looked up; both signs stay in the text.
    const char* value = name.empty() ? nullptr : std::getenv(toUtf8(name).c_str());
    if (value) {
      out.append(fromUtf8(value));
      i = close + 1;
    } else {
      // Not a variable: the first "%" stays and the second may open one.
      out.append(text.substr(open, close - open));
      // With A unset and B set to "x", "%A%B%" becomes "%Ax": the sign after A is read again as
      // the start of B.
      i = close;
    }
    if (out.size() > kMaxExpanded) break;
  }
  if (out.size() > kMaxExpanded) {
    YolSetLastError(122);
    return std::nullopt;
  }
  return out;
}

std::u16string resolvePath(std::u16string_view text) {
  const auto converted = paths::toLinux(toUtf8(text));
  return converted ? fromUtf8(converted->string()) : std::u16string(text);
}

StoredPath readStoredPath(std::u16string_view source) {
  StoredPath out;
  settings::Key key;
  const std::string keyPath = toUtf8(kEventLogKey) + "\\" + toUtf8(source);
  if (const auto r = settings::Key::open(settings::HKLM, keyPath, settings::KEY_READ, key)) {
    out.failure = YOL_E_MSGPATH_OPEN_KEY;
    out.error = static_cast<std::uint32_t>(r);
    return out;
  }
  settings::Value value;
  auto r = key.getValue("EventMessageFile", value);
  // A value of exactly 512 bytes passes; a longer one becomes a read failure.
  if (r == settings::kSuccess && value.data.size() > kMaxMessagePathValue) r = settings::kMoreData;
  // Closed on the read's failure path too, and a close error is kept apart from the read's result.
  if (const auto c = key.close()) out.closeError = static_cast<std::uint32_t>(c);
  if (r != settings::kSuccess) {
    out.failure = YOL_E_MSGPATH_READ_VALUE;
    out.error = static_cast<std::uint32_t>(r);
    return out;
  }
  out.valueType = value.type;
  const std::u16string text = fromUtf8(settings::textOf(value.data));
  if (value.type == settings::REG_SZ) {
    out.path = resolvePath(text);
  } else if (value.type == settings::REG_EXPAND_SZ) {
    out.expandable = true;
    auto expanded = expandEnvironment(text);
    if (!expanded) {
      out.failure = YOL_E_MSGPATH_EXPAND;
      out.error = YolGetLastError();
      return out;
    }
    out.path = resolvePath(*expanded);
  } else {
    out.failure = YOL_E_MSGPATH_VALUE_TYPE;
  }
  return out;
}

}  // namespace vor::yol

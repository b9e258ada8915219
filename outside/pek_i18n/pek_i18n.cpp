#include "outside/pek_i18n/pek_i18n.h"

#include <iconv.h>

#include <bit>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings/settings.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Brakmoor\\Pek";
constexpr char kValue[] = "CharacterSet";
constexpr char kDefaultCharset[] = "ISO-8859-1";
constexpr const char* kWideCharset = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct Converter {
  std::string charset;
  iconv_t cd;
};

// Converters opened so far; a context is an index into this plus one. An
// iconv descriptor keeps state, so every use is under the lock.
std::mutex g_mutex;
std::vector<Converter> g_converters;

}  // namespace

int PekI18nGetContext(std::uint32_t* context) {
  if (context == nullptr) return 0;
  *context = 0;
  std::string charset;
  if (vor::settings::getString(vor::settings::HKLM, kKey, kValue, charset) != 0 || charset.empty())
    charset = kDefaultCharset;
  std::lock_guard lk(g_mutex);
  for (std::size_t i = 0; i < g_converters.size(); ++i)
    if (g_converters[i].charset == charset) {
      *context = static_cast<std::uint32_t>(i + 1);
      return 1;
    }
  const iconv_t cd = ::iconv_open(charset.c_str(), kWideCharset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  g_converters.push_back({charset, cd});
  *context = static_cast<std::uint32_t>(g_converters.size());
  return 1;
}

int PekI18nConvertChar(std::uint32_t context, const char16_t* wide, int count, char* out, int size,
                       const char* defaultChar, int* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = 0;
  if (wide == nullptr || out == nullptr || count <= 0 || size <= 0 || defaultChar != nullptr) return 0;
  std::lock_guard lk(g_mutex);
  if (context == 0 || context > g_converters.size()) return 0;
  const iconv_t cd = g_converters[context - 1].cd;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each call
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide));
  std::size_t inLeft = static_cast<std::size_t>(count) * sizeof(char16_t);
  char* to = out;
  std::size_t outLeft = static_cast<std::size_t>(size);
  if (::iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return 0;
  // A stateful character set may end with a shift back to its first state.
  if (::iconv(cd, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return static_cast<int>(to - out);
}

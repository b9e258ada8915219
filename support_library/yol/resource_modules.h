// Language entries and resource modules behind yol_lang.h: the lookups the
// exports share, the string table format of resource modules (README.md,
// "Resource modules") and the modules the process has loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support_library/yol/catalogue.h"
#include "support_library/yol/include/yol_lang.h"

namespace vor::yol {

// How entry names are enumerated: wide names hold fewer than 64
// characters, narrow ones fewer than 64 Windows-1252 bytes.
enum class NameForm { Wide, Narrow };

// The language id of entry `name`: 2 for a missing entry or "langID", 13
// for a "langID" that is not a 32-bit number.
std::uint32_t langEntryId(std::u16string_view name, std::uint16_t& id);
// The first entry, in the registry's order, whose id is `id`.
std::optional<std::u16string> searchLangEntry(std::uint16_t id, NameForm form);

// The resource module file of a base name in a language.
struct ResourcePath {
  std::string path;     // as resolved below the program folder (shown when it cannot be loaded)
  std::string refused;  // why the names cannot be used; empty when they can
};
ResourcePath resourceModulePath(std::u16string_view base, std::uint16_t selector, NameForm form);

inline constexpr std::string_view kResourceModuleSuffix = "_rc.rct";
inline constexpr std::uintmax_t kMaxResourceModuleBytes = 4u << 20;

// The folder of the running program; a test points it elsewhere ("" gives
// the program's own back).
std::string programFolder();
void setProgramFolderForTests(std::string folder);

class StringTable {
 public:
  // The first fault refuses the whole text.
  static std::variant<StringTable, Catalogue::Error> parse(std::string_view text);
  const std::u16string* find(std::uint32_t id) const;
  std::size_t size() const { return strings_.size(); }

 private:
  std::map<std::uint16_t, std::u16string> strings_;
};

// The resource modules the process has loaded, and the program's own.
class ResourceModules {
 public:
  // Loads the module at `path`; null when it cannot be. A module that is
  // there but cannot be used is logged to "YOL" under `function`.
  YOL_HMODULE load(const ResourcePath& path, std::u16string_view function);
  // False for a handle the library did not give out (or gave back already).
  bool free(YOL_HMODULE module);
  std::shared_ptr<const StringTable> find(YOL_HMODULE module) const;

  // The program's resource module; null while it is the program's instance.
  YOL_HMODULE programModule() const;
  // Makes `module` the program's resource module; returns the one before.
  YOL_HMODULE exchangeProgramModule(YOL_HMODULE module);

 private:
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, std::shared_ptr<const StringTable>> modules_;
  std::uintptr_t next_ = 0x10000;
  YOL_HMODULE program_ = nullptr;
};

}  // namespace vor::yol

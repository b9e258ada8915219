// Resource modules: string tables read as data from "<base>_rc.rct" files,
// found through the language entries, and the exports that load, free and
// read them.
#include <filesystem>

#include <fmt/format.h>

#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/languages.h"
#include "support_library/yol/resource_modules.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

std::mutex g_programFolderMutex;
std::string g_programFolderForTests;

// Texts of the boxes, as the programs built on the library know them.
constexpr std::string_view kModuleFailureText = "Can't find or load resource Only Dll:\t";
constexpr std::string_view kStringFailureText = "Failed to attempt to load a string";

// An empty result means an unknown escape, which parse turns into an error instead of keeping the
// backslash.
std::optional<char> escapedChar(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case '\\': return '\\';
    default: return std::nullopt;
  }
}

// The language a selector stands for.
std::uint16_t selectedLanguage(std::uint16_t selector) {
  // The two selectors are looked up at the time of the call; other values are taken as language
  // ids themselves.
  if (selector == YOL_LANG_SELECT_USER) return userDefaultLangId();
  if (selector == YOL_LANG_SELECT_SYSTEM) return systemDefaultLangId();
  return selector;
}

void showBox(std::string_view text) { ui::showMessageBoxFromAnyThread(text, ui::kOkOnly, {}); }

// Loads the module of a base name for the program or a library, showing
// the box when it cannot be.
YOL_HMODULE loadResourceModule(std::u16string_view base, std::uint16_t selector, NameForm form,
                               std::u16string_view function) {
  const ResourcePath path = resourceModulePath(base, selector, form);
  const YOL_HMODULE module = Frame::get().resourceModules().load(path, function);
  // The path follows the tab of the text. resourceModulePath fills it even for a refused name, so
  // the box can show what was asked for.
  if (!module) showBox(std::string(kModuleFailureText) + path.path);
  return module;
}

// The present module is freed before the new one is tried, so after a failed load the program has
// no module.
void loadForProgram(std::u16string_view base, std::uint16_t selector, NameForm form, std::u16string_view function) {
  YolFreeResDllForExe();
  if (const YOL_HMODULE module = loadResourceModule(base, selector, form, function)) {
    auto& modules = Frame::get().resourceModules();
    // Another thread's module loaded meanwhile gives way to this one.
    modules.free(modules.exchangeProgramModule(module));
  }
}

YOL_HMODULE loadForLibrary(YOL_HMODULE instance, YOL_HMODULE current, std::u16string_view base,
                           std::uint16_t selector, NameForm form, std::u16string_view function) {
  YolFreeResDllForDll(instance, current);
  const YOL_HMODULE module = loadResourceModule(base, selector, form, function);
  // On failure the caller gets its own instance back. YolFreeResDllForDll knows that value and
  // does not free it, so the result can be passed on as current the next time.
  return module ? module : instance;
}

// The string, or nothing (and the box) when it is missing or empty.
std::optional<std::u16string> moduleString(YOL_HMODULE module, std::uint32_t id) {
  // The table is held while its string is in use: another thread may free the module meanwhile,
  // and the text pointer would then dangle. For the same reason a copy is returned.
  const auto table = Frame::get().resourceModules().find(module);
  const std::u16string* text = table ? table->find(id) : nullptr;
  if (!text || text->empty()) {
    showBox(kStringFailureText);
    return std::nullopt;
  }
  return *text;
}

int copyString(const std::optional<std::u16string>& text, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // size includes the closing zero: "hello" with a size of 4 gives "hel" and returns 3. A missing
  // string leaves an empty text and returns 0; a null buffer or a size below 1 writes nothing.
  const std::size_t n = text ? std::min<std::size_t>(text->size(), static_cast<std::size_t>(size) - 1) : 0;
  if (n) text->copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int copyString(const std::optional<std::u16string>& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::string ansi = text ? toAnsi(*text) : std::string();
  // The limit applies to the converted bytes, not to the characters of the wide text.
  const std::size_t n = std::min<std::size_t>(ansi.size(), static_cast<std::size_t>(size) - 1);
  ansi.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

std::string programFolder() {
  {
    std::lock_guard lk(g_programFolderMutex);
    if (!g_programFolderForTests.empty()) return g_programFolderForTests;
  }
  std::error_code ec;
  // The link names the running program's file, whatever the working directory is. If it cannot be
  // read, the folder is empty.
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

void setProgramFolderForTests(std::string folder) {
  std::lock_guard lk(g_programFolderMutex);
  g_programFolderForTests = std::move(folder);
}

ResourcePath resourceModulePath(std::u16string_view base, std::uint16_t selector, NameForm form) {
  ResourcePath out;
  const std::optional<std::u16string> entry = searchLangEntry(selectedLanguage(selector), form);
  const std::string file = toUtf8(base) + std::string(kResourceModuleSuffix);
  // With base "app" and entry "DE" this is "../RC/DE/app_rc.rct", seen from the program's folder;
  // without an entry the file is expected beside the program.
  const std::string relative = entry ? "../RC/" + toUtf8(*entry) + "/" + file : file;
  const std::string folder = programFolder();
  // Names from the registry and the caller stay names: neither may lead
  // out of the folder meant for them.
  if (!isBareName(base)) {
    out.refused = fmt::format("the base name \"{}\" holds \"/\", \"\\\" or \"..\"", toUtf8(base));
  } else if (entry && !isBareName(*entry)) {
    out.refused = fmt::format("the language entry \"{}\" holds \"/\", \"\\\" or \"..\"", toUtf8(*entry));
  }
  // A refused name is not looked up on disk at all; load sees refused and does not open the path.
  if (out.refused.empty()) {
    // Folder and file names are found without regard to case, as the
    // platform found them.
    if (const auto resolved = paths::toLinux(relative, folder)) {
      out.path = resolved->string();
      return out;
    }
  }
  // Reached for refused and for unresolved names, so that the log and the box still have a path to
  // show.
  out.path = folder + "/" + relative;
  return out;
}

// Reads lines of the form id=text. The first bad line ends the parse with its number and reason,
// and no partial table is returned.
std::variant<StringTable, Catalogue::Error> StringTable::parse(std::string_view text) {
  using Error = Catalogue::Error;
  StringTable table;
  // Keeps the line of each id, so that the message on a duplicate can name the earlier one.
  std::map<std::uint16_t, int> seen;
  auto fault = forEachDataLine(text, [&](int lineNo, std::string_view line) -> std::optional<Error> {
    const std::size_t eq = line.find('=');
    if (eq == line.npos) return Error{lineNo, "has no \"=\" between the string id and the text"};
    const std::string_view head = line.substr(0, eq);
    std::uint32_t id = 0;
    // At most five digits keep the sum below within 32 bits: 99999 is computed correctly and then
    // refused as above 65535. Leading zeros are allowed, so "00012" and "12" are the same id and
    // count as duplicates.
    const bool digits = !head.empty() && head.size() <= 5 &&
                        head.find_first_not_of("0123456789") == head.npos;
    if (digits) {
      for (char c : head) id = id * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!digits || id > 0xFFFF) {
      return Error{lineNo, fmt::format("string id \"{}\" is not a number from 0 to 65535", excerpt(head))};
    }
    std::string value;
    // Only the first "=" separates, so the text may contain more of them.
    const std::string_view raw = line.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        value += raw[i];
        continue;
      }
      // A backslash at the very end has no partner and is refused like an unknown one.
      const auto c = i + 1 < raw.size() ? escapedChar(raw[i + 1]) : std::nullopt;
      if (!c) return Error{lineNo, "has a \"\\\" that is not one of \\n, \\t or \\\\"};
      value += *c;
      // Steps over the second character of the escape, so the second half of "\\" does not start a
      // new one.
      ++i;
    }
    const auto [it, fresh] = seen.emplace(static_cast<std::uint16_t>(id), lineNo);
    if (!fresh) return Error{lineNo, fmt::format("string {} was already given on line {}", id, it->second)};
    table.strings_.emplace(static_cast<std::uint16_t>(id), fromUtf8(value));
    return std::nullopt;
  });
  if (fault) return *fault;
  return table;
}

const std::u16string* StringTable::find(std::uint32_t id) const {
  // Tested before the narrowing, which would otherwise turn 65537 into 1 and find the wrong
  // string. The returned pointer is good as long as the table lives.
  if (id > 0xFFFF) return nullptr;
  const auto it = strings_.find(static_cast<std::uint16_t>(id));
  return it == strings_.end() ? nullptr : &it->second;
}

// Reading and parsing happen before the lock is taken, so a slow file does not hold up other
// threads. Here 87 marks a refused name and 13 a text that does not parse; other errors come from
// reading the file. The result is null on failure.
YOL_HMODULE ResourceModules::load(const ResourcePath& path, std::u16string_view function) {
  std::uint32_t error = 0;
  std::string reason;
  std::shared_ptr<const StringTable> table;
  if (!path.refused.empty()) {
    error = 87;
    reason = path.refused;
  } else {
    DataFile file = readDataFile(path.path, kMaxResourceModuleBytes);
    error = file.error;
    reason = std::move(file.reason);
    if (!error) {
      auto parsed = StringTable::parse(file.text);
      if (auto* e = std::get_if<Catalogue::Error>(&parsed)) {
        error = 13;
        reason = fmt::format("{}: {}", path.path, e->describe());
      } else {
        table = std::make_shared<const StringTable>(std::move(std::get<StringTable>(parsed)));
      }
    }
  }
  if (!table) {
    // A module that is simply not there is the box's business alone.
    if (error != 2 && error != 3) {
      Frame::get().logOwn(YOL_E_RESOURCE_MODULE, {function, fromUtf8(path.path), hexText(error), fromUtf8(reason)});
    }
    return nullptr;
  }
  std::lock_guard lk(mutex_);
  // The handle is a counter value and not an address, so it must not be dereferenced. Numbers move
  // on by 0x10000 per module and are not given back by free, so an old handle finds nothing
  // instead of a newer module.
  const std::uintptr_t value = next_;
  next_ += 0x10000;
  modules_.emplace(value, std::move(table));
  return reinterpret_cast<YOL_HMODULE>(value);
}

bool ResourceModules::free(YOL_HMODULE module) {
  std::lock_guard lk(mutex_);
  // Drops the list's share of the table; a reader that got it from find can finish with it. An
  // unknown or null handle gives false.
  return modules_.erase(reinterpret_cast<std::uintptr_t>(module)) > 0;
}

std::shared_ptr<const StringTable> ResourceModules::find(YOL_HMODULE module) const {
  std::lock_guard lk(mutex_);
  const auto it = modules_.find(reinterpret_cast<std::uintptr_t>(module));
  return it == modules_.end() ? nullptr : it->second;
}

YOL_HMODULE ResourceModules::programModule() const {
  std::lock_guard lk(mutex_);
  return program_;
}

// Swaps under one lock, so two threads cannot both receive the same old module. The caller must
// free what comes back, as nothing is freed here.
YOL_HMODULE ResourceModules::exchangeProgramModule(YOL_HMODULE module) {
  std::lock_guard lk(mutex_);
  return std::exchange(program_, module);
}

}  // namespace vor::yol

using namespace vor::yol;

void YolLoadResDllForExeW(const char16_t* baseName, std::uint16_t selector) {
  loadForProgram(cText(baseName), selector, NameForm::Wide, u"YolLoadResDllForExeW");
}

void YolLoadResDllForExeA(const char* baseName, std::uint16_t selector) {
  // A null name is read as empty, since a string must not be built from a null pointer.
  loadForProgram(fromAnsi(baseName ? baseName : ""), selector, NameForm::Narrow, u"YolLoadResDllForExeA");
}

YOL_HMODULE YolLoadResDllForDllW(YOL_HMODULE instance, YOL_HMODULE current, const char16_t* baseName,
                                 std::uint16_t selector) {
  return loadForLibrary(instance, current, cText(baseName), selector, NameForm::Wide, u"YolLoadResDllForDllW");
}

YOL_HMODULE YolLoadResDllForDllA(YOL_HMODULE instance, YOL_HMODULE current, const char* baseName,
                                 std::uint16_t selector) {
  return loadForLibrary(instance, current, fromAnsi(baseName ? baseName : ""), selector, NameForm::Narrow,
                        u"YolLoadResDllForDllA");
}

void YolFreeResDllForExe(void) {
  auto& modules = Frame::get().resourceModules();
  // The handle is taken out of its place before it is freed, so a second call, or another thread,
  // finds null and frees nothing.
  if (const YOL_HMODULE module = modules.exchangeProgramModule(nullptr)) modules.free(module);
}

void YolFreeResDllForDll(YOL_HMODULE instance, YOL_HMODULE module) {
  // The instance stands for having no separate module, as returned after a failed load, and is
  // left alone.
  if (module != instance) Frame::get().resourceModules().free(module);
}

int YolLoadStringForExeW(std::uint32_t id, char16_t* buffer, int size) {
  // The string is looked up first, so a missing one shows the box even when the buffer is null.
  return copyString(moduleString(Frame::get().resourceModules().programModule(), id), buffer, size);
}

int YolLoadStringForExeA(std::uint32_t id, char* buffer, int size) {
  return copyString(moduleString(Frame::get().resourceModules().programModule(), id), buffer, size);
}

int YolLoadStringForDllW(std::uint32_t id, char16_t* buffer, int size, YOL_HMODULE module) {
  // The module comes from the caller. If it was freed or never loaded, the box appears and the
  // buffer gets an empty string.
  return copyString(moduleString(module, id), buffer, size);
}

int YolLoadStringForDllA(std::uint32_t id, char* buffer, int size, YOL_HMODULE module) {
  return copyString(moduleString(module, id), buffer, size);
}

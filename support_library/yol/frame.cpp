/*
 * Builds one process-wide object on the first get() and answers lookups from it: the source names
 * of a subsystem id and the catalogues that messages come from. The constructor registers the
 * library's own log, parses the built-in catalogue and fills the source-name map from the
 * registry. The map's ids and names then stay fixed, while the cached libraries, the per-source
 * catalogues and the set of handed-out pointers change under cacheMutex_. Catalogues are loaded
 * with that mutex released, because a failed load logs an event, which can ask for a catalogue
 * again.
 */
#include "support_library/yol/frame.h"

#include <cerrno>

#include "outside/yol_rc/yol_rc.h"
#include "platform/settings/settings.h"
#include "support_library/yol/handles.h"
#include "support_library/yol/key_notifier.h"
#include "support_library/yol/message_library.h"
#include "support_library/yol/resource_modules.h"
#include "support_library/yol/text.h"

namespace vor::yol {

// "01A: 2f0 :7" gives 0x01A and 0x2F0; the "7" is dropped for its length. An empty text passes
// through the loop once with an empty piece and gives no ids.
std::vector<std::uint16_t> parseSubsystemIds(std::u16string_view text) {
  std::vector<std::uint16_t> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u':', start);
    if (end == text.npos) end = text.size();
    std::u16string_view piece = text.substr(start, end - start);
    while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
    if (piece.size() == 3) {
      std::uint16_t id = 0;
      for (char16_t c : piece) {
        int d = 0;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        // Each digit moves the earlier ones up four bits, so "2f0" goes 0x2, 0x2F, 0x2F0. Three
        // digits reach at most 0xFFF and cannot overflow 16 bits.
        id = static_cast<std::uint16_t>((id << 4) | d);
      }
      ids.push_back(id);
    }
    start = end + 1;
  }
  return ids;
}

Frame& Frame::get() {
  // Started by the first call that needs it; destroyed when the library is
  // unloaded or the process ends.
  static Frame frame;
  return frame;
}

Frame::Frame()
    : handles_(std::make_shared<HandleTable>()),
      notifier_(std::make_shared<KeyNotifier>()),
      resourceModules_(std::make_unique<ResourceModules>()) {
  // The resource module is the compiled-in yol_rc; the library's own event
  // log is registered under "YOL" with the calling program as its id string.
  ownLog_.RegisterSource(kOwnSource);
  std::u16string id = resourceString(yol_rc::kStringCallerOfLibrary);
  const std::u16string program = fromUtf8(program_invocation_short_name);
  // Only the first "%1" is replaced. A text without the insert is kept as it is when the program
  // name is known; without a name the id string becomes a single blank.
  if (const auto at = id.find(u"%1"); at != id.npos && !program.empty()) {
    id.replace(at, 2, program);
  } else if (program.empty()) {
    id = u" ";
  }
  ownLog_.SetIdString(id.c_str());
  auto parsed = Catalogue::parse(ownCatalogueText());
  if (auto* c = std::get_if<Catalogue>(&parsed)) ownCatalogue_ = std::make_shared<const Catalogue>(std::move(*c));
  loadSourceNames();
}

Frame::~Frame() { notifier_->stop(); }

void Frame::loadSourceNames() {
  sources_.clear();
  // Added before the registry is read, so the library's own name stays the main one even if a
  // registry entry claims the same id.
  sources_[YOL_SUBSYSTEM_ID].names.push_back(kOwnSource);
  settings::Key root;
  if (settings::Key::open(settings::HKLM, toUtf8(kSourceNameKey), settings::KEY_READ, root)) return;
  std::vector<std::string> subkeys;
  if (root.subKeys(subkeys)) return;
  for (const std::string& name : subkeys) {
    const std::u16string source = fromUtf8(name);
    // A source name becomes part of a registry path later: a bare name only.
    if (source.empty() || !isBareName(source)) continue;
    settings::Key sub;
    if (root.openSubKey(name, settings::KEY_READ, sub)) continue;
    settings::Value value;
    std::u16string text;
    if (sub.getValue("SubSystemID", value) == settings::kSuccess && value.type == settings::REG_SZ &&
        value.data.size() <= 520) {
      text = fromUtf8(settings::textOf(value.data));
    }
    // Several sources may share an id; their names line up in the order the registry lists them. A
    // missing, non-text or oversized value leaves the text empty and adds nothing.
    for (std::uint16_t id : parseSubsystemIds(text)) sources_[id].names.push_back(source);
  }
}

const SourceEntry* Frame::entry(std::uint16_t subsystem) const {
  const auto it = sources_.find(subsystem);
  return it == sources_.end() ? nullptr : &it->second;
}

std::shared_ptr<const Catalogue> Frame::subsystemLibrary(std::uint16_t subsystem) const {
  std::lock_guard lk(cacheMutex_);
  const auto it = sources_.find(subsystem);
  return it == sources_.end() ? nullptr : it->second.library;
}

void Frame::setSubsystemLibrary(std::uint16_t subsystem, std::shared_ptr<const Catalogue> library) {
  std::lock_guard lk(cacheMutex_);
  const auto it = sources_.find(subsystem);
  if (it == sources_.end() || !library) return;
  // Two threads formatting a subsystem's first code may both load it; the
  // first stored stays, so a handle once handed out never changes.
  if (!it->second.library) it->second.library = std::move(library);
  // Records the stored library, which may be another thread's and not the one passed in. The raw
  // pointer stays valid because the map entry owns the catalogue.
  handedOut_.insert(it->second.library.get());
}

std::shared_ptr<const Catalogue> Frame::sourceCatalogue(const std::u16string& source) {
  {
    std::lock_guard lk(cacheMutex_);
    if (const auto it = sourceCatalogues_.find(source); it != sourceCatalogues_.end()) return it->second;
  }
  // Reporting a catalogue that cannot be read logs an event, whose text is
  // formatted from a catalogue in turn: a nested lookup formats nothing.
  static thread_local bool loading = false;
  if (loading) return nullptr;
  // Set per thread, so other threads can still load meanwhile. Done clears it on every way out,
  // exceptions included.
  loading = true;
  struct Done {
    ~Done() { loading = false; }
  } done;
  std::shared_ptr<const Catalogue> catalogue;
  const StoredPath stored = readStoredPath(source);
  if (stored.failure == 0) {
    LoadedCatalogue loaded = loadCatalogue(toUtf8(stored.path));
    catalogue = loaded.catalogue;
    if (!catalogue) {
      logOwn(YOL_E_FORMAT_LOAD, {source, hexText(loaded.error), stored.path, fromUtf8(loaded.reason)});
    }
  } else if (source == kOwnSource) {
    // Reached only when no path could be read for the source. A registered catalogue that fails to
    // load gives null here, even for the library's own source.
    catalogue = ownCatalogue_;
  }
  std::lock_guard lk(cacheMutex_);
  // Null results are stored too, so a failed load is not retried or logged again until
  // forgetSourceCatalogue(). If another thread stored one first, emplace keeps and returns that
  // one.
  return sourceCatalogues_.emplace(source, catalogue).first->second;
}

void Frame::forgetSourceCatalogue(const std::u16string& source) {
  std::lock_guard lk(cacheMutex_);
  sourceCatalogues_.erase(source);
}

const Catalogue* Frame::knownLibrary(const void* handle) const {
  std::lock_guard lk(cacheMutex_);
  // The caller's pointer is only compared with the set, never dereferenced, so any value may be
  // passed.
  const auto it = handedOut_.find(static_cast<const Catalogue*>(handle));
  return it == handedOut_.end() ? nullptr : *it;
}

std::u16string Frame::resourceString(unsigned id) const {
  const auto s = yol_rc::loadString(id);
  return s ? std::u16string(*s) : std::u16string();
}

void Frame::logOwn(YOL_RESULT code, std::initializer_list<std::u16string_view> strings) {
  // The views need not end in a terminator; these copies do, and they outlive the pointers taken
  // from them.
  std::vector<std::u16string> held(strings.begin(), strings.end());
  std::vector<const char16_t*> pointers;
  for (const auto& s : held) pointers.push_back(s.c_str());
  EvLogAccess::logStrings(ownLog_, static_cast<std::uint32_t>(code), static_cast<std::uint16_t>(pointers.size()),
                          pointers.data());
}

}  // namespace vor::yol

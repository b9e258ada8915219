// The library's process-wide frame: started by the first call that needs it
// and torn down when the library is unloaded (or the process ends). It holds
// the resource module, the source-name map (subsystem id -> event source
// names, read once from HKLM "SOFTWARE\Brakmoor\SourceName"), the message
// library cache and the library's own event log under the source "YOL".
//
// Later parts of the library add their process-wide state here and report
// their failures through logOwn().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support_library/yol/catalogue.h"
#include "support_library/yol/include/yol_base.h"
#include "support_library/yol/include/yol_evlog.h"

namespace vor::yol {

class HandleTable;
class KeyNotifier;
class ResourceModules;

inline constexpr char16_t kOwnSource[] = u"YOL";
inline constexpr std::u16string_view kSourceNameKey = u"SOFTWARE\\Brakmoor\\SourceName";
inline constexpr std::u16string_view kEventLogKey = u"System\\CurrentControlSet\\Services\\EventLog\\Application";

// One subsystem of the source-name map.
struct SourceEntry {
  std::vector<std::u16string> names;  // the first added is the main name
  std::shared_ptr<const Catalogue> library;  // loaded on first formatting
};

// Parses a "SubSystemID" text: pieces split at ":", blanks trimmed, each
// piece of exactly three characters a hex id (any other character counts 0),
// other pieces ignored.
std::vector<std::uint16_t> parseSubsystemIds(std::u16string_view text);

class Frame {
 public:
  static Frame& get();

  // Source-name map (fixed after start, so read without a lock).
  const SourceEntry* entry(std::uint16_t subsystem) const;

  // Message library of a subsystem, cached in its map entry.
  std::shared_ptr<const Catalogue> subsystemLibrary(std::uint16_t subsystem) const;
  void setSubsystemLibrary(std::uint16_t subsystem, std::shared_ptr<const Catalogue> library);
  // The catalogue the event log formats a source's events from: the one
  // registered for the source, the library's own for "YOL" when none is;
  // null when the source has none or it cannot be read. Kept once read; a
  // registration in this process (RegisterDLL) makes it read afresh.
  std::shared_ptr<const Catalogue> sourceCatalogue(const std::u16string& source);
  void forgetSourceCatalogue(const std::u16string& source);
  // The catalogue behind a handle a caller passed with FROM_HMODULE, if the
  // library handed it out.
  const Catalogue* knownLibrary(const void* handle) const;

  // String table entry of the resource module ("" when it has none).
  std::u16string resourceString(unsigned id) const;

  // Logs a failure of the library to its own event source: the code as the
  // event id, category 0, no box, these insertion strings after the id string.
  void logOwn(YOL_RESULT code, std::initializer_list<std::u16string_view> strings);

  // Event handles and the registry's change notices; whoever holds them
  // shares them, so a holder that outlives the frame stays safe (the
  // notices end with the frame).
  const std::shared_ptr<HandleTable>& handles() const { return handles_; }
  const std::shared_ptr<KeyNotifier>& notifier() const { return notifier_; }
  // Resource modules loaded by the process, and the program's own.
  ResourceModules& resourceModules() { return *resourceModules_; }

  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  // The library's tests start each case afresh from what the registry holds.
  friend struct FrameTestAccess;

  Frame();
  ~Frame();
  void loadSourceNames();

  std::map<std::uint16_t, SourceEntry> sources_;
  YolCEvLog ownLog_;
  std::shared_ptr<const Catalogue> ownCatalogue_;
  mutable std::mutex cacheMutex_;  // guards the libraries of sources_ and the two below
  std::map<std::u16string, std::shared_ptr<const Catalogue>> sourceCatalogues_;
  std::set<const Catalogue*> handedOut_;
  std::shared_ptr<HandleTable> handles_;
  std::shared_ptr<KeyNotifier> notifier_;
  std::unique_ptr<ResourceModules> resourceModules_;
};

// The catalogue text of the library's own events (source "YOL").
std::string_view ownCatalogueText();

// What the library's own code needs of YolCEvLog beyond its exports.
struct EvLogAccess {
  // Logs with the insertion strings as an array of known length.
  static YOL_BOOL logStrings(YolCEvLog& log, std::uint32_t eventId, std::uint16_t count,
                             const char16_t* const* strings) {
    return log.LogEventInternal(nullptr, eventId, count, 0, strings);
  }
  static const std::u16string& sourceName(const YolCEvLog& log) { return log.sourceName_; }
};

// Message boxes of the event log that do not block the caller: at most
// kMaxOpenBoxes open in the process at once; false (nothing shown) beyond.
inline constexpr int kMaxOpenBoxes = 10;
bool showNonModalBox(std::u16string_view caption, std::u16string_view text, int style);
int openNonModalBoxes();

}  // namespace vor::yol

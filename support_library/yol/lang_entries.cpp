// Language entries: HKLM "SOFTWARE\Brakmoor\I18N\<name>", value "langID".
#include <algorithm>

#include "platform/settings/settings.h"
#include "support_library/yol/include/yol_lang.h"
#include "support_library/yol/resource_modules.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

constexpr std::string_view kLangEntriesKey = "SOFTWARE\\Brakmoor\\I18N";
constexpr std::string_view kLangIdValue = "langID";

// The name is appended as given, converted to UTF-8, with no test for an empty name or for
// backslashes in it.
std::string langEntryPath(std::u16string_view name) { return std::string(kLangEntriesKey) + "\\" + toUtf8(name); }

// Whether an enumerated name fits the record of its form with a terminator.
bool fitsLangRecord(std::u16string_view name, NameForm form) {
  // The room needed depends on the form: UTF-16 units for wide records, bytes of the ANSI text for
  // narrow ones, and one name can differ in the two. The strict comparison below keeps the last
  // place for the terminator.
  const std::size_t units = form == NameForm::Wide ? name.size() : toAnsi(name).size();
  return units < YOL_LANG_NAME_SIZE;
}

std::uint32_t setLangEntry(std::u16string_view name, std::uint16_t id) {
  settings::Key key;
  if (const auto r = settings::Key::create(settings::HKLM, langEntryPath(name), settings::KEY_ALL_ACCESS, key)) {
    return static_cast<std::uint32_t>(r);
  }
  return static_cast<std::uint32_t>(key.setDword(kLangIdValue, id));
}

// Works from the list's key and deletes the entry as its subkey. An entry that cannot be deleted
// is reported with the registry's own error number.
std::uint32_t removeLangEntry(std::u16string_view name) {
  // An empty name would name the list's own key.
  if (name.empty()) return settings::kInvalidParameter;
  settings::Key key;
  if (const auto r = settings::Key::open(settings::HKLM, kLangEntriesKey, settings::KEY_ALL_ACCESS, key)) {
    return static_cast<std::uint32_t>(r);
  }
  return static_cast<std::uint32_t>(key.deleteSubKey(toUtf8(name)));
}

// Walks the entries in the registry's order: `visit` gets each name that
// fits the form and returns 0 to go on, or an error that ends the walk.
// Returns the number of names visited and the error that ended the walk
// (259 at the natural end).
template <class Visit>
std::pair<std::uint32_t, std::uint32_t> walkLangEntries(NameForm form, Visit visit) {
  settings::Key key;
  if (const auto r = settings::Key::open(settings::HKLM, kLangEntriesKey, settings::KEY_READ, key)) {
    return {0, static_cast<std::uint32_t>(r)};
  }
  // The index doubles as the count of completed visits. With three entries the walk visits 0, 1
  // and 2, enumKey fails at index 3 and the result is {3, 259}.
  std::uint32_t index = 0;
  for (;; ++index) {
    std::string name;
    if (const auto r = key.enumKey(index, name)) return {index, static_cast<std::uint32_t>(r)};
    const std::u16string wide = fromUtf8(name);
    // A name too long for the form ends the walk instead of being skipped, so the entries after it
    // are not visited.
    if (!fitsLangRecord(wide, form)) return {index, settings::kMoreData};
    // The entry whose visit returned an error is not counted, since the index has not yet moved
    // past it.
    if (const std::uint32_t r = visit(index, wide)) return {index, r};
  }
}

template <class Record>
void storeLangName(Record& record, std::u16string_view name) {
  // The width of the name field picks the branch at compile time, so one template serves both
  // record types.
  if constexpr (sizeof(record.name[0]) == sizeof(char16_t)) {
    copyOut(name, record.name, YOL_LANG_NAME_SIZE);
  } else {
    copyOut(toAnsi(name), record.name, YOL_LANG_NAME_SIZE);
  }
}

template <class Record>
std::u16string langRecordName(const Record& record) {
  // The field's size bounds the read, as the record comes from the caller.
  if constexpr (sizeof(record.name[0]) == sizeof(char16_t)) {
    return std::u16string(boundedText(record.name, YOL_LANG_NAME_SIZE));
  } else {
    return fromAnsi(boundedText(record.name, YOL_LANG_NAME_SIZE));
  }
}

template <class Record>
std::uint32_t getLangEntry(Record* entry) {
  if (!entry) return settings::kInvalidParameter;
  std::uint16_t id = 0;
  // On failure the record keeps its old langId; it is written only once the id has been read.
  if (const auto r = langEntryId(langRecordName(*entry), id)) return r;
  entry->langId = id;
  return 0;
}

template <class Record>
YOL_BOOL searchLangRecord(Record* entry, NameForm form) {
  if (!entry) return YOL_FALSE;
  // The search uses the record's own form, so a name it returns has already passed fitsLangRecord
  // and fits the field with its terminator.
  const auto name = searchLangEntry(entry->langId, form);
  if (!name) return YOL_FALSE;
  storeLangName(*entry, *name);
  return YOL_TRUE;
}

// `count` holds the capacity on entry and the number of entries walked on return. A capacity of 0
// with null `entries` therefore just counts.
template <class Record>
std::uint32_t listLangEntries(Record* entries, std::uint32_t* count, NameForm form) {
  if (!count) return settings::kInvalidParameter;
  const std::uint32_t capacity = *count;
  if (capacity > 0 && !entries) return settings::kInvalidParameter;
  const auto [listed, end] = walkLangEntries(form, [&](std::uint32_t index, const std::u16string& name) {
    // Entries past the capacity are counted but neither read nor stored. With room for 2 and 5
    // entries present, two records are filled, the count becomes 5 and the result is 0, so a
    // caller must compare the count with its capacity.
    if (index >= capacity) return 0u;
    Record& record = entries[index];
    std::uint16_t id = 0;
    // The id is read before the record is touched. An error here ends the walk, and the count then
    // tells how many entries came before the failing one.
    if (const auto r = langEntryId(name, id)) return r;
    storeLangName(record, name);
    record.langId = id;
    return 0u;
  });
  *count = listed;
  // Running out of entries is the normal end of a list, so 259 becomes success; other errors pass
  // through.
  return end == settings::kNoMoreItems ? 0 : end;
}

}  // namespace

std::uint32_t langEntryId(std::u16string_view name, std::uint16_t& id) {
  settings::Key key;
  if (const auto r = settings::Key::open(settings::HKLM, langEntryPath(name), settings::KEY_READ, key)) {
    return static_cast<std::uint32_t>(r);
  }
  settings::Value v;
  if (const auto r = key.getValue(kLangIdValue, v)) return static_cast<std::uint32_t>(r);
  // The size is tested before the type, so a long string value reports kMoreData and not
  // kInvalidData. `id` is left alone on each failure.
  if (v.data.size() > 4) return settings::kMoreData;
  if (v.type != settings::REG_DWORD) return settings::kInvalidData;
  // Only the low 16 bits count: a stored 0x00010409 gives 0x0409.
  id = static_cast<std::uint16_t>(littleEndian32(v.data) & 0xFFFF);
  return 0;
}

std::optional<std::u16string> searchLangEntry(std::uint16_t id, NameForm form) {
  std::optional<std::u16string> found;
  walkLangEntries(form, [&](std::uint32_t, const std::u16string& name) {
    std::uint16_t entryId = 0;
    // An entry whose id cannot be read is passed over, so one bad entry does not hide later ones.
    if (langEntryId(name, entryId) == 0 && entryId == id) {
      found = name;
      // Any nonzero value would stop the walk at the first match. The walk's result is not looked
      // at; `found` alone carries the answer.
      return static_cast<std::uint32_t>(settings::kNoMoreItems);
    }
    return 0u;
  });
  return found;
}

}  // namespace vor::yol

using namespace vor::yol;

// The record comes by value and its name is read no further than the field, so nothing is written
// back to the caller.
std::uint32_t YolSetLangEntryW(YolLangEntryW entry) {
  return setLangEntry(boundedText(entry.name, YOL_LANG_NAME_SIZE), entry.langId);
}

std::uint32_t YolSetLangEntryA(YolLangEntryA entry) {
  return setLangEntry(fromAnsi(boundedText(entry.name, YOL_LANG_NAME_SIZE)), entry.langId);
}

// The record's type selects the name conversion, so no form is passed here.
std::uint32_t YolGetLangEntryW(YolLangEntryW* entry) { return getLangEntry(entry); }
std::uint32_t YolGetLangEntryA(YolLangEntryA* entry) { return getLangEntry(entry); }

YOL_BOOL YolSearchLangEntryW(YolLangEntryW* entry) { return searchLangRecord(entry, NameForm::Wide); }
YOL_BOOL YolSearchLangEntryA(YolLangEntryA* entry) { return searchLangRecord(entry, NameForm::Narrow); }

std::uint32_t YolRemoveLangEntryW(const char16_t* name) {
  if (!name) return vor::settings::kInvalidParameter;
  return removeLangEntry(cText(name));
}

std::uint32_t YolRemoveLangEntryA(const char* name) {
  if (!name) return vor::settings::kInvalidParameter;
  return removeLangEntry(fromAnsi(name));
}

std::uint32_t YolListLangEntriesW(YolLangEntryW* entries, std::uint32_t* count) {
  return listLangEntries(entries, count, NameForm::Wide);
}

std::uint32_t YolListLangEntriesA(YolLangEntryA* entries, std::uint32_t* count) {
  return listLangEntries(entries, count, NameForm::Narrow);
}

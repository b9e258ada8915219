/*
 * Keeps the class registrations in the hive's HKCR root and looks them up. Each lookup goes
 * through clsidOf, which turns a ProgID into a class ID, and find then reads that class's key into
 * a ClassEntry. Changes start with such a lookup, queue their deletions and writes in one
 * st::Batch and commit it at the end, so an Error thrown before the commit leaves the hive as it
 * was. There is no cache: each call reads the hive afresh.
 */
#include "platform/bus/class_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/bus/error.h"
#include "platform/settings/settings.h"

namespace vor::bus {
namespace {

namespace st = vor::settings;

constexpr std::array<std::pair<ClassKind, std::string_view>, 4> kClassKinds{{
    {ClassKind::MultipleUse, "MultipleUse"},
    {ClassKind::SingleUse, "SingleUse"},
    {ClassKind::WindowProgram, "WindowProgram"},
    {ClassKind::InProcess, "InProcess"},
}};

std::string clsidKey(std::string_view clsid) { return "CLSID\\" + std::string(clsid); }

// Key names may not hold backslashes; nothing registered ever does.
bool usableName(std::string_view id) { return !id.empty() && id.find('\\') == std::string_view::npos; }

// Each string is closed by a NUL and the list by one more: {"A.B", "C"} becomes A.B\0C\0\0, and an
// empty list a single NUL. An empty string inside the list would read back as its end.
std::string multiString(const std::vector<std::string>& items) {
  std::string data;
  for (const auto& s : items) {
    data += s;
    data.push_back('\0');
  }
  data.push_back('\0');
  return data;
}

std::vector<std::string> splitMultiString(std::string_view data) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string_view::npos) end = data.size();
    // Two NULs in a row end the list, whatever follows them. Data without its closing NULs still
    // yields its last string, because the end of the data then counts as one.
    if (end == start) break;
    out.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Error hiveError(std::string_view what, st::Result r) {
  return Error::server(static_cast<std::int32_t>(r), std::string(what) + ": " + st::resultText(r));
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A class ID comes back as it was written, without a look at the hive, so a result does not mean
// that the class is registered; find learns that when it opens the key. A ProgID counts only if
// its CLSID value has the form of a class ID.
std::optional<std::string> clsidOf(std::string_view progIdOrClsid) {
  if (!usableName(progIdOrClsid)) return std::nullopt;
  if (isClassId(progIdOrClsid)) return std::string(progIdOrClsid);
  std::string clsid;
  if (st::getString(st::HKCR, progIdOrClsid, "CLSID", clsid) != st::kSuccess || !isClassId(clsid)) return std::nullopt;
  return clsid;
}

void forgetClass(st::Batch& batch, const ClassEntry& entry) {
  for (const auto& p : entry.progIds) {
    std::string clsid;
    // A ProgID taken over by another class since stays with that class.
    if (st::getString(st::HKCR, p, "CLSID", clsid) == st::kSuccess && sameName(clsid, entry.clsid))
      batch.deleteTree(p);
  }
  batch.deleteTree(clsidKey(entry.clsid));
}

}  // namespace

const std::string& ClassEntry::progId() const {
  static const std::string none;
  return progIds.empty() ? none : progIds.front();
}

std::string_view kindName(ClassKind kind) {
  for (const auto& [k, n] : kClassKinds)
    if (k == kind) return n;
  return "MultipleUse";
}

std::optional<ClassKind> kindFromName(std::string_view name) {
  for (const auto& [k, n] : kClassKinds)
    if (sameName(n, name)) return k;
  return std::nullopt;
}

// Looks at the braces alone and wants something between them, so "{}" is no class ID. A backslash
// inside passes here, which is why callers also ask usableName before they build a key path.
bool isClassId(std::string_view id) { return id.size() > 2 && id.front() == '{' && id.back() == '}'; }

void ClassTable::add(const ClassEntry& e) {
  if (!isClassId(e.clsid) || !usableName(e.clsid)) throw Error::typeMismatch("not a class ID: " + e.clsid);
  for (const auto& p : e.progIds)
    if (!usableName(p) || isClassId(p)) throw Error::typeMismatch("not a ProgID: " + p);
  // One transaction: a reader sees the old registration or the new one.
  st::Batch batch(st::HKCR);
  // The old keys are queued for deletion ahead of the new ones, so ProgIDs that the new entry
  // drops don't linger. With A and B registered before and B and C now, A goes, B is deleted and
  // written again, and C is new.
  if (auto old = find(e.clsid)) forgetClass(batch, *old);
  const std::string key = clsidKey(e.clsid);
  batch.createKey(key)
      .setString(key, "ProgID", e.progId())
      .setValue(key, "ProgIDs", st::REG_MULTI_SZ, multiString(e.progIds))
      .setString(key, "Kind", kindName(e.kind))
      .setString(key, "Server", e.server)
      .setString(key, "Description", e.description);
  // Takes the ProgID over even when another class holds it. That class's own ProgIDs list goes on
  // naming it, hence the check in forgetClass before it deletes a ProgID key.
  for (const auto& p : e.progIds) batch.createKey(p).setString(p, "CLSID", e.clsid);
  if (auto r = batch.commit(); r != st::kSuccess) throw hiveError("writing the class table", r);
}

bool ClassTable::remove(std::string_view progIdOrClsid) {
  auto entry = find(progIdOrClsid);
  if (!entry) return false;
  st::Batch batch(st::HKCR);
  forgetClass(batch, *entry);
  if (auto r = batch.commit(); r != st::kSuccess) throw hiveError("removing from the class table", r);
  return true;
}

bool ClassTable::remove(std::string_view progIdOrClsid, std::string_view registeredFrom) {
  auto entry = find(progIdOrClsid);
  if (!entry || entry->server != registeredFrom) return false;
  st::Batch batch(st::HKCR);
  forgetClass(batch, *entry);
  if (auto r = batch.commit(); r != st::kSuccess) throw hiveError("removing from the class table", r);
  return true;
}

std::optional<ClassEntry> ClassTable::find(std::string_view progIdOrClsid) {
  auto clsid = clsidOf(progIdOrClsid);
  if (!clsid) return std::nullopt;
  st::Key key;
  if (st::Key::open(st::HKCR, clsidKey(*clsid), st::KEY_READ, key) != st::kSuccess) return std::nullopt;
  ClassEntry e;
  st::Value v;
  // A value that is missing or can't be read counts as empty text. For Kind that means no entry at
  // all, as kindFromName knows no empty name.
  auto text = [&](std::string_view name) {
    return key.getValue(name, v) == st::kSuccess ? st::textOf(v.data) : std::string();
  };
  // Spelled as the caller or the ProgID's key has it, which may differ in case from the class's
  // own key; compare it without regard to case.
  e.clsid = *clsid;
  auto kind = kindFromName(text("Kind"));
  if (!kind) return std::nullopt;
  e.kind = *kind;
  e.server = text("Server");
  e.description = text("Description");
  if (key.getValue("ProgIDs", v) == st::kSuccess) e.progIds = splitMultiString(v.data);
  // Without a usable ProgIDs list the main ProgID stands in as the only one, so progId() and
  // forgetClass still have it to work with.
  if (e.progIds.empty()) {
    if (auto main = text("ProgID"); !main.empty()) e.progIds.push_back(main);
  }
  return e;
}

}  // namespace vor::bus

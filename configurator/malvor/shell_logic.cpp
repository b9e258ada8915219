/*
 * Decides what the main window shows and carries out the changes to files and settings behind it,
 * without touching a widget. Layout works in two steps: LoadLayout places the controls and records
 * their margins, and ResizedLayout later applies those margins to a new size. Message texts,
 * device icons and font steps are computed from their arguments alone. The database functions
 * list, copy and alter configuration databases; changing the workstation ID spans both the
 * registry and a database and keeps the two in step.
 */
#include "configurator/malvor/shell_logic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/format.h"

namespace vor::malvor {
namespace {

// toupper is undefined for negative values, hence the cast to unsigned char for bytes above 127.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ---- placement ---------------------------------------------------------------

long CorrectedPlacement(PlacementKey key, const std::optional<std::string>& stored, long current,
                        double screenWidthTwips, double screenHeightTwips) {
  // With nothing stored the current value is used, but it goes through the same limits as a stored
  // one.
  long value = current;
  if (stored) {
    try {
      value = values::toLong(values::Variant(*stored));
    } catch (const std::exception&) {
      return 10;  // fails at its test for a negative value; the next step makes it 10
    }
  }
  if (value < 0) return 10;
  const bool vertical = key == PlacementKey::Top || key == PlacementKey::Height;
  const double limit = vertical ? screenHeightTwips : screenWidthTwips;
  // A position or size beyond the screen falls back to 0, except Top, which gives 10. With a
  // screen 15360 twips wide, a Left of 20000 becomes 0 and one of 15360 is kept.
  if (static_cast<double>(value) > limit) return key == PlacementKey::Top ? 10 : 0;
  return value;
}

// ---- device list -------------------------------------------------------------

int IconIndex(std::string_view deviceType) {
  static const std::pair<std::string_view, int> kIcons[] = {
      {"LYR-1", 1},        {"LYR-2", 2},    {"I/O TYPER", 3},     {"LINE PRINTER", 4},
      {"RO TYPER", 5},     {"FILE TRANSFER", 6}, {"SIO TYPER", 7}, {"LYR1EX", 10},
  };
  // The comparison ignores case, so "Lyr-2" gives 2. It needs the whole name: "LYR-2 " with a
  // blank behind it gives 8, as does any type not in the table.
  const std::string key = upper(deviceType);
  for (const auto& [type, icon] : kIcons)
    if (key == type) return icon;
  return 8;
}

std::string OpenedItemText(std::string_view deviceType) {
  return deviceType.empty() ? "NULL DEVICE TYPE CONFIGURED" : std::string(deviceType);
}

std::string RefreshedItemText(const values::Variant& deviceType) {
  const std::string text = FieldText(deviceType);
  return text.empty() ? "NULL DATA CONFIGURED" : text;
}

// Null is turned into an empty text before any conversion, so callers test for emptiness only.
std::string FieldText(const values::Variant& value) { return value.isNull() ? std::string() : values::toText(value); }

// The result counts from 1. IDs that are no number are passed over, and without a match the first
// item is chosen, also for an empty list.
int FindSelectedItemIndex(const std::vector<std::string>& emulatorIds, std::int32_t selected) {
  for (std::size_t i = 0; i < emulatorIds.size(); ++i) {
    try {
      if (values::toLong(values::Variant(emulatorIds[i])) == selected) return static_cast<int>(i) + 1;
    } catch (const std::exception&) {
    }
  }
  return 1;
}

// The size is rounded first, halves to the even number: 8.5 counts as 8 and gives 9, 9.5 counts as
// 10 and gives 11. From 20 up it only rounds.
int IncreasedFontSize(double size) {
  const int whole = static_cast<int>(values::roundHalfEven(size));
  return whole < 20 ? whole + 1 : whole;
}

// The counterpart, which stops at 8: 8.5 rounds to 8 and stays there.
int DecreasedFontSize(double size) {
  const int whole = static_cast<int>(values::roundHalfEven(size));
  return whole > 8 ? whole - 1 : whole;
}

namespace {

// Four buttons follow the list's top at steps of 57, the last two its height. A list with top 31
// and height 545 gives 31, 88, 145, 202, 465 and 522. The list must be placed before this is
// called.
void placeButtons(ShellLayout& l) {
  const int t = l.list.top;
  const int h = l.list.height;
  const int tops[6] = {t, t + 57, t + 114, t + 171, h - 80, h - 23};
  std::copy(std::begin(tops), std::end(tops), l.buttonTop);
}

}  // namespace

ShellLayout LoadLayout(int innerWidth, int innerHeight, int statusBarHeight, LayoutMargins& margins,
                       int buttonWidth) {
  ShellLayout l;
  // Buttons wider than 75 move left by the excess, which keeps their right edge in place. In a
  // window 800 wide, 75 gives a left of 715 and 95 gives 695.
  for (int& left : l.buttonLeft) left = innerWidth - 85 - std::max(0, buttonWidth - 75);
  l.list = {2, 31, l.buttonLeft[5] - 10, innerHeight - statusBarHeight - 35};
  l.lineRight = innerWidth;
  // The margins are distances from the window's inner size. At 800 wide with buttons at 715, the
  // list is 705 wide, so listRight is 95 and each buttonRight is 85.
  margins.listRight = innerWidth - l.list.width;
  margins.listBottom = innerHeight - l.list.height;
  for (int i = 0; i < 6; ++i) margins.buttonRight[i] = innerWidth - l.buttonLeft[i];
  placeButtons(l);
  return l;
}

// Needs the margins LoadLayout filled in. With listRight 95 and buttonRight 85, a width of 900
// gives a list 805 wide and buttons at 815. Below 150 by 84 there is no layout, which spares the
// controls negative sizes, and the caller has nothing to apply.
std::optional<ShellLayout> ResizedLayout(int innerWidth, int innerHeight, const LayoutMargins& margins) {
  if (innerHeight < 84 || innerWidth < 150) return std::nullopt;
  ShellLayout l;
  l.list = {2, 31, innerWidth - margins.listRight, innerHeight - margins.listBottom};
  for (int i = 0; i < 6; ++i) l.buttonLeft[i] = innerWidth - margins.buttonRight[i];
  l.lineRight = innerWidth;
  placeButtons(l);
  return l;
}

// ---- message list ------------------------------------------------------------

std::string ShortDate(std::chrono::system_clock::time_point when) {
  // The time of day is cut off before formatting, so only the date remains.
  return values::formatPicture(values::Variant::date(values::dateOnly(values::oleFromTimePoint(when))), "Short Date");
}

std::string GeneralDate(std::chrono::system_clock::time_point when) {
  return values::formatPicture(values::Variant::date(values::oleFromTimePoint(when)), "General Date");
}

std::string MessageLine(std::string_view date, std::string_view message, std::string_view label) {
  return fmt::format("{}..Message={} -{}{}", date, message, label, kCrLf);
}

std::string AppendedLine(std::string_view date, std::string_view text) {
  return fmt::format("{}--{}{}", date, text, kCrLf);
}

std::string InstalledLine(std::string_view date, std::string_view path) {
  return fmt::format("{} Data Base Installed-{}{}", date, path, kCrLf);
}

// ---- database selection ------------------------------------------------------

BinDatabases ListBinDatabases(const std::string& binFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be read sets the error code, the loop does not run and both lists stay
  // empty.
  for (fs::directory_iterator it(binFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is passed over without
    // ending the walk.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    const std::string name = it->path().filename().string();
    // Only the last three characters count, and they must be lower case.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, "mdb") != 0) continue;
    if (upper(name).find("KESTRACATALOG") != std::string::npos) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = upper(a), ub = upper(b);
    // Names that differ only in case are ordered by their exact bytes, so the list comes out the
    // same whatever order the folder gives.
    return ua != ub ? ua < ub : a < b;
  });
  BinDatabases result;
  const std::string folder = binFolder.empty() || binFolder.back() == '/' ? binFolder : binFolder + "/";
  for (const auto& name : names) {
    try {
      // Opening the table is the test itself; it is closed at once and only the name is kept.
      // Other failures put the name in skipped with the reason, so one bad file does not hide the
      // rest.
      auto table = configdb::OpenTable(folder + name, configdb::kConfigurationTable);
      table.Close();
      result.listed.push_back(name);
    } catch (const db::DbError& e) {
      // A database without the configuration table is another kind of
      // database of the suite, not a fault.
      if (e.number() != db::err::ObjectNotFound) result.skipped.push_back({name, configdb::FaultDescription(e)});
    } catch (const std::exception& e) {
      result.skipped.push_back({name, configdb::FaultDescription(e)});
    }
  }
  return result;
}

// The ID becomes part of a file name, so a slash or a blank is refused. The reason returned is a
// clause for the caller's sentence; an empty text means the ID can be used.
std::string UserIdProblem(std::string_view userId) {
  if (userId.empty()) return "it is empty";
  if (userId.size() > 32) return "it is longer than 32 characters";
  if (userId == "." || userId == "..") return "it names a folder";
  for (const char c : userId) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    // isalnum follows the locale and may accept bytes above 127, so those are ruled out
    // separately.
    if (!ok || static_cast<unsigned char>(c) > 127) return "only letters, digits, '.', '_' and '-' may be used";
  }
  return {};
}

// installPath must end in "/", since nothing is put between it and the folder name.
std::string PerUserDatabasePath(std::string_view installPath, std::string_view userId) {
  return fmt::format("{}{}VorDB_{}.mdb", installPath, install::kBinFolder, userId);
}

void CopyPerUserDatabase(const std::string& source, const std::string& target) {
  struct stat shared {};
  // Read before the copy, so a missing source throws before a target has been made.
  if (::stat(source.c_str(), &shared) != 0) throw std::system_error(errno, std::generic_category(), source);
  db::CopyDatabase(source, target);
  // Only the read and write bits are carried over.
  mode_t mode = shared.st_mode & 0666;
  // The owner is left alone and the group is set to the source's. If that fails, the copy belongs
  // to some other group, which then gets no access: 0664 becomes 0604. The mode depends on this
  // outcome, so it is set afterwards.
  if (::chown(target.c_str(), static_cast<uid_t>(-1), shared.st_gid) != 0) mode &= ~static_cast<mode_t>(0070);
  if (::chmod(target.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category(), target);
}

// ---- administrator check -----------------------------------------------------

AdministratorCheck IsVorAdministrator(const std::function<void(const std::string&)>& namesSearched) {
  AdministratorCheck check;
  check.group = gatewick::AdministratorGroup();
  // Failures of the security library do not leave this function as exceptions; they come back as
  // text in failure, so the caller can tell them from a plain refusal.
  try {
    auto groups = bus::createInProcess<gatewick::GatewickUserGroups>(gatewick::kVersionIndependentProgId);
    if (namesSearched)
      groups->OnNamesSearched(
          [&](std::int32_t, const std::string& name, const std::string&) { namesSearched(name); });
    std::string group = check.group;
    std::int32_t count = 0;
    groups->IsUserInGroup(group, count);
    check.administrator = count > 0;
  } catch (const bus::Error& e) {
    check.failure = "the security library failed: " + e.text() + (e.detail().empty() ? "" : " (" + e.detail() + ")");
  } catch (const std::exception& e) {
    check.failure = std::string("the security library failed: ") + e.what();
  }
  return check;
}

// ---- workstation ID ----------------------------------------------------------

std::string WorkstationIdProblem(std::string_view id) {
  if (id.empty()) return "it is empty";
  if (id.size() > 25) return "it is longer than 25 characters";
  // The cast keeps bytes above 127, as in UTF-8 letters, from counting as negative and so as
  // control characters.
  for (const char c : id)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "it holds a control character";
  return {};
}

std::string WorkstationWindowTitle(std::string_view id, const values::Variant& title, const values::Variant& port,
                                   const values::Variant& address) {
  return configdb::EmulationWindowTitle(id, FieldText(title), FieldText(port), FieldText(address));
}

namespace {

// The registry half of a change, with the value it replaced.
struct RegistryWrite {
  bool ok = false;
  std::string failure;
};

RegistryWrite writeWorkstationId(std::string_view id) {
  bool opened = false;
  const settings::Result r =
      install::WriteRegistryString(install::kWorkStationIdKey, install::kWorkStationIdValue, id, &opened);
  // Success needs both the result code and the opened flag; either one missing is reported as a
  // failure.
  if (r == settings::kSuccess && opened) return {true, {}};
  return {false, fmt::format("The registry value \"ID\" of {} could not be written: {}", install::kWorkStationIdKey,
                             settings::resultText(r))};
}

}  // namespace

// Checks the ID first, then either writes the registry alone or changes both places. With the
// database, the rows are changed inside a transaction, the registry is written next and the commit
// comes last. Each failure returns with ok not set and a message naming the step.
WorkstationIdChange ChangeWorkstationId(std::string_view newId, bool alsoDatabase, const std::string& databasePath) {
  WorkstationIdChange change;
  if (const std::string problem = WorkstationIdProblem(newId); !problem.empty()) {
    change.message = fmt::format("The workstation ID \"{}\" cannot be used: {}. Nothing was changed.", newId, problem);
    return change;
  }
  if (!alsoDatabase) {
    const auto reg = writeWorkstationId(newId);
    change.ok = reg.ok;
    if (!reg.ok) change.message = reg.failure + ". Nothing was changed.";
    return change;
  }

  // The value the registry holds now, to put back should the commit fail.
  settings::Value previous;
  // False when there was no value or it could not be read; a failed commit then deletes the new
  // value instead of restoring one.
  const bool hadPrevious = settings::getValue(settings::HKLM, install::kWorkStationIdKey,
                                              install::kWorkStationIdValue, previous) == settings::kSuccess;
  configdb::OpenedTable table;
  try {
    table = configdb::OpenTable(databasePath, configdb::kConfigurationTable);
  } catch (const std::exception& e) {
    change.message = fmt::format("The database {} could not be opened: {}. Nothing was changed.", databasePath,
                                 configdb::FaultDescription(e));
    return change;
  }
  // Counts the rows as they are reached, so it names the failing row in the message and ends as
  // the number changed. It is 0 if the transaction itself cannot start.
  int row = 0;
  try {
    table.workspace.BeginTrans();
    // An empty table skips the walk; the registry is still written and rowsChanged is 0.
    if (table.recordset.RecordCount() > 0) {
      table.recordset.MoveFirst();
      while (!table.recordset.Eof()) {
        ++row;
        auto& rs = table.recordset;
        rs.Edit();
        rs.Fields("Workstation_ID") = std::string(newId);
        // The title contains the ID, so it is rebuilt from the row's own fields in the same
        // update; otherwise it would still show the old one.
        rs.Fields("ConfiguredWindowTitle") =
            WorkstationWindowTitle(newId, rs.Fields("Device_Title").Value(), rs.Fields("Port_Numbers").Value(),
                                   rs.Fields("Kestra_Nem_IP_Address").Value());
        rs.Update();
        rs.MoveNext();
      }
    }
  } catch (const std::exception& e) {
    // A failure of the rollback is dropped so that the message reports the fault that caused it.
    try {
      table.workspace.Rollback();
    } catch (const std::exception&) {
    }
    table.Close();
    change.message = fmt::format("Row {} of {} in {} could not be changed: {}. Nothing was changed.", row,
                                 configdb::kConfigurationTable, databasePath, configdb::FaultDescription(e));
    return change;
  }
  // Written while the transaction is still open, so a registry failure can be answered by rolling
  // the rows back.
  const auto reg = writeWorkstationId(newId);
  if (!reg.ok) {
    try {
      table.workspace.Rollback();
    } catch (const std::exception&) {
    }
    table.Close();
    change.message = reg.failure + ". Nothing was changed.";
    return change;
  }
  try {
    table.workspace.CommitTrans();
  } catch (const std::exception& e) {
    // The registry already holds the new ID here, so the former value goes back with its own type.
    if (hadPrevious)
      settings::setValue(settings::HKLM, install::kWorkStationIdKey, install::kWorkStationIdValue, previous.type,
                         previous.data);
    else
      settings::deleteValue(settings::HKLM, install::kWorkStationIdKey, install::kWorkStationIdValue);
    table.Close();
    change.message = fmt::format("The changes to {} could not be saved: {}. Nothing was changed.", databasePath,
                                 configdb::FaultDescription(e));
    return change;
  }
  table.Close();
  change.ok = true;
  change.rowsChanged = row;
  return change;
}

}  // namespace vor::malvor

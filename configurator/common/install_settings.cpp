/*
 * Reads and writes the suite's machine-wide settings under HKLM and builds the install, log and
 * database paths from them. Most reads go through ReadRegistryString, which answers a missing key
 * or value with a placeholder text and treats a zero-byte value as a fault. Nothing is cached, so
 * each call sees the registry as it stands. The routines that catch exceptions turn them into the
 * caller's Fault through report and return a fallback value. ConfigDatabasePath ties the parts
 * together: the stored choice picks the shared or the user's database file below the install path.
 */
#include "configurator/common/install_settings.h"

#include "platform/clock/clock.h"

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace vor::install {

using namespace vor::settings;

namespace {

// What an exception inside a routine becomes: a fault of another kind than
// the routine checks for, reported with the routine's message.
void report(Fault* fault, long number, std::string_view description, std::string_view message,
            std::string_view title = kConfigurationMessageTitle) {
  // A caller may pass no Fault; then only the routine's return value tells that something went
  // wrong.
  if (!fault) return;
  fault->number = number;
  fault->description = std::string(description);
  // An empty message falls back to the description, so the box has a text whenever the fault has
  // one.
  fault->message = std::string(message.empty() ? description : message);
  fault->title = std::string(title);
}

// Lets the caller tell a caught C++ exception from error 5, the zero-byte value.
constexpr long kRuntimeFault = 51;  // an internal fault, for an exception of ours

}  // namespace

std::string ReadRegistryString(std::string_view key, std::string_view value, std::string_view keyMissing,
                               std::string_view valueMissing, bool& ok, Fault* fault, Access access) {
  // Both placeholder results below count as success; only the zero-byte case turns this to false.
  ok = true;
  // 1. Open the key; any failure is the missing-key case.
  Key k;
  if (Key::open(HKLM, key, access, k) != kSuccess) return std::string(keyMissing);
  // 2. The value's size, no buffer.
  std::uint32_t size = 0;
  if (k.queryValue(value, nullptr, nullptr, &size) != kSuccess) return std::string(valueMissing);
  // 3. A buffer of that many characters, the value read into it.
  std::string buffer(size, '\0');
  // `got` goes in as the room in the buffer and comes back as the bytes read, so a value that
  // became shorter between the two queries is trimmed to its new length.
  std::uint32_t got = size;
  if (size > 0 && k.queryValue(value, nullptr, buffer.data(), &got) == kSuccess) buffer.resize(got);
  // 4. The buffer less its last character: a negative length for zero bytes.
  if (buffer.empty()) {
    // With zero bytes there is no last character to drop: the size less one would be -1.
    ok = false;
    report(fault, kInvalidProcedureCall, kInvalidProcedureCallText, kInvalidProcedureCallText);
    return {};
  }
  // The stored size includes the terminator: "ABC" is four bytes and comes back as three
  // characters.
  buffer.pop_back();
  return buffer;
}

Result WriteRegistryString(std::string_view key, std::string_view value, std::string_view text, bool* opened) {
  Key k;
  // The returned status alone cannot tell a failed open from a failed write; `opened` can, and
  // SetRegistryWorkStationID relies on it.
  const Result r = Key::open(HKLM, key, KEY_SET_AND_CREATE, k);
  if (opened) *opened = r == kSuccess;
  if (r != kSuccess) return r;
  return k.setString(value, text);
}

std::string ProgramFolder() {
  std::error_code ec;
  // The link names the running executable itself, so the result does not depend on the working
  // directory or on how the program was started.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty folder makes GetInstallPath fall back to the registry's text.
  if (ec) return {};
  const std::string folder = exe.parent_path().string();
  return folder.empty() ? std::string("/") : folder;
}

std::string RegistryInstallPath(Fault* fault) {
  bool ok = true;
  // `ok` is not passed on: a zero-byte value gives the same empty text as a missing key, and only
  // `fault` tells them apart.
  return ReadRegistryString(kInstallPathKey, kInstallPathValue, "", kNoPath, ok, fault);
}

std::string GetInstallPath(bool& fromRegistry, Fault* fault) {
  return GetInstallPath(fromRegistry, ProgramFolder(), fault);
}

std::string GetInstallPath(bool& fromRegistry, std::string_view programFolder, Fault* fault) {
  // Set before anything can fail, so the fault paths also report the registry as the source.
  fromRegistry = true;
  try {
    // 1. The registry text, read first whatever the folder rule decides.
    bool ok = true;
    // Because this read comes first, a zero-byte PATH value ends the call with an empty result
    // even when the program folder alone would have given the answer.
    std::string registryText = ReadRegistryString(kInstallPathKey, kInstallPathValue, "", kNoPath, ok, fault);
    if (!ok) {
      if (fault) fault->message = fault->description;  // the fault's own description
      return {};
    }
    // 2. Walk the separators from the left.
    const std::size_t len = programFolder.size();
    std::size_t start = 0;  // the walk's position 1, counted from 0 here
    std::size_t last = std::string_view::npos;
    bool noMoreSeparators = false;
    // For "/x/Suite/Bin" the separators are at 0, 2 and 8; the search from 9 finds none, so `last`
    // stays 8 and the first nine characters, "/x/Suite/", are the result. For "/" the separator at
    // 0 moves `start` to 1, the length, and the loop ends with noMoreSeparators still false.
    while (start < len) {
      const std::size_t found = programFolder.find('/', start);
      if (found == std::string_view::npos) {
        noMoreSeparators = true;
        break;
      }
      last = found;
      start = found + 1;
    }
    // 3. Stopped for want of a separator: the folder up to and including its last one.
    if (noMoreSeparators) {
      fromRegistry = false;
      // A folder text without a separator leaves `last` at npos and gives an empty path.
      return std::string(programFolder.substr(0, last == std::string_view::npos ? 0 : last + 1));
    }
    // 4. Ran past the end (an empty folder or the root): the registry's text.
    return registryText;
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), e.what());
    return {};
  }
}

std::string GetWorkStationID(Fault* fault) {
  try {
    bool ok = true;
    std::string id = ReadRegistryString(kWorkStationIdKey, kWorkStationIdValue, "", kNoWorkStationName, ok, fault);
    // Only the box's text is replaced; the number and description of error 5 stay.
    if (!ok && fault) fault->message = "Failed to Get Registry WorkstationID";
    return id;
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), "Failed to Get Registry WorkstationID");
    return {};
  }
}

Result SetRegistryWorkStationID(std::string_view newId, Fault* fault) {
  try {
    bool opened = false;
    const Result r = WriteRegistryString(kWorkStationIdKey, kWorkStationIdValue, newId, &opened);
    // A failed open is reported as success, so a status other than kSuccess comes from the write
    // itself.
    return opened ? r : kSuccess;
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), "Failed to Set New Registry WorkstationID");
    return kSuccess;
  }
}

bool UseDefaultDatabase(Fault* fault) {
  try {
    Key k;
    // The value is read here rather than through ReadRegistryString because the length test below
    // counts the terminator, which that routine drops.
    if (Key::open(HKLM, kDefaultDbKey, KEY_READ, k) != kSuccess) return false;
    std::uint32_t size = 0;
    if (k.queryValue(kDefaultDbValue, nullptr, nullptr, &size) != kSuccess) return false;
    // The buffer keeps the terminator: "TRUE" as written is five characters.
    std::string buffer(size, '\0');
    std::uint32_t got = size;
    if (size > 0 && k.queryValue(kDefaultDbValue, nullptr, buffer.data(), &got) == kSuccess) buffer.resize(got);
    // Four bytes of "TRUE" without a terminator are refused here, as is an empty value.
    if (buffer.size() <= 4) return false;
    if (buffer.compare(0, 5, "FALSE") == 0) return false;
    // Case matters and only the beginning is compared, so "True" is false.
    return buffer.compare(0, 4, "TRUE") == 0;
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), e.what());
    return false;
  }
}

Result SetUseDefaultDatabase(long choice, Fault* fault) {
  try {
    Key k;
    // kSuccess is 0, so any other status from the open leaves here and nothing is written.
    if (Result r = Key::open(HKLM, kDefaultDbKey, KEY_SET_AND_CREATE, k)) return r;
    if (choice == 0) return k.setString(kDefaultDbValue, "FALSE");
    if (choice == 1) return k.setString(kDefaultDbValue, "TRUE");
    return kSuccess;
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), "The database choice was not written to the registry");
    // Unlike SetRegistryWorkStationID, an exception gives a failure status, so a caller without a
    // Fault sees it too.
    return kIoFailed;
  }
}

std::string GetDailyMessageLogPath(std::string_view installPath, Fault* fault) {
  try {
    // Taking the time from the suite's clock lets a replaced clock decide the day in the file
    // name.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock::Clock::current().wallNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124, 2 and 5 give 20240305. No separator is
    // added, so installPath must already end in "/".
    return fmt::format("{}{}VorKestraMessageLog{:04}{:02}{:02}.txt", installPath, kMessageLogFolder,
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  } catch (const std::exception& e) {
    report(fault, kRuntimeFault, e.what(), e.what(), "");
    return {};
  }
}

std::string SharedDatabasePath(std::string_view installPath) {
  return fmt::format("{}{}{}", installPath, kBinFolder, kSharedDatabaseFile);
}

std::string UserDatabasePath(std::string_view installPath, std::string_view userId) {
  return fmt::format("{}{}VorDB_{}.mdb", installPath, kBinFolder, userId);
}

std::string LoggedOnUserName() {
  const uid_t uid = ::getuid();
  long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; the fixed size is used then.
  std::string buf(bufSize > 0 ? static_cast<std::size_t>(bufSize) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user ID has no entry, so both are tested.
  // The name points into `buf` and is copied into the result before `buf` goes away.
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);  // an account without a name: its number
}

std::string ConfigDatabasePath(std::string_view installPath, Fault* fault) {
  // A missing key, a missing value or a fault reads as false and so leads to the user's own
  // database.
  return UseDefaultDatabase(fault) ? SharedDatabasePath(installPath)
                                   : UserDatabasePath(installPath, LoggedOnUserName());
}

std::string GetRegistryReleaseText(std::string_view program, std::string_view valueName,
                                   const ReleaseTextRule& rule) {
  try {
    const std::string key = fmt::format("{}\\{}", kReleaseNumbersKey, program);
    bool ok = true;
    // No Fault is passed: a zero-byte value shows only through `ok`, and the rule's fault text
    // stands in for it.
    std::string text = ReadRegistryString(key, valueName, rule.keyMissing, rule.valueMissing, ok, nullptr,
                                          rule.access);
    return ok ? text : std::string(rule.fault);
  } catch (const std::exception&) {
    return std::string(rule.fault);
  }
}

std::string GetMalvorRegistryVersion(Access access) {
  ReleaseTextRule rule;
  // Only the access is changed; the placeholder texts stay those of the default rule.
  rule.access = access;
  return GetRegistryReleaseText("Malvor", "Malvor", rule);
}

}  // namespace vor::install

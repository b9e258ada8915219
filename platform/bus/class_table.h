// The class table: which program serves a class, found by ProgID or class ID.
// It lives in the machine hive's HKCR root, written by each server's
// "RegServer" and removed by its "UnregServer", so that "class not
// registered" and the uninstaller's unregistration keep their meaning:
//
//   HKCR\<ProgID>              CLSID  = {class ID}     (one key per ProgID)
//   HKCR\CLSID\{class ID}      ProgID = main ProgID
//                              ProgIDs = every ProgID (REG_MULTI_SZ)
//                              Kind   = MultipleUse | SingleUse |
//                                       WindowProgram | InProcess
//                              Server = program path, or library name for
//                                       an in-process class
//                              Description
// Names compare without regard to case, as the hive's keys do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::bus {

enum class ClassKind {
  MultipleUse,    // one server process serves every client
  SingleUse,      // one new server process per created object
  WindowProgram,  // served by a program with windows; started when not running
  InProcess,      // a C++ class linked into its callers
};

struct ClassEntry {
  std::string clsid;                 // "{134D1D19-A687-4512-98B8-35240EE9AEEB}"
  std::vector<std::string> progIds;  // the first is the main ProgID
  ClassKind kind = ClassKind::MultipleUse;
  std::string server;                // program path or library name
  std::string description;

  const std::string& progId() const;
};

std::string_view kindName(ClassKind kind);
std::optional<ClassKind> kindFromName(std::string_view name);
// A class ID is written in braces; anything else is taken for a ProgID.
bool isClassId(std::string_view id);

class ClassTable {
 public:
  // Writes the entry and its ProgID keys in one go, replacing an earlier
  // registration of the same class ID. Throws Error on a hive failure.
  static void add(const ClassEntry& entry);
  // Removes the class and those of its ProgIDs that still name it. True
  // when it was registered.
  static bool remove(std::string_view progIdOrClsid);
  // Removes the class only when its entry names `registeredFrom` as its
  // server (exactly: the program path or library file or name that
  // registered it), so that unregistering one copy of a component never
  // takes away a class that another copy registered. True when removed.
  static bool remove(std::string_view progIdOrClsid, std::string_view registeredFrom);
  // The entry for a ProgID or class ID, or nullopt when none is registered.
  static std::optional<ClassEntry> find(std::string_view progIdOrClsid);
};

}  // namespace vor::bus

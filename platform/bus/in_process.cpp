/*
 * Creates objects of classes linked into this program. addInProcessClass records a factory under
 * the class ID, and createInProcess needs both that record and a class table entry of kind
 * InProcess before it runs the factory.
 */
#include "platform/bus/in_process.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/bus/class_table.h"
#include "platform/bus/error.h"

namespace vor::bus {
namespace {

struct InProcessClass {
  std::type_index type;
  std::function<std::shared_ptr<void>()> make;
};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The mutex and the map are built on first use, so a class can be added even from a static
// initialiser in another source file.
std::mutex& linkedMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, InProcessClass>& linkedClasses() {
  static std::map<std::string, InProcessClass> classes;
  return classes;
}

}  // namespace

void addInProcessClass(const std::string& clsid, std::type_index type, std::function<std::shared_ptr<void>()> make) {
  std::lock_guard lk(linkedMutex());
  // Adding the same class ID again, in any case, replaces the earlier factory.
  linkedClasses().insert_or_assign(lowered(clsid), InProcessClass{type, std::move(make)});
}

std::shared_ptr<void> detail::createInProcess(std::string_view progIdOrClsid, std::type_index type) {
  const std::string id(progIdOrClsid);
  auto entry = ClassTable::find(id);
  if (!entry) throw Error::classNotRegistered(id);
  if (entry->kind != ClassKind::InProcess)
    throw Error::cannotCreate(id, "it is served out of process; create it with Object::create");
  // The factory is copied out and run after the lock is released: the mutex isn't recursive, and a
  // constructor that creates another in-process object would otherwise deadlock.
  std::function<std::shared_ptr<void>()> make;
  {
    std::lock_guard lk(linkedMutex());
    auto it = linkedClasses().find(lowered(entry->clsid));
    if (it == linkedClasses().end())
      throw Error::cannotCreate(id, "its library '" + entry->server + "' is not part of this program");
    if (it->second.type != type) throw Error::typeMismatch(id + " is not of the type asked for");
    make = it->second.make;
  }
  return make();
}

}  // namespace vor::bus

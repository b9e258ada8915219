// In-process classes: C++ classes linked into the programs that use them,
// created through the class table all the same, so that a class that is not
// registered (or was unregistered by the uninstaller) cannot be created,
// with the runtime's error for a class that cannot be created (429).
//
//   vor::bus::addInProcessClass<Ostrankit>("{...}");     // by its library
//   auto api = vor::bus::createInProcess<Ostrankit>("Ostrankit.VorAPICustom");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace vor::bus {

// Makes the class with this class ID creatable in this process as `T`
// (its interface), built as `Impl`.
void addInProcessClass(const std::string& clsid, std::type_index type, std::function<std::shared_ptr<void>()> make);
template <class T, class Impl = T>
void addInProcessClass(const std::string& clsid) {
  addInProcessClass(clsid, typeid(T), [] { return std::shared_ptr<void>(std::static_pointer_cast<T>(std::make_shared<Impl>())); });
}

namespace detail {
std::shared_ptr<void> createInProcess(std::string_view progIdOrClsid, std::type_index type);
}

// A new object of an in-process class. Throws Error: not registered (429),
// registered but served out of process or not linked into this program
// (429), or linked as another type than T (13).
template <class T>
std::shared_ptr<T> createInProcess(std::string_view progIdOrClsid) {
  return std::static_pointer_cast<T>(detail::createInProcess(progIdOrClsid, typeid(T)));
}

}  // namespace vor::bus

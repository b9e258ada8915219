// A screen control's entry in the class table and the factory that makes
// it in this process, for a control class with kClsid and kProgId.
#pragma once

#include <QPointer>

#include <memory>
#include <typeinfo>

#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"

namespace vor::controls {

// The class table entry of `Control`, served in process by `library`.
template <class Control>
void registerControl(const char* library, const char* className) {
  bus::ClassTable::add({Control::kClsid, {Control::kProgId}, bus::ClassKind::InProcess, library, className});
}

template <class Control>
bool unregisterControl() {
  return bus::ClassTable::remove(Control::kClsid);
}

// Offers `Control` to this process's callers. A control already deleted
// with its parent window is not deleted again.
template <class Control>
void offerControl() {
  bus::addInProcessClass(Control::kClsid, typeid(Control), [] {
    auto* control = new Control;
    return std::shared_ptr<void>(control, [guard = QPointer<Control>(control)](void*) { delete guard.data(); });
  });
}

}  // namespace vor::controls

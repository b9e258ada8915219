/*
 * Keeps the keyboard relay state, logs its changes, and enters the class in the class table under
 * its class ID.
 */
#include "outside/orq_relay/orq_relay.h"

#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"

namespace vor::orqrelay {

void OrqRelayControl::Orqrelays(bool on, bool& zepKeyboard) {
  ++calls_;
  // A repeated state is counted but not logged; both flags start false, so a first call with both
  // false logs nothing.
  if (on == on_ && zepKeyboard == zep_) return;
  on_ = on;
  zep_ = zepKeyboard;
  if (log_) log_(std::string("Keyboard relays ") + (on ? "on" : "off") + (zepKeyboard ? " (Zep keyboard)" : ""));
}

void registerServer() {
  bus::ClassTable::add({OrqRelayControl::kClsid, {OrqRelayControl::kProgId}, bus::ClassKind::InProcess, "OrqRelay",
                        "OrqRelayControl"});
}

bool unregisterServer() { return bus::ClassTable::remove(OrqRelayControl::kClsid); }

void offerClass() { bus::addInProcessClass<OrqRelayControl>(OrqRelayControl::kClsid); }

}  // namespace vor::orqrelay

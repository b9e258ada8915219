#include "display_station/controls/zandorview/registration.h"

#include <QPointer>

#include "display_station/controls/zandorview/ly2_display.h"
#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"

namespace vor::zandorview {

void registerServer() {
  bus::ClassTable::add({Ly2Display::kClsid, {Ly2Display::kProgId}, bus::ClassKind::InProcess, "Zandorview",
                        "Ly2Display"});
}

bool unregisterServer() { return bus::ClassTable::remove(Ly2Display::kClsid); }

void offerClass() {
  bus::addInProcessClass(Ly2Display::kClsid, typeid(Ly2Display), [] {
    auto* control = new Ly2Display;
    return std::shared_ptr<void>(control, [guard = QPointer<Ly2Display>(control)](void*) { delete guard.data(); });
  });
}

}  // namespace vor::zandorview

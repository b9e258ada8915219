#include "display_station/controls/yarrickview/registration.h"

#include <QPointer>

#include "display_station/controls/yarrickview/lyr1_display.h"
#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"

namespace vor::yarrickview {

void registerServer() {
  bus::ClassTable::add({Lyr1_Display::kClsid, {Lyr1_Display::kProgId}, bus::ClassKind::InProcess, "Yarrickview",
                        "Lyr1_Display"});
}

bool unregisterServer() { return bus::ClassTable::remove(Lyr1_Display::kClsid); }

void offerClass() {
  bus::addInProcessClass(Lyr1_Display::kClsid, typeid(Lyr1_Display), [] {
    auto* control = new Lyr1_Display;
    return std::shared_ptr<void>(control, [guard = QPointer<Lyr1_Display>(control)](void*) { delete guard.data(); });
  });
}

}  // namespace vor::yarrickview

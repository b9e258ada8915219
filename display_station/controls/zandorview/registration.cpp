#include "display_station/controls/zandorview/registration.h"

#include "display_station/controls/common/control_class.h"
#include "display_station/controls/zandorview/ly2_display.h"

namespace vor::zandorview {

void registerServer() { controls::registerControl<Ly2Display>("Zandorview", "Ly2Display"); }

bool unregisterServer() { return controls::unregisterControl<Ly2Display>(); }

void offerClass() { controls::offerControl<Ly2Display>(); }

}  // namespace vor::zandorview

/*
 * Hands the control class to the shared control templates, which register it, unregister it or
 * make it creatable by name.
 */
#include "display_station/controls/yarrickview/registration.h"

#include "display_station/controls/common/control_class.h"
#include "display_station/controls/yarrickview/lyr1_display.h"

namespace vor::yarrickview {

void registerServer() { controls::registerControl<Lyr1_Display>("Yarrickview", "Lyr1_Display"); }

bool unregisterServer() { return controls::unregisterControl<Lyr1_Display>(); }

void offerClass() { controls::offerControl<Lyr1_Display>(); }

}  // namespace vor::yarrickview

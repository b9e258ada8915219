// Ly2Display in the class table: its self-registration (class ID, ProgID,
// in-process) and unregistration, and making it creatable by name in a
// program that links this library.
#pragma once

namespace vor::zandorview {

// "RegServer": writes the class ID {13055087-1A9C-4D66-98CF-D15F1FDED915}
// with the ProgID "Zandorview.Ly2Display".
void registerServer();
// "UnregServer": true when the class was registered.
bool unregisterServer();
// Lets bus::createInProcess<Ly2Display>("Zandorview.Ly2Display") make
// controls here. A control that a window has taken as its child goes with
// that window; the last reference then holds nothing to delete.
void offerClass();

}  // namespace vor::zandorview

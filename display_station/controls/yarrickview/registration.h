// Lyr1_Display in the class table: its self-registration (class ID, ProgID,
// in-process) and unregistration, and making it creatable by name in a
// program that links this library.
#pragma once

namespace vor::yarrickview {

// "RegServer": writes the class ID {9F366FC2-E7E4-4331-9022-1F6A563FCCBC}
// with the ProgID "Yarrickview.Lyr1_Display".
void registerServer();
// "UnregServer": true when the class was registered.
bool unregisterServer();
// Lets bus::createInProcess<Lyr1_Display>("Yarrickview.Lyr1_Display") make
// controls here. A control that a window has taken as its child goes with
// that window.
void offerClass();

}  // namespace vor::yarrickview

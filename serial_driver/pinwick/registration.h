// VekComm in the class table: its self-registration (class ID, ProgIDs,
// in-process) and unregistration, and making it creatable by either name in
// a program that links this library.
#pragma once

namespace vor::pinwick {

// "RegServer": writes the class ID {FBABFDEF-580A-11D4-B878-0050DA0513E0}
// with the ProgIDs "Pinwick.VekComm.1" and "Pinwick.VekComm".
void registerServer();
// "UnregServer": true when the class was registered.
bool unregisterServer();
// Lets bus::createInProcess<VekComm>("Pinwick.VekComm") make objects here.
void linkVekComm();

}  // namespace vor::pinwick

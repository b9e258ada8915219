/*
 * Adds VekComm's entry to the bus class table, removes it by the same class ID, and separately
 * links the class for in-process creation, which does not itself write a table entry here.
 */
#include "serial_driver/pinwick/registration.h"

#include "platform/bus/class_table.h"
#include "platform/bus/in_process.h"
#include "serial_driver/pinwick/vek_comm.h"

namespace vor::pinwick {

void registerServer() {
  bus::ClassEntry entry;
  entry.clsid = VekComm::kClsid;
  entry.progIds = {VekComm::kProgId, VekComm::kVersionIndependentProgId};
  entry.kind = bus::ClassKind::InProcess;
  entry.server = "Pinwick";
  entry.description = "VekComm Class";
  bus::ClassTable::add(entry);
}

bool unregisterServer() { return bus::ClassTable::remove(VekComm::kClsid); }

void linkVekComm() { bus::addInProcessClass<VekComm>(VekComm::kClsid); }

}  // namespace vor::pinwick

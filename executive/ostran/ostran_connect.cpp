/*
 * Hands calls from the bus to the Executive the object was built with. methods() ties names and
 * numbers to members, which read their arguments by position, forward them and return the
 * executive's answer or an empty value. All members but setAutoModecleared go through running().
 */
#include "executive/ostran/ostran_connect.h"

#include "executive/ostran/executive.h"

namespace vor::ostran {

namespace {

// A null executive, as when the class is built for registration alone, becomes an error for the
// caller instead of a null dereference.
Executive& running(Executive* exec) {
  if (!exec) throw bus::Error::objectNotSet("the executive is not running");
  return *exec;
}

}  // namespace

std::span<const bus::Method<C_OstranConnect>> C_OstranConnect::methods() {
  // Static because the returned span only points at the table, which must outlive the call.
  static const bus::Method<C_OstranConnect> table[] = {
      {"GetProductBuildVersion", 0x60030000, &C_OstranConnect::getProductBuildVersion, 0, 0},
      {"RefreshExeutiveDataBase", 0x60030001, &C_OstranConnect::refreshExeutiveDataBase, 0, 0},
      {"GetDetailForThisEmulator", 0x60030002, &C_OstranConnect::getDetailForThisEmulator, 1, 1},
      {"SetAutoModecleared", 0x60030003, &C_OstranConnect::setAutoModecleared, 0, 0},
      {"IsUserEngineer", 0x60030004, &C_OstranConnect::isUserEngineer, 0, 0},
      {"LogMessageToExecutive", 0x60030005, &C_OstranConnect::logMessageToExecutive, 2, 2},
  };
  return table;
}

bus::Value C_OstranConnect::getProductBuildVersion(bus::CallArgs&) {
  return running(exec_).GetProductBuildVersion();
}

bus::Value C_OstranConnect::refreshExeutiveDataBase(bus::CallArgs&) {
  running(exec_).RefreshExeutiveDataBase();
  return {};
}

bus::Value C_OstranConnect::getDetailForThisEmulator(bus::CallArgs& a) {
  running(exec_).GetDetailForThisEmulator(a.lng(0));
  return {};
}

// With no executive this does nothing and returns an empty value, where the other members throw.
bus::Value C_OstranConnect::setAutoModecleared(bus::CallArgs&) {
  // Its own failures are ignored.
  if (exec_) exec_->SetAutoModecleared(client());
  return {};
}

bus::Value C_OstranConnect::isUserEngineer(bus::CallArgs&) { return running(exec_).IsUserEngineer(); }

bus::Value C_OstranConnect::logMessageToExecutive(bus::CallArgs& a) {
  running(exec_).LogMessageToExecutive(a.str(0), a.lng(1));
  return {};
}

bus::ServedClass OstranConnectClass(Executive* executive) {
  // The factory copies the raw pointer into each object without owning it, so the executive must
  // outlive them.
  return bus::ServedClass{
      {kOstranConnectClassId, {kOstranConnectProgId}, {}, {}, "C_OstranConnect"},
      [executive] { return std::make_unique<C_OstranConnect>(executive); }};
}

}  // namespace vor::ostran

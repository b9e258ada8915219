// C_OstranConnect ("Ostran.C_OstranConnect"), the executive's public class:
// how the suite's other programs report to the running executive and ask
// it for things. Every object lives in the executive process and works on
// its state; the members run on its user-interface thread.
//
//   0x60030000 GetProductBuildVersion()                 -> text
//   0x60030001 RefreshExeutiveDataBase()                 re-reads the database
//   0x60030002 GetDetailForThisEmulator(id)              shows that emulation's detail
//   0x60030003 SetAutoModecleared()                      the file transfer server is done
//   0x60030004 IsUserEngineer()                          -> Boolean
//   0x60030005 LogMessageToExecutive(Message, Number)    queues a log line
#pragma once

#include <span>

#include "platform/bus/server.h"

namespace vor::ostran {

class Executive;

inline constexpr const char* kOstranConnectClassId = "{EBBAAA7F-016B-44A0-9E65-88AFA191DC33}";
inline constexpr const char* kOstranConnectProgId = "Ostran.C_OstranConnect";

class C_OstranConnect : public bus::Dispatch<C_OstranConnect> {
 public:
  explicit C_OstranConnect(Executive* executive) : exec_(executive) {}

  static std::span<const bus::Method<C_OstranConnect>> methods();

 private:
  bus::Value getProductBuildVersion(bus::CallArgs& a);
  bus::Value refreshExeutiveDataBase(bus::CallArgs& a);
  bus::Value getDetailForThisEmulator(bus::CallArgs& a);
  bus::Value setAutoModecleared(bus::CallArgs& a);
  bus::Value isUserEngineer(bus::CallArgs& a);
  bus::Value logMessageToExecutive(bus::CallArgs& a);

  Executive* exec_;
};

// The class as the executive serves it (a window program's class); objects
// work on `executive`, which may be null for registration alone.
bus::ServedClass OstranConnectClass(Executive* executive);

}  // namespace vor::ostran

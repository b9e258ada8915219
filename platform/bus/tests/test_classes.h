// The class the test servers serve, and the test process too: members that
// show every path of the bus (results, by-reference outputs, Missing,
// events, calls back into the caller, a handler that blocks, one that kills
// its process, the server's own errors).
#pragma once

#include <span>
#include <string>

#include "platform/bus/server.h"

namespace vor::bus::testing {

inline constexpr char kMultiProgId[] = "BusTest.Multi";
inline constexpr char kMultiClsid[] = "{6F1C2A10-0000-4000-8000-000000000001}";
inline constexpr char kSingleProgId[] = "BusTest.Single";
inline constexpr char kSingleClsid[] = "{6F1C2A10-0000-4000-8000-000000000002}";
inline constexpr char kWindowProgId[] = "BusTest.Window";
inline constexpr char kWindowClsid[] = "{6F1C2A10-0000-4000-8000-000000000003}";
inline constexpr char kPeerProgId[] = "BusTest.Peer";
inline constexpr char kPeerClsid[] = "{6F1C2A10-0000-4000-8000-000000000004}";

class Thing : public Dispatch<Thing> {
 public:
  static std::span<const Method<Thing>> methods();

  Value echo(CallArgs& a);             // 1: the first argument back
  Value pid(CallArgs& a);              // 2: the server's process ID
  Value swap(CallArgs& a);             // 3: swaps two by-reference arguments
  Value fill(CallArgs& a);             // 4: writes "out1".. into every argument passed; returns how many
  Value fire(CallArgs& a);             // 5: Fire(name, args...) raises that event
  Value callBack(CallArgs& a);         // 6: CallBack(progid, member, arg): creates and calls, returns its result
  Value waitForFile(CallArgs& a);      // 7: raises "waiting", then blocks until the file exists
  Value die(CallArgs& a);              // 8: the process dies in the middle of the call
  Value fail(CallArgs& a);             // 9: Fail(number, text) raises the server's own error
  Value objectCount(CallArgs& a);      // 10
  Value quit(CallArgs& a);             // 11: the program ends after answering
  Value concat(CallArgs& a);           // 12: joins a string array with "|"
  Value reverse(CallArgs& a);          // 13: a byte array backwards
  Value describeArgs(CallArgs& a);     // 14: a string array describing each argument
  Value bounce(CallArgs& a);           // 15: Bounce(progid, n): calls Bounce on a new object of progid with n-1
};

// The classes as a server serves them.
ServedClass thingClass(const char* progId, const char* clsid);

}  // namespace vor::bus::testing

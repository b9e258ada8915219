/*
 * Supplies the served object that bus tests drive by member name: a static table maps each name to
 * a handler, which reads its arguments from CallArgs and returns a Value. Some handlers write
 * results back into the arguments, fire events, or call out to another object before answering;
 * others block, throw or end the process.
 */
#include "platform/bus/tests/test_classes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "platform/bus/object.h"

namespace vor::bus::testing {

std::span<const Method<Thing>> Thing::methods() {
  // Static because the returned span only points at the table, which must outlive this call.
  static const Method<Thing> table[] = {
      {"Echo", 1, &Thing::echo, 1, 1},
      {"Pid", 2, &Thing::pid, 0, 0},
      {"Swap", 3, &Thing::swap, 2, 2},
      {"Fill", 4, &Thing::fill, 0, 3},
      {"Fire", 5, &Thing::fire, 1},
      {"CallBack", 6, &Thing::callBack, 3, 3},
      {"WaitForFile", 7, &Thing::waitForFile, 1, 1},
      {"Die", 8, &Thing::die, 0, 0},
      {"Fail", 9, &Thing::fail, 2, 2},
      {"ObjectCount", 10, &Thing::objectCount, 0, 0},
      {"Quit", 11, &Thing::quit, 0, 0},
      {"Concat", 12, &Thing::concat, 1, 1},
      {"Reverse", 13, &Thing::reverse, 1, 1},
      {"Describe", 14, &Thing::describeArgs},
      {"Bounce", 15, &Thing::bounce, 2, 2},
  };
  return table;
}

Value Thing::echo(CallArgs& a) { return a[0]; }

Value Thing::pid(CallArgs&) { return static_cast<std::int32_t>(::getpid()); }

Value Thing::swap(CallArgs& a) {
  // Kept aside because the next line overwrites argument 0.
  Value first = a[0];
  a.set(0, a[1]);
  a.set(1, first);
  return {};
}

Value Thing::fill(CallArgs& a) {
  std::int32_t written = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Counted before set touches the argument, so the result reflects what the caller passed.
    if (a.has(i)) ++written;
    a.set(i, "out" + std::to_string(i + 1));
  }
  return written;
}

Value Thing::fire(CallArgs& a) {
  std::vector<Value> rest;
  for (std::size_t i = 1; i < a.size(); ++i) rest.push_back(a[i]);
  fireEvent(a.str(0), rest);
  return {};
}

Value Thing::callBack(CallArgs& a) {
  Object peer = Object::create(a.str(0));
  return peer.call(a.str(1), {a[2]});
}

Value Thing::waitForFile(CallArgs& a) {
  const QString path = QString::fromStdString(a.str(0));
  // Fired before blocking, so a listener can tell that the wait is about to begin.
  fireEvent("waiting");
  // Blocks the server's only thread, as a long handler does.
  for (int i = 0; i < 6000 && !QFileInfo::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Also returned when the file never appears and the loop gives up after 6000 sleeps of 10 ms,
  // about a minute.
  return true;
}

Value Thing::die(CallArgs&) {
  ::raise(SIGKILL);
  return {};
}

Value Thing::fail(CallArgs& a) { throw Error::server(a.lng(0), a.str(1)); }

Value Thing::objectCount(CallArgs&) { return static_cast<std::int32_t>(server() ? server()->objectCount() : -1); }

Value Thing::quit(CallArgs&) {
  // Runs from the event loop, after this handler has returned.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  return {};
}

Value Thing::concat(CallArgs& a) {
  std::string out;
  // {"a", "b"} gives "a|b", but {"", "b"} gives "b", since the separator depends on the text so
  // far.
  for (const auto& s : a.strings(0)) out += (out.empty() ? "" : "|") + s;
  return out;
}

Value Thing::reverse(CallArgs& a) {
  auto b = a.bytes(0);
  std::reverse(b.begin(), b.end());
  return b;
}

Value Thing::describeArgs(CallArgs& a) {
  Strings out;
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(describe(a[i]));
  return out;
}

// Recurses through alternating classes, deepest pid first: n = 1 yields the peer's pid, " < pid ",
// then this one's.
Value Thing::bounce(CallArgs& a) {
  const std::int32_t n = a.lng(1);
  if (n <= 0) return std::string("pid ") + std::to_string(::getpid());
  Object other = Object::create(a.str(0));
  return other.call("Bounce", {Value(std::string(kMultiProgId) == a.str(0) ? kPeerProgId : kMultiProgId), n - 1})
             .toString() +
         " < pid " + std::to_string(::getpid());
}

ServedClass thingClass(const char* progId, const char* clsid) {
  ServedClass c;
  c.entry.clsid = clsid;
  c.entry.progIds = {progId};
  c.entry.description = std::string(progId) + " test class";
  c.create = [] { return std::make_unique<Thing>(); };
  return c;
}

}  // namespace vor::bus::testing

// The client side: creating objects by ProgID or class ID and calling them
// late-bound. An Object is a shared reference to a server's object:
// copies share one reference to the server's object, which is released when
// the last copy lets go (or at once by release()), and
// by the server itself when this process leaves the bus.
//
//   auto log = vor::bus::Object::create("VorHndlr.Msg");
//   std::vector<vor::bus::Value> args{"text", 100, 0, 0};
//   log.callRef("VorMsgLog", args);          // args[3] holds the status now
//
// Failures are vor::bus::Error: 429 when the class cannot be created, 462
// when its server has gone, 91 on a reference that holds nothing, a busy
// error when the server lives but does not answer in time, and the server's
// own errors as it raised them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/bus/value.h"

namespace vor::bus {

struct DispId {
  std::int32_t value;
};

struct CreateOptions {
  // How long a server that had to be started may take to serve its class,
  // and how long any server may take to answer the creation through the
  // class table (a shorter call bound below holds too).
  Duration startTimeout = std::chrono::seconds(30);
  // For the creation call itself.
  CallOptions call;
  Bus* bus = nullptr;  // the session bus when null; must outlive the object
};

class Object {
 public:
  Object() = default;  // holds nothing

  // A new object of the class registered under this ProgID or class ID: the
  // server is started with "-Embedding" when its kind calls for it (a
  // multiple-use server or window program not running; every time for a
  // single-use class) and waited for a bounded time.
  static Object create(std::string_view progIdOrClsid, const CreateOptions& options = {});
  // A new object from the server that owns `busName` now, without the class
  // table and without starting anything. An owner that serves no classes
  // (any more: a server past the end of its objects) fails as a server that
  // has gone (462).
  static Object createOn(const QString& busName, std::string_view progIdOrClsid, const CreateOptions& options = {});
  // A new object of a shared class (a multiple-use server's or a window
  // program's) from the server that runs now, never starting one: nothing
  // (isNothing()) when no process owns the server's bus name, or when this
  // process is off the bus. An owner on its way out fails as createOn's does.
  static Object createIfRunning(std::string_view progIdOrClsid, const CreateOptions& options = {});

  bool isNothing() const { return !ref_; }
  explicit operator bool() const { return static_cast<bool>(ref_); }

  // A call by member name (any case) or dispatch ID; returns the member's
  // result (Empty for none).
  Value call(std::string_view member, std::vector<Value> args = {}, const CallOptions& options = {}) const;
  Value call(DispId id, std::vector<Value> args = {}, const CallOptions& options = {}) const;
  // The same; `args` receive their final values (by-reference outputs),
  // except those passed as Missing, which stay Missing.
  Value callRef(std::string_view member, std::vector<Value>& args, const CallOptions& options = {}) const;
  Value callRef(DispId id, std::vector<Value>& args, const CallOptions& options = {}) const;

  // Hears the object's events on the apartment thread, like incoming calls,
  // until the object is released. Subscribe before the call that causes them.
  void onEvent(EventHandler handler) const;

  // This reference lets go; the object goes when no copy holds it.
  void release();

  // Where the object lives: the server's unique bus name and the path.
  QString serverName() const;
  QString path() const;

 private:
  struct Ref;
  Value invoke(const QString& memberKind, const QVariant& member, std::vector<Value>& args,
               const CallOptions& options) const;
  std::shared_ptr<Ref> ref_;
};

namespace detail {
// For tests: runs in Object::create once the owner of a shared server's name
// is known, just before the creation is sent to it, so that a test can take
// that server to a point of its ending in between. Empty by default.
std::function<void(const QString& owner)>& beforeCreationReachesOwner();
// For tests: runs in Object::create each time a creation, its start bound
// already counting, finds the bus name it waits for not yet as it needs it
// (a started server not serving yet, an ending one still holding its name),
// just before it pauses to ask again; so that a test holding the process
// clock can move it past the bound knowing the bound is set. Empty by
// default.
std::function<void(const QString& name)>& whileCreationWaitsForName();
}  // namespace detail

}  // namespace vor::bus

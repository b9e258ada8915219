// Serving classes on the bus. A class is a C++ class derived from
// Dispatch<T> with a member table (name, dispatch ID, handler, argument
// count); a Server hands out its objects to clients, counts them, releases
// those of a client that has gone, and applies the program's idle rule.
//
//   class VorMsg : public vor::bus::Dispatch<VorMsg> {
//    public:
//     static std::span<const vor::bus::Method<VorMsg>> methods();
//     vor::bus::Value log(vor::bus::CallArgs& a);   // a.str(0), a.set(3, ...)
//   };
//   std::span<const Method<VorMsg>> VorMsg::methods() {
//     static const Method<VorMsg> table[] = {{"VorMsgLog", 1, &VorMsg::log, 4, 4}};
//     return table;
//   }
//
// Every handler runs on the apartment thread (see apartment.h), but those of
// a free-threaded class (ServedClass::freeThreaded).
#pragma once

#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bus/bus.h"
#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/value.h"

namespace vor::bus {

class Server;

// The arguments of one incoming call as a handler sees them. Reads name the
// argument in their errors ("argument 2: Type mismatch"); set() writes a
// by-reference output, which the caller gets back unless it left that
// argument out (Missing).
class CallArgs {
 public:
  explicit CallArgs(std::vector<Value>& values) : v_(values) {}

  std::size_t size() const { return v_.size(); }
  // Passed, and not Missing.
  bool has(std::size_t i) const { return i < v_.size() && !v_[i].isMissing(); }
  // The argument as passed; Missing beyond the end.
  const Value& operator[](std::size_t i) const;

  std::string str(std::size_t i) const;
  std::int32_t lng(std::size_t i) const;
  std::int16_t integer(std::size_t i) const;
  std::uint8_t byte(std::size_t i) const;
  double dbl(std::size_t i) const;
  bool boolean(std::size_t i) const;
  values::Bytes bytes(std::size_t i) const;
  Strings strings(std::size_t i) const;

  void set(std::size_t i, Value v);

 private:
  template <class F>
  auto read(std::size_t i, F&& f) const -> decltype(f(std::declval<const Value&>()));
  std::vector<Value>& v_;
};

// Base of every served object.
class ServedObject {
 public:
  virtual ~ServedObject() = default;

  // Runs a member found by name (without regard to case) or dispatch ID;
  // throws Error for an unknown member or the wrong number of arguments.
  virtual Value invoke(std::string_view member, CallArgs& args) = 0;
  virtual Value invokeId(std::int32_t dispid, CallArgs& args) = 0;

  // Sends an event to the client that created this object (any thread).
  // Before the object is handed out, and after, when its client has gone,
  // events go nowhere.
  void fireEvent(std::string_view name, std::vector<Value> args = {}) const;

  // The server that handed this object out (null before).
  Server* server() const { return server_; }
  const QString& client() const { return client_; }

 private:
  friend class Server;
  Server* server_ = nullptr;
  QDBusConnection conn_{QString()};
  QString path_;
  QString client_;
};

template <class T>
struct Method {
  std::string_view name;
  std::int32_t dispid;
  Value (T::*handler)(CallArgs&);
  int minArgs = 0;
  int maxArgs = -1;  // -1: any number
};

namespace detail {
bool sameMember(std::string_view a, std::string_view b);
void checkArgumentCount(std::string_view member, std::size_t count, int minArgs, int maxArgs);
}  // namespace detail

// Late binding from T's member table: T::methods() gives a span of Method<T>.
template <class T>
class Dispatch : public ServedObject {
 public:
  Value invoke(std::string_view member, CallArgs& args) override {
    for (const auto& m : T::methods())
      if (detail::sameMember(m.name, member)) return run(m, args);
    throw Error::unknownMember(member);
  }
  Value invokeId(std::int32_t dispid, CallArgs& args) override {
    for (const auto& m : T::methods())
      if (m.dispid == dispid) return run(m, args);
    throw Error::unknownMember("#" + std::to_string(dispid));
  }

 private:
  Value run(const Method<T>& m, CallArgs& args) {
    detail::checkArgumentCount(m.name, args.size(), m.minArgs, m.maxArgs);
    return (static_cast<T*>(this)->*m.handler)(args);
  }
};

// One class a server serves.
struct ServedClass {
  ClassEntry entry;  // kind and server path come from the Server
  std::function<std::unique_ptr<ServedObject>()> create;
  // Calls on its objects are served where they arrive, on QtDBus's thread,
  // one at a time, without waiting for the apartment thread: for a class
  // whose members are short and safe beside that thread (they only hand
  // work on under a lock of their own), make no bus calls and never call
  // the Server. Creating and releasing its objects stays with the
  // apartment; after Server::stop() the apartment serves their calls too.
  bool freeThreaded = false;
};

// The exit status of a server program that cannot serve for want of a bus.
inline constexpr int kExitOffTheBus = 1;

// Command-line switches of a server: "-" or "/" and the word, in any case.
enum class ServerSwitch { None, RegServer, UnregServer, Embedding };
ServerSwitch serverSwitch(const QStringList& args);

// For a window program that also serves classes: started by the bus for a
// client ("-Embedding" in `args`) but with no bus to serve it on, there is
// no client to show its windows to. True then, having said why on stderr as
// Server::start() does; the program ends with kExitOffTheBus.
bool startedForAClientOffTheBus(std::string_view deliverable, const QStringList& args, Bus& bus = Bus::session());

class Server {
 public:
  // `deliverable` names the program (its bus name is
  // com.brakmoor.vor.<deliverable>, or ...<deliverable>.p<pid> for a
  // single-use server). `kind` applies to all its classes.
  Server(std::string deliverable, ClassKind kind, std::vector<ServedClass> classes, Bus& bus = Bus::session());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "RegServer": writes the classes into the class table with this program
  // as their server. "UnregServer": removes those of them that this very
  // program registered (a copy of the program elsewhere leaves the
  // registration of the other copy alone). Throw Error on failure.
  void registerClasses(const std::string& programPath) const;
  void unregisterClasses(const std::string& programPath) const;
  // Removes the classes whichever program registered them.
  void unregisterClasses() const;
  // Carries out a registration switch; returns the exit code when there was
  // one (0 done, 1 failed, with a message on stderr), nullopt otherwise.
  std::optional<int> handleRegistration(const QStringList& args, const std::string& programPath) const;

  // Starts serving and asks for the bus name without queueing. False when
  // another process owns it: a second copy started at the same moment,
  // which should end. False too, with a message on stderr, when the process
  // has no bus to serve on.
  bool start();
  // Whether the server has no bus to serve on: after a start() that failed,
  // it tells a server that must end in failure (exit status kExitOffTheBus)
  // from a second copy that lost the name and ends as a matter of course.
  bool offTheBus() const { return !bus_.isConnected(); }
  // Stops handing out objects and gives the bus name up; objects already
  // out keep working, served by the apartment from now on. Returns once no
  // call of a free-threaded object runs any more.
  void stop();
  bool isServing() const { return serving_; }
  const QString& busName() const { return busName_; }
  Bus& bus() const { return bus_; }

  // The objects handed out and not yet let go of. A release (the client's,
  // or its leaving the bus) counts at once; served inside a wait of the
  // apartment thread, whose work may be the object's own (a window
  // message's, a stop signal's, a call of its own), it destroys the object
  // only once the outermost wait has returned, from the event loop, or with
  // the server.
  int objectCount() const { return static_cast<int>(objects_.size()); }
  // Called on the apartment thread after every change of objectCount().
  void setObjectCountHandler(std::function<void(int)> handler);

  // The idle rule of most servers: once no object has lived for `idle`
  // (counted from start too, for a server started for a client that never
  // came), `onIdle` runs; by default it stops serving and quits the
  // application. A single-use server whose object is gone goes at once.
  // Time is the process's clock. The rule is the program's whole life: in a
  // program with a display, the last of its windows or boxes closing does
  // not end it (nor under endWhenUnused).
  void quitWhenIdle(Duration idle, std::function<void()> onIdle = {});

  // The life of a window program: it serves while a client holds an object
  // or `inUse()` says so, and quits otherwise. Returns the check to run
  // whenever `inUse()` may have changed; the check itself runs from the
  // event loop, never inside the call or unload that caused it. The name is
  // given up before the quit, so that a client arriving meanwhile starts a
  // fresh copy rather than reaching one that is ending. A copy started for
  // a client that never came ends after `grace`.
  std::function<void()> endWhenUnused(std::function<bool()> inUse, std::chrono::milliseconds grace);

  // The end of a server told to stop (TERM, INT, HUP): gives the bus name up
  // at once, so that a client coming now starts a fresh server, and still
  // serves the objects it handed out until every client has let go or left,
  // for at most `bound` on the process's clock, counted from `since` (the
  // moment the stop signal came, as watchStopSignals gives it; now when not
  // given): whatever the program did between the signal and this call (a
  // wait for a client's answer among it) counts in the bound. Then `onEnd`
  // runs, once (by default the application quits). Programs ending in the
  // same instant (a session's end stops them all) so reach it with their
  // last calls. When the bound ends it with objects still out, the server
  // says so on stderr, with the time from the stop to its end (the bound,
  // or more when the program's own wind-down outlasted it, as a writing
  // held up by another process), and a wait for a reply in progress then (a
  // call to a client that never answers) ends as timed out, so that nothing
  // a client does holds the end up. Only this rule ends the server from here
  // on; asked again, it changes nothing.
  void endOnceClientsGo(std::chrono::milliseconds bound, std::optional<clock::SteadyTime> since = std::nullopt,
                        std::function<void()> onEnd = {});

  // When the bus connection drops, the server stops and quits the
  // application; a program may do otherwise.
  void setBusLostHandler(std::function<void()> handler);

  // Transport side (public for the bus thread's nodes alone). `reply`
  // takes the answer to `call`, when one is wanted.
  struct Core;
  using Reply = std::function<void(const QDBusMessage&)>;
  void handleCall(const QDBusMessage& call, const Reply& reply);

 private:
  friend class ServedObject;
  void createInstance(const QDBusMessage& call, const Reply& reply);
  void invoke(const QDBusMessage& call, const Reply& reply);
  void release(const QDBusMessage& call, const Reply& reply);
  void releaseAllOf(const QString& client);
  void destroy(std::uint64_t id);
  void destroyReleased();
  void countChanged();
  void armIdle();
  void disarmIdle();
  void settleFreeThreaded();
  void endNow();

  struct Live {
    // Shared so that a call in progress keeps its object when the object is
    // released meanwhile (by a call served during the handler's own wait).
    std::shared_ptr<ServedObject> object;
    QString client;
  };

  std::string deliverable_;
  ClassKind kind_;
  std::vector<ServedClass> classes_;
  Bus& bus_;
  std::shared_ptr<Core> core_;
  QString busName_;
  bool serving_ = false;
  bool registered_ = false;  // its nodes are on the connection
  bool spent_ = false;  // single use: its one object has been handed out
  bool ending_ = false;  // endOnceClientsGo has been asked
  std::function<void()> onEnd_;  // until it has run
  clock::TimerId endTimer_ = 0;  // the bound of endOnceClientsGo
  std::map<std::uint64_t, Live> objects_;
  // Let go of inside a wait, destroyed from the event loop.
  std::vector<std::shared_ptr<ServedObject>> released_;
  std::uint64_t nextId_ = 1;
  std::function<void(int)> onCount_;
  std::optional<Duration> idle_;
  std::function<void()> onIdle_;
  std::uint64_t idleTimer_ = 0;
  std::uint64_t idleGeneration_ = 0;
};

// The registration run of a server program: when its command line holds
// "-RegServer" or "-UnregServer", writes or removes `classes` in the class
// table (no screen needed) and gives the exit code; otherwise nothing, and
// the program starts as usual.
std::optional<int> registrationRun(int argc, char** argv, const std::string& deliverable, ClassKind kind,
                                   std::vector<ServedClass> classes);

}  // namespace vor::bus

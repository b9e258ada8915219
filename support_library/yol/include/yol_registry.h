/* Yol: registry keys with change subscription (YolCRegistry), the watched
 * data values of the Ulv memory monitor (YolCDataVal, ValidUlvAddress) and
 * the library's event objects that both signal.
 *
 * Event objects are auto-reset: a wait that finds one set takes the signal.
 * Their handles are shared: the library keeps its own hold of every handle
 * a caller passes in, so closing (YolCloseHandle, or an object letting go of
 * an event it was given) drops one hold, and a handle stays valid until its
 * last holder has closed it. Waits with a time limit run on the suite's
 * clock.
 *
 * The event functions and ValidUlvAddress are C as well as C++. */
#ifndef YOL_REGISTRY_H
#define YOL_REGISTRY_H

#include "yol_base.h"

typedef struct YolHandle_* YOL_HANDLE;

#define YOL_INFINITE 0xFFFFFFFFu
#define YOL_WAIT_OBJECT_0 0u
#define YOL_WAIT_TIMEOUT 258u
#define YOL_WAIT_FAILED 0xFFFFFFFFu

/* A new auto-reset event, not set; null when none can be made (the reason
 * in YolGetLastError). */
YOL_EXTERN_C YOL_API YOL_HANDLE YolCreateEvent(void);
/* FALSE, with last error 6, for a handle that is not valid. */
YOL_EXTERN_C YOL_API YOL_BOOL YolSetEvent(YOL_HANDLE event);
/* YOL_WAIT_OBJECT_0 when the event was set (the signal is taken),
 * YOL_WAIT_TIMEOUT when `milliseconds` ran out first (YOL_INFINITE: no
 * limit), YOL_WAIT_FAILED with last error 6 for a handle that is not valid. */
YOL_EXTERN_C YOL_API uint32_t YolWaitForEvent(YOL_HANDLE event, uint32_t milliseconds);
/* Drops the caller's hold of the handle; FALSE, with last error 6, for a
 * handle that is not valid. */
YOL_EXTERN_C YOL_API YOL_BOOL YolCloseHandle(YOL_HANDLE handle);

/* Whether a memory address of the Ulv control system may be requested:
 * 0xE000 to 0xE8F0 and from 0x80000 on, the whole location below 0x1080000;
 * kind 1 one byte, 2 two bytes and 3 four bytes (both at even addresses);
 * other kinds never. */
YOL_EXTERN_C YOL_API YOL_BOOL ValidUlvAddress(uint32_t address, uint32_t kind);

#ifdef __cplusplus

#include <cstdint>
#include <memory>
#include <string>

namespace vor::settings {
class Key;
}
namespace vor::yol {
class OpenKey;
class EventHold;
class ArmedNotice;
class DataValHandle;
}  // namespace vor::yol

/* One registry key, named by a path that begins with the name of its root:
 * "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER" or "HKEY_CLASSES_ROOT" (the
 * hives of this machine; "HKEY_USERS" has none here), then a backslash and
 * the key below the root. Results are platform error numbers (0 success,
 * 2 not found, 5 access denied, 6 no key open, 234 more data, ...) or the
 * library's codes 0xE0810191 to 0xE0810194.
 *
 * The remote forms take a machine name: this computer (its name,
 * "localhost", "127.0.0.1" or ".", with or without a leading "\\") opens
 * the key of this machine as a remote key, whose changes are not notified
 * (87) and are polled by YolCDataVal instead; any other machine gives 53,
 * the network path not being found, as the registry is never reached over
 * the network.
 *
 * Copies share the open key and the change event: each copy lets go of its
 * share, and what they share is closed when the last of them lets go. An
 * object is used by one thread at a time. */
class YOL_API YolCRegistry {
 public:
  YolCRegistry(const YolCRegistry& other);
  YolCRegistry();
  ~YolCRegistry();
  YolCRegistry& operator=(const YolCRegistry& other);

  // Lets go of the key and the change event, empties the path, ends every
  // subscription. 0.
  std::uint32_t Close();
  // Deletes a subkey of the open key (with its values); 5 while it has
  // subkeys of its own.
  std::uint32_t DeleteKey(const std::u16string& subkey);
  std::uint32_t DeleteValue(const std::u16string& name);
  // The path of the last remote Init; empty after the other forms. 0.
  std::uint32_t GetCurrentKey(std::u16string& path);
  // A plain or expandable string within 260 bytes of UTF-16 with its
  // terminator (129 characters), else 234. With `expand`, %VAR% is
  // replaced from the environment. Another type: 0xE0810192.
  std::uint32_t GetValue(const std::u16string& name, std::u16string& text, YOL_BOOL expand);
  // A 32-bit number; another type: 0xE0810191.
  std::uint32_t GetValue(const std::u16string& name, std::uint32_t& value);
  // Remote form; an empty machine name is the local form.
  std::uint32_t Init(const std::u16string& path, const std::u16string& machine, YOL_BOOL create);
  // Opens the key for reading and writing (with `create`, creating it and
  // its parents), else for reading alone when writing is denied. A path
  // without a backslash is the root itself. A path that begins with no
  // known root name: 2. Whatever was open before is let go.
  std::uint32_t Init(const std::u16string& path, YOL_BOOL create);
  // Takes over an open key of the suite's registry. 0, or 6 for a key that
  // is not open.
  std::uint32_t Init(vor::settings::Key&& key);
  // Arms the change notice again after it has fired; 0 when not subscribed.
  std::uint32_t Resubscribe();
  // Text onto an existing value keeps its type (plain or expandable); an
  // existing value of another type is left as it is: 0xE0810192. A missing
  // value is written only with `create`, else 0xE0810193.
  std::uint32_t SetValue(const std::u16string& name, const std::u16string& text, YOL_BOOL create,
                         YOL_BOOL expandable);
  // A missing value is written only with `create`, else 0xE0810193.
  std::uint32_t SetValue(const std::u16string& name, const std::uint32_t& value, YOL_BOOL create);
  // Sets the change event once at the next change of the key or anything
  // below it. *event may name the caller's event (null: the object makes
  // one); it receives the event to wait on. Further calls count and hand
  // back the same event; a different event than the one held: 0xE0810194,
  // as is a null `event`. An invalid handle: 6.
  std::uint32_t Subscribe(YOL_HANDLE* event);
  // The last of the Subscribe calls lets go of the change event. 0.
  std::uint32_t Unsubscribe();

 private:
  std::u16string path_;
  std::int32_t root_ = -1;  // index of the root names; -1 none chosen yet
  std::shared_ptr<vor::yol::OpenKey> key_;
  std::int32_t local_ = 0;
  std::shared_ptr<vor::yol::EventHold> changeEvent_;
  std::int32_t ownEvent_ = 0;
  std::int32_t subscriptions_ = 0;
  std::shared_ptr<vor::yol::ArmedNotice> notice_;
};

/* Called on each change of a watched value, on the value's subscription
 * thread, with the current value. */
typedef void (*YolDataValCallback)(std::uint32_t& value);

/* A memory location of the Ulv control system as its memory monitor
 * publishes it under HKLM "SOFTWARE\Brakmoor\Ulv MemoryMonitor" of its
 * machine: a request under "Source\Locations\<name>" ("UlvA#", "Address",
 * "Type", "Rate" 1, "Start" 1) and the value as "Value" of
 * "Values\<name>". States: 0 not set up, 1 set up but the value cannot be
 * read yet, 2 monitoring.
 *
 * Subscribers are told of changes by a callback or an event, from a thread
 * of the object's own: a local value on every change of its key, a remote
 * one (polled every 1000 ms on the suite's clock) when it differs from the
 * last value told. Subscribing before the value exists waits for it.
 *
 * Copies share one watched value; Close (and the destructor) lets go of the
 * copy's share, and the value is closed when its last copy lets go. */
class YOL_API YolCDataVal {
 public:
  YolCDataVal(const YolCDataVal& other);
  YolCDataVal();
  ~YolCDataVal();
  YolCDataVal& operator=(const YolCDataVal& other);

  void Close();
  // Closes and removes the request of the name. 0xE0810193 without a name.
  std::uint32_t Delete();
  // 0xE0810193 while the value cannot be read.
  std::uint32_t GetVal(std::uint32_t& value);
  // Attaches to a published value (0 also while it is not there yet). An
  // empty name: 0xE0810193.
  std::uint32_t Init(const std::u16string& name, const std::u16string& machine);
  // Requests the location from the monitor, then attaches. An address that
  // ValidUlvAddress refuses: 0xE0810193.
  std::uint32_t Init(const std::u16string& name, const std::u16string& machine, std::uint32_t ulvNumber,
                     std::uint32_t address, std::uint32_t kind);
  std::uint32_t Init(const std::u16string& name, std::uint32_t ulvNumber, std::uint32_t address,
                     std::uint32_t kind);
  YOL_BOOL IsMonitoring() const;
  YOL_BOOL IsRemote() const;
  YOL_BOOL IsSubscribed() const;
  // With a callback: callback mode. Without: event mode, *event naming the
  // caller's event or null (the object makes one, and closes it at the last
  // UnsubscribeVal); *event receives it. Later subscribers must agree with
  // the first (same callback, same event, same mode): else 0xE0810194, as
  // for a null `event` without a callback. Before Init: 0xE0810193.
  std::uint32_t SubscribeVal(YolDataValCallback callback, YOL_HANDLE* event);
  // The last one stops the thread (it finishes a notice under way first).
  void UnsubscribeVal();

 private:
  std::shared_ptr<vor::yol::DataValHandle> d_;
};

#endif /* __cplusplus */

#endif

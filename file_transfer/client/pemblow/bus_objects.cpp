/*
 * Hands out a factory whose objects forward each call by member name to an object on the bus, and
 * turns bus errors from creating or calling into runtime errors with the same number and text.
 */
#include "file_transfer/client/pemblow/bus_objects.h"

#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/bus/object.h"
#include "platform/values/errors.h"

namespace vor::pemblow {
namespace {

values::RuntimeError runtimeErrorOf(const bus::Error& e) { return values::RuntimeError(e.number(), e.text()); }

class BusObject : public AutomationObject {
 public:
  explicit BusObject(bus::Object object) : object_(std::move(object)) {}

  values::Variant Call(std::string_view member, std::vector<values::Variant> args) override {
    std::vector<bus::Value> values(args.begin(), args.end());
    try {
      const bus::Value result = object_.call(member, std::move(values));
      // A result that is no variant comes back as a default-constructed one.
      return result.isVariant() ? result.variant() : values::Variant();
    } catch (const bus::Error& e) {
      throw runtimeErrorOf(e);
    }
  }

  pid_t Process() const override {
    // Kept once known: the object stays with the process that served it.
    if (process_ == 0) process_ = bus::Bus::session().processOf(object_.serverName());
    return process_;
  }

 private:
  bus::Object object_;
  // 0 means not asked yet. It is mutable so that the const Process can keep the answer.
  mutable pid_t process_ = 0;
};

}  // namespace

ObjectFactory BusObjects() {
  return [](std::string_view progId) -> std::shared_ptr<AutomationObject> {
    try {
      return std::make_shared<BusObject>(bus::Object::create(progId));
    } catch (const bus::Error& e) {
      throw runtimeErrorOf(e);
    }
  };
}

}  // namespace vor::pemblow

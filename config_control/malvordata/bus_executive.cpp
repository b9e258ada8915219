#include "config_control/malvordata/bus_executive.h"

#include "platform/bus/object.h"

namespace vor::kestra {

namespace {

class BusExecutive : public ExecutiveConnection {
 public:
  explicit BusExecutive(bus::Object object) : object_(std::move(object)) {}

  void LogMessageToExecutive(const std::string& message, std::int32_t number) override {
    object_.call("LogMessageToExecutive", {message, number});
  }
  void SetAutoModecleared() override { object_.call("SetAutoModecleared"); }

 private:
  bus::Object object_;
};

}  // namespace

ExecutiveFactory busExecutive() {
  return []() -> std::unique_ptr<ExecutiveConnection> {
    // A report (the file transfer server's end among them, which may come
    // with the session's end) never starts an executive to hear it.
    bus::Object object = bus::Object::createIfRunning(kExecutiveProgId);
    if (object.isNothing()) return nullptr;
    return std::make_unique<BusExecutive>(std::move(object));
  };
}

}  // namespace vor::kestra

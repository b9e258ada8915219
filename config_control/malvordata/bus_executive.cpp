#include "config_control/malvordata/bus_executive.h"

#include "platform/bus/object.h"

namespace vor::kestra {

namespace {

class BusExecutive : public ExecutiveConnection {
 public:
  BusExecutive() : object_(bus::Object::create(kExecutiveProgId)) {}

  void LogMessageToExecutive(const std::string& message, std::int32_t number) override {
    object_.call("LogMessageToExecutive", {message, number});
  }
  void SetAutoModecleared() override { object_.call("SetAutoModecleared"); }

 private:
  bus::Object object_;
};

}  // namespace

ExecutiveFactory busExecutive() {
  return [] { return std::make_unique<BusExecutive>(); };
}

}  // namespace vor::kestra

// The container's store of a screen control's saved properties, which both
// screen controls load at creation and save on request.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/values/variant.h"

namespace vor::controls {

class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // The saved value of an entry, or nullopt when there is none.
  virtual std::optional<values::Variant> ReadProperty(const std::string& name) const = 0;
  virtual void WriteProperty(const std::string& name, const values::Variant& value) = 0;
};

// A property that arrived asynchronously (never raised by the controls).
struct AsyncProperty {
  std::string PropertyName;
  values::Variant Value;
};

// A property bag held in memory.
class MemoryPropertyBag : public PropertyBag {
 public:
  std::optional<values::Variant> ReadProperty(const std::string& name) const override;
  void WriteProperty(const std::string& name, const values::Variant& value) override;
  const std::vector<std::pair<std::string, values::Variant>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, values::Variant>> entries_;  // in the order first written
};

}  // namespace vor::controls

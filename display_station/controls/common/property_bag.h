// The container's store of a screen control's saved properties, which both
// screen controls load at creation and save on request.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vbrt/variant.h"

namespace vor::controls {

class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // The saved value of an entry, or nullopt when there is none.
  virtual std::optional<vbrt::Variant> ReadProperty(const std::string& name) const = 0;
  virtual void WriteProperty(const std::string& name, const vbrt::Variant& value) = 0;
};

// A property that arrived asynchronously (never raised by the controls).
struct AsyncProperty {
  std::string PropertyName;
  vbrt::Variant Value;
};

// A property bag held in memory.
class MemoryPropertyBag : public PropertyBag {
 public:
  std::optional<vbrt::Variant> ReadProperty(const std::string& name) const override;
  void WriteProperty(const std::string& name, const vbrt::Variant& value) override;
  const std::vector<std::pair<std::string, vbrt::Variant>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, vbrt::Variant>> entries_;  // in the order first written
};

}  // namespace vor::controls

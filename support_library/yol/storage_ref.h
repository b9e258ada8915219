// One holder's reference to a storage or stream interface, released when
// the last copy of the object that shares it lets go. A storage the library
// opened itself is committed as it is let go, so no copy's changes are lost
// (a commit writes nothing when nothing changed).
#pragma once

#include <type_traits>

#include "support_library/yol/include/yol_storage.h"

namespace vor::yol {

template <typename Interface>
class InterfaceRef {
 public:
  explicit InterfaceRef(Interface* p) : p_(p) {}  // takes over one reference
  ~InterfaceRef() {
    if (!p_) return;
    if constexpr (std::is_same_v<Interface, YolIStorage>) p_->Commit(0);
    p_->Release();
  }
  InterfaceRef(const InterfaceRef&) = delete;
  InterfaceRef& operator=(const InterfaceRef&) = delete;
  Interface* get() const { return p_; }

 private:
  Interface* p_;
};

}  // namespace vor::yol

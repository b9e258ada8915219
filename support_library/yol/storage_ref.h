// One holder's reference to a storage or stream interface, released when
// the last copy of the object that shares it lets go. A storage the library
// opened itself is committed as it is let go, so no copy's changes are lost.
#pragma once

#include "support_library/yol/include/yol_storage.h"

namespace vor::yol {

class StorageRef {
 public:
  explicit StorageRef(YolIStorage* storage);  // takes over one reference
  ~StorageRef();
  StorageRef(const StorageRef&) = delete;
  StorageRef& operator=(const StorageRef&) = delete;
  YolIStorage* get() const { return storage_; }

 private:
  YolIStorage* storage_;
};

class StreamRef {
 public:
  explicit StreamRef(YolIStream* stream);  // takes over one reference
  ~StreamRef();
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  YolIStream* get() const { return stream_; }

 private:
  YolIStream* stream_;
};

}  // namespace vor::yol

// The two services of the API library that the control uses: the logged-on
// user's name (for the per-user configuration database) and the packing of
// a node address into one Long. The control creates one object per use,
// through a factory, so that a library that cannot be had is reported by
// the use that needed it (the runtime's error 429, at that step).
//
// Until the API library's own class is available to link, the control's
// default is LocalApiLibrary, which computes the same two answers here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vor::kestra {

class ApiLibrary {
 public:
  virtual ~ApiLibrary() = default;
  virtual std::string GetUserName() = 0;
  // Byte4 in the most significant byte, Byte1 in the least.
  virtual std::int32_t GetKestraIPAddress(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                          std::uint8_t byte4) = 0;
};

// Makes a new object; throws when the class cannot be created.
using ApiLibraryFactory = std::function<std::unique_ptr<ApiLibrary>()>;

class LocalApiLibrary : public ApiLibrary {
 public:
  std::string GetUserName() override;
  std::int32_t GetKestraIPAddress(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                  std::uint8_t byte4) override;
};

ApiLibraryFactory LocalApiLibraryFactory();

}  // namespace vor::kestra

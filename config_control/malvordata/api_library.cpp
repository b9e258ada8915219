/*
 * Answers the control's two library questions in-process: the user name comes from the install
 * settings, and the node address is packed with shifts.
 */
#include "config_control/malvordata/api_library.h"

#include "configurator/common/install_settings.h"

namespace vor::kestra {

std::string LocalApiLibrary::GetUserName() { return install::LoggedOnUserName(); }

std::int32_t LocalApiLibrary::GetKestraIPAddress(std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                                 std::uint8_t byte4) {
  // Bytes 10, 1, 2, 3 give 0x0302010A; a byte4 of 128 or more makes the Long negative.
  const std::uint32_t packed =
      (std::uint32_t{byte4} << 24) | (std::uint32_t{byte3} << 16) | (std::uint32_t{byte2} << 8) | std::uint32_t{byte1};
  return static_cast<std::int32_t>(packed);
}

ApiLibraryFactory LocalApiLibraryFactory() {
  return [] { return std::make_unique<LocalApiLibrary>(); };
}

}  // namespace vor::kestra

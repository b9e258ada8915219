/*
 * Checks errorText from two sides: chosen codes against their exact text in the Driver, Console
 * and Typer variants, and a sweep over a wide range that counts how many codes the Driver knows. A
 * changed text shows in the first, an added or lost code in the second.
 */
#include "serial_driver/common/node_errors.h"

#include <gtest/gtest.h>

using namespace vor::nodeerrors;

TEST(NodeErrors, TextsPerVariant) {
  struct Case {
    std::int32_t code;
    Variant variant;
    const char* text;
  } cases[] = {
      {9040, Variant::Driver, "E_RECEIVE_MSG_TIMEOUT"},
      {0x8090, Variant::Driver, "E_RECEIVE_MSG_TIMEOUT"},
      {9031, Variant::Driver, "CONNECT_MSG(header only) send failed. "},
      {10057, Variant::Driver, "WSAENOTCONN _Socket is not connected\t"},
      {11002, Variant::Driver, "WSATRY_AGAIN _ Non-Authoritative host not found "},
      {10049, Variant::Driver, "WSAEADDRNOTAVAIL - cannon assign requested address"},
      {0x8030, Variant::Driver, "ERR_DEV_INUSE    Device is in use"},
      {0, Variant::Driver, "NULL_ERROR_DESCRIPTION"},
      {9001, Variant::Driver, "NULL_ERROR_DESCRIPTION"},
      {-9040, Variant::Driver, "NULL_ERROR_DESCRIPTION"},
      {-101, Variant::Driver, "NULL_ERROR_DESCRIPTION"},
      // The console's differences and additions.
      {9032, Variant::Console, "E_FAILED_SETSOCKOPTION"},
      {9032, Variant::Driver, "A setsockopt failed. Nem socket close."},
      {10049, Variant::Console, "WSAEADDRNOTAVAIL - can not assign requested address"},
      {-101, Variant::Console, "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE"},
      {-113, Variant::Console, "A setsockopt failed. Nem socket close."},
      {9001, Variant::Console, "NULL_ERROR_DESCRIPTION"},
      // The typers: negative link codes, hexadecimal for the unknown.
      {-9040, Variant::Typer, "E_RECEIVE_MSG_TIMEOUT"},
      {-9032, Variant::Typer, "A setsockopt failed. Nem socket close."},
      {9040, Variant::Typer, "ERROR_CODE = 2350"},
      {9001, Variant::Typer, "ERROR_CODE = 2329"},
      {-1, Variant::Typer, "ERROR_CODE = ffffffff"},
      {10061, Variant::Typer, "WSAECONNREFUSED - connection refused"},
      {0x80C0, Variant::Typer, "ERR_MSG_TYPE     Invalid message type"},
  };
  // The code is added to the message because the cases share one expectation; a failure does not
  // stop the remaining ones.
  for (const auto& c : cases) EXPECT_EQ(errorText(c.code, c.variant), c.text) << c.code;
}

TEST(NodeErrors, TableHoldsEightyNineCodes) {
  int known = 0;
  // Starts below zero so that a negative link or serial code that became known to the Driver would
  // raise the count; the upper end lies past the last node code, 0x80C0.
  for (std::int32_t code = -20000; code < 0x10000; ++code)
    if (errorText(code) != "NULL_ERROR_DESCRIPTION") ++known;
  // 33 link, 43 Winsock and 13 node codes. Adding a code to one of these tables means raising this
  // number.
  EXPECT_EQ(known, 89);
}

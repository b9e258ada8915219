// The names of an XMODEM receive's part files as the next receive's sweep
// reads them, each name read from a block of exactly its size: a table of
// names, names made and read back, every cut of a name, and mutated names.
// Apart from the driver, so that the sanitizer tree builds these with the
// names alone.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "serial_driver/pinwick/part_files.h"
#include "testing/support/exact_input.h"

namespace vor::pinwick {
namespace {

using testsupport::ExactInput;

pid_t ownerOf(std::string_view name) { return PartFileOwner(ExactInput(name).text()); }

TEST(PartFileNames, OnlyNamesOfTheDriversFormNameAProcess) {
  const std::pair<const char*, pid_t> names[] = {
      {".pinwick-4242-0-0badcafe.part", 4242},
      {".pinwick-1-17-00000000.part", 1},
      {".pinwick-999999999-3-ffffffff.part", 999999999},
      {".pinwick-1234567890-3-12345678.part", 0},  // more digits than a process id has
      {".pinwick-0-3-12345678.part", 0},
      {".pinwick-12-1-notahex.part", 0},
      {".pinwick-12-1-0BADCAFE.part", 0},
      {".pinwick-12-1-0badcaf.part", 0},
      {".pinwick-12-1-0badcafe0.part", 0},
      {".pinwick-12--0badcafe.part", 0},
      {".pinwick--1-0badcafe.part", 0},
      {".pinwick-12-1-2-0badcafe.part", 0},
      {".pinwick-12-0badcafe.part", 0},
      {".pinwick-+12-1-0badcafe.part", 0},
      {".pinwick- 12-1-0badcafe.part", 0},
      {".pinwick-12-1-0badcafe.part.x", 0},
      {"x.pinwick-12-1-0badcafe.part", 0},
      {".pinwick-notes.part", 0},
      {".pinwick-.part", 0},
      {".pinwick-", 0},
      {".part", 0},
      {"received.bin", 0},
      {"", 0},
  };
  for (const auto& [name, owner] : names) EXPECT_EQ(ownerOf(name), owner) << name;
}

TEST(PartFileNames, NamesMadeReadBackAndNoCutOfOneNamesAProcess) {
  std::mt19937 rng(8);
  for (int round = 0; round < 2000; ++round) {
    const pid_t pid = static_cast<pid_t>(1 + rng() % 999999999);
    const std::string name = PartFileName(pid, rng() % (round % 2 ? 10u : 4000000000u), static_cast<std::uint32_t>(rng()));
    ASSERT_EQ(ownerOf(name), pid) << name;
    for (std::size_t length = 0; length < name.size(); ++length) {
      ASSERT_EQ(ownerOf(std::string_view(name).substr(0, length)), 0) << name << " cut to " << length;
      ASSERT_EQ(ownerOf(std::string_view(name).substr(name.size() - length)), 0) << name << " from " << length;
    }
  }
}

TEST(PartFileNames, MutatedNamesNameAProcessOnlyInTheDriversForm) {
  std::mt19937 rng(1223);
  const std::string alphabet = std::string("-.0123456789abcdefpartx\xff") + '\0';
  for (int round = 0; round < 20000; ++round) {
    std::string name = PartFileName(static_cast<pid_t>(1 + rng() % 99999), rng() % 100, static_cast<std::uint32_t>(rng()));
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      const std::size_t at = rng() % (name.size() + 1);
      switch (rng() % 3) {
        case 0: name.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: name.erase(at, 1 + rng() % 3); break;
        default:
          if (at < name.size()) name[at] = alphabet[rng() % alphabet.size()];
      }
    }
    const pid_t owner = ownerOf(name);
    if (owner == 0) continue;
    ASSERT_GT(owner, 0) << name;
    ASSERT_TRUE(name.starts_with(kPartPrefix) && name.ends_with(kPartSuffix)) << name;
    ASSERT_NE(name.find(std::to_string(owner) + "-"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vor::pinwick

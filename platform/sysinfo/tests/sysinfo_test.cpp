/*
 * Compares the name and group queries with what uname and the password and group databases say on
 * the same machine. Apart from a few fixed names such as root, the expected values are looked up
 * at run time, so the cases do not depend on the host.
 */
#include "platform/sysinfo/sysinfo.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace vor::sysinfo;

TEST(SysinfoNames, ComputerNameIsTheNodeName) {
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(computerName(), u.nodename);
  EXPECT_FALSE(computerName().empty());
}

TEST(SysinfoNames, UserNameIsTheRealUsersPasswordEntry) {
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw) {
    EXPECT_EQ(userName(), std::nullopt);
    return;
  }
  EXPECT_EQ(userName(), std::optional<std::string>(pw->pw_name));
}

// A set drops duplicates, so equal sizes mean that no group is listed twice.
TEST(SysinfoGroups, PrimaryGroupFirstThenEachSupplementaryGroupOnce) {
  // root exists on every Debian system, with the group root as its primary.
  const auto groups = userGroups("root");
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front(), "root");
  EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()).size(), groups.size());
}

TEST(SysinfoGroups, CurrentUserHasItsPrimaryGroup) {
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw) GTEST_SKIP() << "the test's user ID has no password entry";
  const group* gr = ::getgrgid(pw->pw_gid);
  // A group ID without a database entry is expected as its decimal number.
  const std::string primary = gr ? gr->gr_name : std::to_string(pw->pw_gid);
  const auto groups = currentUserGroups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front(), primary);
}

TEST(SysinfoGroups, UnknownUserHasNoGroups) {
  EXPECT_TRUE(userGroups("no-such-user-of-vor").empty());
  EXPECT_TRUE(userGroups("").empty());
}

TEST(SysinfoGroups, MachineGroupsHoldEveryGroupOfTheDatabaseOnce) {
  std::set<std::string> expected;
  ::setgrent();
  while (const group* g = ::getgrent()) expected.insert(g->gr_name);
  ::endgrent();
  const auto groups = machineGroups();
  // The set comparison finds missing and surplus groups but hides repeats; the size comparison
  // after it catches those.
  EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()), expected);
  EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()).size(), groups.size());
  EXPECT_NE(std::find(groups.begin(), groups.end(), "root"), groups.end());
}

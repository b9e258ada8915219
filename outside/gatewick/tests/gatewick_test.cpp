/*
 * Tests the rights rules in three layers: the pure functions on identities made by hand, the
 * settings readers on a hive that starts without the values, and the class as created through the
 * class table. Groups differ between machines, so the class tests take their expected names from
 * sysinfo instead of fixed lists. The last test needs root, because it asks the question from a
 * child process running as another user.
 */
#include "outside/gatewick/gatewick.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

using namespace vor::gatewick;
namespace settings = vor::settings;
using settings::testsupport::HiveTest;

// A failed ASSERT leaves only this helper, not the test that called it; the test is still marked
// as failed.
void setSecurity(std::string_view value, std::string_view text) {
  ASSERT_EQ(settings::setString(settings::HKLM, kSecurityKey, value, text, settings::CreateKey::Yes),
            settings::kSuccess);
}

TEST(GatewickRights, MembershipAndAdministratorRights) {
  const Identity plain{"ann", false, {"ann", "VorAdmins", "sudo"}};
  const Identity twice{"bob", false, {"staff", "STAFF"}};
  const Identity root{"root", true, {"root"}};
  struct Case {
    const Identity* who;
    std::string group;
    std::int32_t count;
  };
  // "VorAdmin" is a mere prefix of a group and must not match, nor may the empty name. Root's 0
  // shows that being the superuser adds no membership.
  const Case memberships[] = {
      {&plain, "VorAdmins", 1}, {&plain, "voradmins", 1}, {&plain, "VORADMINS", 1}, {&plain, "VorAdmin", 0},
      {&plain, "", 0},          {&twice, "Staff", 2},     {&root, "VorAdmins", 0},
  };
  for (const auto& c : memberships)
    EXPECT_EQ(MembershipCount(*c.who, c.group), c.count) << c.who->user << " in " << c.group;

  EXPECT_TRUE(IsAdministrator(root, {}));
  // One matching name is enough, wherever it stands in the list: "wheel" fails and "SUDO" matches
  // "sudo".
  EXPECT_TRUE(IsAdministrator(plain, {"wheel", "SUDO"}));
  EXPECT_FALSE(IsAdministrator(plain, {"wheel"}));
  EXPECT_FALSE(IsAdministrator(plain, {}));
}

class GatewickSettings : public HiveTest {};

TEST_F(GatewickSettings, AdministratorGroupsComeFromTheMachineSettings) {
  // Nothing written: the suite's default, and no machine administrator groups.
  EXPECT_EQ(AdministratorGroup(), "VorAdministrator");
  EXPECT_TRUE(MachineAdministratorGroups().empty());

  // A key that exists without the value must give the same default as a missing key.
  ASSERT_EQ(settings::createKey(settings::HKLM, kSecurityKey), settings::kSuccess);
  EXPECT_EQ(AdministratorGroup(), "VorAdministrator");  // key without the value

  setSecurity(kAdministratorGroupValue, "engineers");
  EXPECT_EQ(AdministratorGroup(), "engineers");
  setSecurity(kAdministratorGroupValue, "");
  EXPECT_EQ(AdministratorGroup(), "");  // kept: nobody is a member of it

  // The third text has blanks around a name, a name of blanks only and a semicolon at the end;
  // just the two real names may come out, in their order.
  const std::pair<std::string, std::vector<std::string>> lists[] = {
      {"sudo", {"sudo"}},
      {"sudo;wheel", {"sudo", "wheel"}},
      {" sudo ; ;wheel;", {"sudo", "wheel"}},
      {"", {}},
  };
  for (const auto& [text, groups] : lists) {
    setSecurity(kMachineAdministratorGroupsValue, text);
    EXPECT_EQ(MachineAdministratorGroups(), groups) << "'" << text << "'";
  }
}

// Offers the class before each test but leaves registration to the test, so that creation can be
// tried with and without it.
class GatewickClass : public HiveTest {
 protected:
  void SetUp() override {
    HiveTest::SetUp();
    offerClass();
  }
  static std::shared_ptr<GatewickUserGroups> create() {
    return vor::bus::createInProcess<GatewickUserGroups>(kVersionIndependentProgId);
  }
};

TEST_F(GatewickClass, CreatedOnlyWhileRegistered) {
  try {
    create();
    // Reached only if create() did not throw; without it a creation that wrongly succeeds would
    // pass unnoticed.
    FAIL() << "created without registration";
  } catch (const vor::bus::Error& e) {
    EXPECT_EQ(e.number(), 429);
  }
  registerServer();
  EXPECT_TRUE(create());
  // Both program names and the class ID must lead to the same class.
  EXPECT_TRUE(vor::bus::createInProcess<GatewickUserGroups>(kProgId));
  EXPECT_TRUE(vor::bus::createInProcess<GatewickUserGroups>(kClassId));
  EXPECT_TRUE(unregisterServer());
  // The class is still offered in this process, so the refusal comes from the missing registration
  // alone.
  EXPECT_THROW(create(), vor::bus::Error);
}

TEST_F(GatewickClass, GroupListRaisesOneEventPerMachineGroup) {
  registerServer();
  auto groups = create();
  std::vector<std::string> names;
  groups->OnGroupNamesEnum([&](std::int32_t status, const std::string& name) {
    EXPECT_EQ(status, kStatusOk);
    names.push_back(name);
  });
  std::string server;
  // Starts at a value no count can have, which shows that GetGroupList sets the count afresh and
  // does not add to what it is given.
  std::int32_t count = -7;
  groups->GetGroupList(server, count);
  EXPECT_EQ(names, vor::sysinfo::machineGroups());
  EXPECT_EQ(count, static_cast<std::int32_t>(names.size()));
  // Without this, two empty lists would satisfy the comparisons above.
  EXPECT_FALSE(names.empty());
}

TEST_F(GatewickClass, UserInGroupCountsTheLoggedOnUsersGroupsAndReportsEachSearch) {
  const auto user = vor::sysinfo::userName();
  if (!user) GTEST_SKIP() << "the test's user ID has no password entry";
  const std::string primary = vor::sysinfo::userGroups(*user).front();
  // The same group in capitals must be found as well, both among the user's groups and among the
  // machine's.
  std::string upper = primary;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  registerServer();
  auto groups = create();
  struct Searched {
    std::int32_t status;
    std::string name, error;
  };
  std::vector<Searched> searches;
  groups->OnNamesSearched([&](std::int32_t status, const std::string& name, const std::string& error) {
    searches.push_back({status, name, error});
  });
  struct Case {
    std::string group;
    bool member;
    std::int32_t status;
  };
  const Case cases[] = {
      {primary, true, kStatusOk},
      {upper, true, kStatusOk},
      {"vor-no-such-group", false, kGroupNotFound},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the size check below proves exactly one event per call.
    searches.clear();
    std::string name = c.group;
    std::int32_t count = -1;
    groups->IsUserInGroup(name, count);
    // Tests for more than 0 rather than 1, because a user's groups may hold the name more than
    // once in different letter case.
    EXPECT_EQ(count > 0, c.member) << c.group;
    EXPECT_GE(count, 0);
    ASSERT_EQ(searches.size(), 1u) << c.group;
    EXPECT_EQ(searches[0].status, c.status);
    EXPECT_EQ(searches[0].name, c.group);
    // The error text must be empty exactly when the status is kStatusOk.
    EXPECT_EQ(searches[0].error.empty(), c.status == kStatusOk);
  }
}

// The rights of an ordinary user, in a child process without root's.
TEST_F(GatewickClass, OrdinaryUserIsAdministratorOnlyThroughTheSetting) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  settings::testsupport::OpenFolder dir;
  const std::string hive = dir.path() + "/registry";
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  ASSERT_EQ(settings::createKey(settings::HKLM, kSecurityKey), settings::kSuccess);
  registerServer();
  // The hive was written by root, and the child under another user ID must be able to read it.
  ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);

  // "nobody" has the primary group "nogroup" on Debian.
  const auto nobodyGroups = vor::sysinfo::userGroups("nobody");
  if (nobodyGroups.empty()) GTEST_SKIP() << "no user nobody";
  // The first two settings name no group expected of this user and give 0. The third puts the
  // user's own first group behind "wheel", so the answer turns to -1 through the setting alone.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"", 0}, {"sudo;wheel", 0}, {"wheel;" + nobodyGroups.front(), -1}};
  for (const auto& [setting, expected] : cases) {
    setSecurity(kMachineAdministratorGroupsValue, setting);
    // The child is a separate process, so its findings come back as text; an empty text means that
    // the case passed.
    const std::string problems = settings::testsupport::inChildAs(
        settings::testsupport::kNobody, settings::testsupport::kNobody, {}, [&](std::vector<std::string>& fail) {
          auto groups = create();
          // Neither of the two possible answers, so a member that leaves it unset is noticed.
          std::int32_t admin = 99;
          groups->IsUserAdministrator(admin);
          if (admin != expected) fail.push_back("'" + setting + "': " + std::to_string(admin));
        });
    EXPECT_EQ(problems, "");
  }
  // root always is one.
  std::int32_t admin = 0;
  // Asked in the parent, which did not switch users.
  create()->IsUserAdministrator(admin);
  EXPECT_EQ(admin, -1);
}

}  // namespace

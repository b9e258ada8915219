// Helpers of the configuration data control tests: a scratch install folder
// with the suite's databases and its registry keys, the control's GetErr
// reports recorded, and rows written into ConfigurationData.
#pragma once

#include "config_control/malvordata/kestra_data.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vor::kestra::test {

namespace fs = std::filesystem;
using values::Variant;

// 7 March 2001 14:05:09 (the tests pin TZ=UTC).
inline std::chrono::system_clock::time_point fixedNow() { return std::chrono::system_clock::from_time_t(983973909); }

inline fs::path scratch() {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return base ? fs::path(base) : fs::temp_directory_path();
}

inline void setRegistry(std::string_view key, std::string_view value, std::string_view text) {
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), settings::kSuccess);
  ASSERT_EQ(k.setString(value, text), settings::kSuccess);
}

inline void deleteRegistryKey(std::string_view parent, std::string_view sub) {
  settings::Key k;
  if (settings::Key::open(settings::HKLM, parent, settings::KEY_ALL_ACCESS, k) == settings::kSuccess) k.deleteTree(sub);
}

inline db::Workspace admin() { return db::CreateWorkspace("", "admin", "", db::dbUseJet); }

// A GetErr report as the host saw it.
struct Report {
  std::string message;
  std::int32_t lParam;
  friend bool operator==(const Report&, const Report&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{\"" << r.message << "\", " << r.lParam << "}";
}

// A control whose GetErr reports are kept.
struct Recorded {
  explicit Recorded(ExecutiveFactory executive = {}, ApiLibraryFactory api = {})
      : control(std::move(executive), std::move(api)) {
    control.OnGetErr([this](const std::string& m, std::int32_t l) { reports.push_back({m, l}); });
  }
  KestraData control;
  std::vector<Report> reports;
};

// A scratch install (the three database files, INSTALLPATH naming it with a
// trailing "/", the shared database chosen).
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh install of the case's own: the rows another case added are
    // not this one's.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    install = scratch() / "cases" / (std::string(test->test_suite_name()) + "." + test->name()) / "install";
    fs::remove_all(install);
    fs::create_directories(install);
    configdb::CreateInstallDatabases(install, fixedNow());
    installText = install.string() + "/";
    setRegistry(install::kInstallPathKey, install::kInstallPathValue, installText);
    setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "TRUE");
  }

  fs::path config() const { return install / "Bin" / "MalvorDB.mdb"; }
  fs::path nodes() const { return install / "Bin" / "VorNemidAddrs.mdb"; }
  fs::path catalogTemplate() const { return install / "ZepCatalogs" / "KestraCatalog.mdb"; }

  fs::path install;
  std::string installText;
};

using Fields = std::vector<std::pair<std::string, Variant>>;

// Appends rows to `table` of the database at `path`.
inline void addRows(const fs::path& path, std::string_view table, const std::vector<Fields>& rows) {
  db::Workspace ws = admin();
  db::Database database = ws.OpenDatabase(path.string());
  db::Recordset rs = database.OpenRecordset(table, db::dbOpenTable);
  for (const auto& row : rows) {
    rs.AddNew();
    for (const auto& [name, value] : row) rs.Fields(name) = value;
    rs.Update();
  }
  rs.Close();
  database.Close();
  ws.Close();
}

// Every row of `table`, in table order, as field name -> value.
inline std::vector<std::vector<std::pair<std::string, Variant>>> readRows(const fs::path& path,
                                                                          std::string_view table) {
  std::vector<std::vector<std::pair<std::string, Variant>>> rows;
  db::Workspace ws = admin();
  db::Database database = ws.OpenDatabase(path.string());
  db::Recordset rs = database.OpenRecordset(table, db::dbOpenTable);
  if (rs.RecordCount() > 0) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      std::vector<std::pair<std::string, Variant>> row;
      for (int i = 0; i < rs.FieldCount(); ++i) row.emplace_back(rs.Fields(i).Name(), rs.Fields(i).Value());
      rows.push_back(std::move(row));
    }
  }
  rs.Close();
  database.Close();
  ws.Close();
  return rows;
}

inline Variant fieldOf(const std::vector<std::pair<std::string, Variant>>& row, std::string_view name) {
  for (const auto& [n, v] : row)
    if (n == name) return v;
  ADD_FAILURE() << "no field " << name;
  return {};
}

// Runs `fn` with the current folder set to `folder`.
template <class Fn>
void inFolder(const fs::path& folder, Fn&& fn) {
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  try {
    fn();
  } catch (...) {
    fs::current_path(before);
    throw;
  }
  fs::current_path(before);
}

}  // namespace vor::kestra::test

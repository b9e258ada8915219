// Helpers shared by the database tests: a scratch folder per test, small
// tables shaped like the suite's, and child processes that report back.
#pragma once

#include "platform/db/db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace vor::db::testing {

namespace fs = std::filesystem;

inline fs::path scratchFolder() {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  std::string pattern = (fs::path(base ? base : "/tmp") / "dbtest.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline Workspace adminWorkspace() { return CreateWorkspace("", "admin", "", dbUseJet); }

inline FieldDef field(std::string name, DataType type, int size = 0, int attributes = 0) {
  FieldDef f;
  f.Name = std::move(name);
  f.Type = type;
  f.Size = size;
  f.Attributes = attributes;
  return f;
}

inline IndexDef index(std::string name, std::vector<IndexField> fields, bool primary = false, bool unique = false) {
  IndexDef ix;
  ix.Name = std::move(name);
  ix.Fields = std::move(fields);
  ix.Primary = primary;
  ix.Unique = unique;
  return ix;
}

// A device table like the configuration database's: an AutoNumber key with
// index "PrimaryKey", texts, a whole number with its own index, a Yes/No.
inline void addDeviceTable(Database& db) {
  TableDef td = db.CreateTableDef("ConfigurationData");
  td.Fields().Append(field("EmulatorID", dbLong, 0, dbAutoIncrField));
  auto type = field("Device_Type", dbText, 50);
  type.AllowZeroLength = true;
  td.Fields().Append(type);
  auto ip = field("Kestra_Nem_IP_Address", dbText, 15);
  ip.AllowZeroLength = true;
  td.Fields().Append(ip);
  td.Fields().Append(field("Port_Numbers", dbLong));
  td.Fields().Append(field("Tessly", dbBoolean));
  td.Fields().Append(field("DirectiveIDReference", dbLong));
  td.Indexes().Append(index("PrimaryKey", {{"EmulatorID"}}, true));
  td.Indexes().Append(index("DirectiveIDReference", {{"DirectiveIDReference"}}));
  db.TableDefs().Append(td);
}

// A table keyed by a text, as the engineer groups are.
inline void addGroupTable(Database& db) {
  TableDef td = db.CreateTableDef("SecurityGroup");
  td.Fields().Append(field("EngineerGroup", dbText, 255));
  td.Indexes().Append(index("PrimaryKey", {{"EngineerGroup"}}, true));
  db.TableDefs().Append(td);
}

inline void addDevice(Recordset& rs, const std::string& type, int port, int directive = 0) {
  rs.AddNew();
  rs.Fields("Device_Type") = type;
  rs.Fields("Port_Numbers") = port;
  rs.Fields("DirectiveIDReference") = directive;
  rs.Update();
}

// Runs `fn` in a child process and returns what it returned, or "DbError
// <number>" / "exception <text>" when it threw. The child never returns into
// the test framework.
inline std::string inChild(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string result;
    try {
      result = fn();
    } catch (const DbError& e) {
      result = "DbError " + std::to_string(e.number());
    } catch (const std::exception& e) {
      result = std::string("exception ") + e.what();
    }
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// A child started now and joined later, for tests where parent and child
// take turns; the pipes carry one byte per turn.
class Child {
 public:
  explicit Child(std::function<std::string(Child&)> fn) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0 || ::pipe(result_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild_[1]);
      ::close(toParent_[0]);
      ::close(result_[0]);
      inChild_ = true;
      std::string r;
      try {
        r = fn(*this);
      } catch (const DbError& e) {
        r = "DbError " + std::to_string(e.number());
      } catch (const std::exception& e) {
        r = std::string("exception ") + e.what();
      }
      (void)!::write(result_[1], r.data(), r.size());
      ::_exit(0);
    }
    ::close(toChild_[0]);
    ::close(toParent_[1]);
    ::close(result_[1]);
  }
  ~Child() {
    if (!joined_ && !inChild_) join();
  }

  // From either side: tell the other side to go on / wait until it says so.
  void signal() { (void)!::write(inChild_ ? toParent_[1] : toChild_[1], "x", 1); }
  bool wait() {
    char c;
    return ::read(inChild_ ? toChild_[0] : toParent_[0], &c, 1) == 1;
  }

  std::string join() {
    joined_ = true;
    ::close(toChild_[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(result_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(result_[0]);
    ::close(toParent_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return out;
  }

 private:
  pid_t pid_ = -1;
  int toChild_[2]{};
  int toParent_[2]{};
  int result_[2]{};
  bool inChild_ = false;
  bool joined_ = false;
};

// Expects `statement` to throw DbError `expected`.
#define EXPECT_DB_ERROR(expected, statement)                                                  \
  do {                                                                                        \
    try {                                                                                     \
      statement;                                                                              \
      ADD_FAILURE() << "no error from " #statement << ", expected " << (expected);            \
    } catch (const ::vor::db::DbError& e_) {                                                  \
      EXPECT_EQ(e_.number(), (expected)) << #statement << ": " << e_.description();           \
    }                                                                                         \
  } while (0)

}  // namespace vor::db::testing

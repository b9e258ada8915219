// Several processes on one database file, as the suite's programs share the
// configuration database: locks are waited for within bounds, open
// recordsets block nobody, and copies are consistent.
#include "platform/db/tests/db_test_support.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

using namespace vor::db;
using namespace vor::db::testing;
using namespace std::chrono_literals;
using vor::values::Variant;

namespace {

std::string integrity(const std::string& path) {
  sqlite3* h = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr);
    result = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no result";
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return result;
}

class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchFolder();
    path = (dir / "MalvorDB.mdb").string();
    Database db = adminWorkspace().CreateDatabase(path);
    addDeviceTable(db);
  }

  std::multiset<std::string> types() {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    std::multiset<std::string> r;
    while (!rs.Eof()) {
      r.insert(rs.Fields("Device_Type").Value().get<std::string>());
      rs.MoveNext();
    }
    return r;
  }

  fs::path dir;
  std::string path;
};

TEST_F(Processes, TwoWritersBothLandAndNothingIsCorrupted) {
  constexpr int kRows = 150;
  auto writer = [&](const char* type) {
    return [=, this](Child& c) -> std::string {
      // Each writer waits for the other's turns; how long a busy machine
      // makes a turn is not what this test is about, so the bound on the
      // wait (the product's 5 s) is set far beyond any turn.
      SetLockWait(std::chrono::minutes(2));
      c.wait();  // start together
      Database db = adminWorkspace().OpenDatabase(path);
      Recordset rs = db.OpenRecordset("ConfigurationData", dbOpenTable);
      for (int i = 0; i < kRows; ++i) {
        if (i % 10 == 0) {
          // Now and then a transaction of three rows, holding the lock longer.
          db.BeginTrans();
          for (int j = 0; j < 3; ++j) addDevice(rs, std::string(type) + "-tx", i);
          db.CommitTrans();
        }
        addDevice(rs, type, i);
      }
      return "ok";
    };
  };
  Child a(writer("A"));
  Child b(writer("B"));
  a.signal();
  b.signal();
  EXPECT_EQ(a.join(), "ok");
  EXPECT_EQ(b.join(), "ok");

  auto all = types();
  EXPECT_EQ(all.count("A"), static_cast<std::size_t>(kRows));
  EXPECT_EQ(all.count("B"), static_cast<std::size_t>(kRows));
  EXPECT_EQ(all.count("A-tx"), 45u);
  EXPECT_EQ(all.count("B-tx"), 45u);
  EXPECT_EQ(integrity(path), "ok");

  Database db = adminWorkspace().OpenDatabase(path);
  Recordset rs = db.OpenRecordset("ConfigurationData");
  rs.Index("PrimaryKey");
  int expected = 1;
  while (!rs.Eof()) {
    EXPECT_EQ(rs.Fields("EmulatorID").Value(), Variant(std::int32_t{expected++}));
    rs.MoveNext();
  }
}

TEST_F(Processes, AWriterWaitsForTheLockAndGivesUpAfterItsBound) {
  Child holder([&](Child& c) -> std::string {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    db.BeginTrans();
    addDevice(rs, "held", 1);
    c.signal();
    c.wait();
    db.CommitTrans();
    return "ok";
  });
  ASSERT_TRUE(holder.wait());

  // Readers go on while the lock is held, and see only committed rows.
  EXPECT_TRUE(types().empty());

  // A short bound runs out: the engine's "locked" error, nothing written.
  EXPECT_EQ(inChild([&] {
              SetLockWait(100ms);
              Database db = adminWorkspace().OpenDatabase(path);
              Recordset rs = db.OpenRecordset("ConfigurationData");
              try {
                addDevice(rs, "impatient", 2);
              } catch (const DbError& e) {
                return "Update " + std::to_string(e.number());
              }
              return std::string("written");
            }),
            "Update 3260");
  EXPECT_EQ(inChild([&] {
              SetLockWait(100ms);
              Database db = adminWorkspace().OpenDatabase(path);
              db.BeginTrans();
              return std::string("begun");
            }),
            "DbError 3260");

  // A long one waits until the holder commits, then writes.
  Child patient([&](Child& c) -> std::string {
    SetLockWait(60s);
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    c.signal();
    addDevice(rs, "patient", 3);
    return "ok";
  });
  ASSERT_TRUE(patient.wait());
  std::this_thread::sleep_for(200ms);  // lets the patient writer reach its wait
  holder.signal();
  EXPECT_EQ(holder.join(), "ok");
  EXPECT_EQ(patient.join(), "ok");
  EXPECT_EQ(types(), (std::multiset<std::string>{"held", "patient"}));
  EXPECT_EQ(integrity(path), "ok");
}

TEST_F(Processes, AnOpenRecordsetBlocksNoWriterAndSeesRowsDeletedUnderIt) {
  Database db = adminWorkspace().OpenDatabase(path);
  Recordset rs = db.OpenRecordset("ConfigurationData");
  for (const char* t : {"r1", "r2", "r3", "r4"}) addDevice(rs, t, 1);
  Recordset query = db.OpenRecordset("SELECT * FROM ConfigurationData ORDER BY Device_Type DESC");  // on r4
  rs.MoveFirst();
  rs.MoveNext();  // on r2
  rs.Edit();
  rs.Fields("Port_Numbers") = 99;  // pending, not yet written

  // With no patience at all, the other process still writes at once.
  EXPECT_EQ(inChild([&] {
              SetLockWait(0ms);
              Database other = adminWorkspace().OpenDatabase(path);
              Recordset o = other.OpenRecordset("ConfigurationData");
              addDevice(o, "r5", 5);
              o.Index("PrimaryKey");
              o.Seek("=", 2);
              o.Edit();
              o.Fields("Device_Type") = "r2-renamed";
              o.Update();
              o.Seek("=", 3);
              o.Delete();
              return std::string("ok");
            }),
            "ok");

  // Our pending edit of another field of r2 lands beside theirs.
  rs.Update();
  rs.Edit();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("r2-renamed"));
  EXPECT_EQ(rs.Fields("Port_Numbers").Value(), Variant(std::int32_t{99}));
  rs.CancelUpdate();
  rs.MoveNext();  // r3, deleted by the other process
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Fields("Device_Type").Value());
  EXPECT_DB_ERROR(err::RecordDeleted, rs.Edit());
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("r4"));
  EXPECT_EQ(rs.RecordCount(), 4);
  rs.MoveLast();  // a table-type recordset sees the added row
  EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant("r5"));
  query.MoveNext();  // the query's keyset is as it was opened: r3 is gone
  EXPECT_DB_ERROR(err::RecordDeleted, query.Fields("Device_Type").Value());
  EXPECT_EQ(integrity(path), "ok");
}

TEST_F(Processes, CopiesAreConsistentWhileAnotherProcessWrites) {
  // The writer adds rows in pairs, each pair one transaction, so every
  // committed state holds an even number of rows.
  Child writer([&](Child& c) -> std::string {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    for (int i = 0; i < 400; ++i) {
      db.BeginTrans();
      addDevice(rs, "pair", i);
      addDevice(rs, "pair", i);
      db.CommitTrans();
      if (i == 0) c.signal();
    }
    return "ok";
  });
  ASSERT_TRUE(writer.wait());
  // A writer this busy can keep a reader out for seconds on a loaded
  // machine; this test is about what a copy holds, so the copies wait.
  struct LockWaitKept {
    std::chrono::milliseconds wait = LockWait();
    ~LockWaitKept() { SetLockWait(wait); }
  } kept;
  SetLockWait(60s);
  const std::string target = (dir / "VorDB_7.mdb").string();
  for (int i = 0; i < 15; ++i) {
    CopyDatabase(path, target);
    ASSERT_EQ(integrity(target), "ok");
    Database copy = adminWorkspace().OpenDatabase(target, false, true);
    const int n = copy.OpenRecordset("ConfigurationData").RecordCount();
    EXPECT_EQ(n % 2, 0) << n;
    EXPECT_GE(n, 2);
  }
  EXPECT_EQ(writer.join(), "ok");
  CopyDatabase(path, target);
  Database copy = adminWorkspace().OpenDatabase(target);
  EXPECT_EQ(copy.OpenRecordset("ConfigurationData").RecordCount(), 800);
  EXPECT_EQ(integrity(path), "ok");
}

// A source in write-ahead-log mode holds its newest rows in the log until a
// checkpoint: the copy has them, whether synced or scratch.
TEST_F(Processes, ACopyOfALoggedSourceHoldsTheRowsStillInItsLog) {
  {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    addDevice(rs, "before", 1);
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Kept open over the copies, so that no last close moves the log into
  // the file.
  Database db = adminWorkspace().OpenDatabase(path);
  Recordset rs = db.OpenRecordset("ConfigurationData");
  addDevice(rs, "logged", 2);
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);
  for (const CopyKind kind : {CopyKind::Kept, CopyKind::Scratch}) {
    const std::string target = (dir / "VorDB_8.mdb").string();
    CopyDatabase(path, target, kind);
    EXPECT_EQ(integrity(target), "ok");
    Database copy = adminWorkspace().OpenDatabase(target, false, true);
    EXPECT_EQ(copy.OpenRecordset("ConfigurationData").RecordCount(), 2);
  }
  sqlite3_close(raw);
}

TEST_F(Processes, CopyFailuresLeaveTheTargetAsItWas) {
  const std::string target = (dir / "KestraCatalog_7.mdb").string();
  CopyDatabase(path, target);
  {
    std::ofstream(dir / "notes.txt") << "not a database";
  }
  EXPECT_DB_ERROR(err::FileNotFound, CopyDatabase((dir / "missing.mdb").string(), target));
  EXPECT_DB_ERROR(err::UnrecognizedFormat, CopyDatabase((dir / "notes.txt").string(), target));
  EXPECT_DB_ERROR(err::InvalidPath, CopyDatabase(path, (dir / "nowhere" / "x.mdb").string()));
  EXPECT_DB_ERROR(err::InvalidPath, CopyDatabase(path, dir.string()));
  Database copy = adminWorkspace().OpenDatabase(target);
  EXPECT_NO_THROW(copy.OpenRecordset("ConfigurationData"));
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().string().find(".copying."), std::string::npos) << e.path();
  }
}

// Reading needs only read access: a shared open of a file the user cannot
// write, or in a folder that takes no journal, opens read-only, whether asked
// for or not, and only writes fail. An exclusive open is made to write and
// needs write access.
TEST_F(Processes, AFileTheUserCannotWriteOpensReadOnly) {
  {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    addDevice(rs, "Lyr-1", 1);
  }
  auto attempt = [&] {
    std::string r;
    for (bool readOnly : {false, true}) {
      Database db = adminWorkspace().OpenDatabase(path, false, readOnly);
      Recordset rs = db.OpenRecordset("ConfigurationData");
      r += "read " + rs.Fields("Device_Type").Value().get<std::string>() + (db.Updatable() ? " updatable;" : ";");
      try {
        rs.Edit();
        r += "edited;";
      } catch (const DbError& e) {
        r += "edit " + std::to_string(e.number()) + ";";
      }
    }
    try {
      adminWorkspace().OpenDatabase(path, true, false);
      r += "exclusive opened";
    } catch (const DbError& e) {
      r += "exclusive " + std::to_string(e.number());
    }
    return r;
  };
  // Permission bits do not stop root, so a root run tries as "nobody".
  auto asUser = [&](std::function<void()> prepare) {
    return inChild([&] {
      prepare();
      if (::geteuid() == 0) {
        if (const char* s = std::getenv("VOR_TEST_SCRATCH")) ::chmod(s, 0755);
        ::chmod(dir.c_str(), 0755);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("cannot drop privileges");
      }
      return attempt();
    });
  };
  const std::string readOnly = "read Lyr-1;edit 3027;read Lyr-1;edit 3027;exclusive 3051";
  EXPECT_EQ(asUser([&] { ::chmod(path.c_str(), 0444); }), readOnly);
  // A folder the user cannot write holds no journal: read-only as well.
  EXPECT_EQ(asUser([&] {
              ::chmod(path.c_str(), 0666);
              ::chmod(dir.c_str(), 0555);
            }),
            readOnly);
  ::chmod(dir.c_str(), 0755);
}

TEST_F(Processes, AnExclusiveOpenKeepsOtherProcessesOut) {
  Database mine = adminWorkspace().OpenDatabase(path, true, false);
  Recordset rs = mine.OpenRecordset("ConfigurationData");
  addDevice(rs, "mine", 1);
  auto tryOpen = [&] {
    return inChild([&] {
      SetLockWait(100ms);
      Database db = adminWorkspace().OpenDatabase(path);
      return std::to_string(db.OpenRecordset("ConfigurationData").RecordCount());
    });
  };
  EXPECT_EQ(tryOpen(), "DbError 3356");
  mine.Close();
  EXPECT_EQ(tryOpen(), "1");
}

}  // namespace

// Rows are read ahead in batches: what another process changed or deleted
// shows by the walk's next batch, what this program wrote shows at once, and
// a row moved back onto is read again. Every kind of recordset walks alike.
// A table-type recordset opens on its first row without reading its row
// ids: rows another process adds before the walk's first move are in the
// walk, as after a MoveFirst. A dynaset keeps the rows it was opened with.
TEST_F(Processes, ATableOpenedBeforeAnotherProcessAddsRowsWalksThem) {
  {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    for (const char* t : {"r1", "r2"}) addDevice(rs, t, 1);
  }
  Database db = adminWorkspace().OpenDatabase(path);
  Recordset table = db.OpenRecordset("ConfigurationData");
  Recordset query = db.OpenRecordset("SELECT * FROM ConfigurationData ORDER BY EmulatorID", dbOpenDynaset);
  ASSERT_EQ(table.Fields("Device_Type").Value(), Variant("r1"));
  ASSERT_EQ(inChild([&] {
              Database other = adminWorkspace().OpenDatabase(path);
              Recordset o = other.OpenRecordset("ConfigurationData");
              addDevice(o, "r3", 3);
              o.Index("PrimaryKey");
              o.Seek("=", 1);
              o.Delete();
              return std::string("ok");
            }),
            "ok");
  // The first row was read when the table opened; gone now, the walk goes
  // on from where it stood.
  EXPECT_EQ(table.Fields("Device_Type").Value(), Variant("r1"));
  auto walk = [](Recordset& rs) {
    std::vector<std::string> seen;
    for (rs.MoveNext(); !rs.Eof(); rs.MoveNext()) {
      try {
        seen.push_back(rs.Fields("Device_Type").Value().get<std::string>());
      } catch (const DbError& e) {
        seen.push_back(e.number() == err::RecordDeleted ? "deleted" : "fault");
      }
    }
    return seen;
  };
  EXPECT_EQ(walk(table), (std::vector<std::string>{"r2", "r3"}));
  EXPECT_EQ(walk(query), (std::vector<std::string>{"r2"}));

  // An empty table opens at its end, at its start as well.
  ASSERT_EQ(inChild([&] {
              Database other = adminWorkspace().OpenDatabase(path);
              Recordset o = other.OpenRecordset("ConfigurationData");
              while (!o.Eof()) {
                o.Delete();
                o.MoveNext();
              }
              return std::string("ok");
            }),
            "ok");
  Recordset empty = db.OpenRecordset("ConfigurationData");
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.Bof());
  EXPECT_DB_ERROR(err::NoCurrentRecord, empty.MoveNext());
}

TEST_F(Processes, BatchReadsShowOtherProcessesChangesByTheNextBatch) {
  constexpr int kRows = 200;
  {
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset("ConfigurationData");
    db.BeginTrans();
    for (int i = 1; i <= kRows; ++i) addDevice(rs, "row" + std::to_string(i), i);
    db.CommitTrans();
  }
  struct Case {
    const char* source;
    std::optional<RecordsetType> type;
  } cases[] = {
      {"ConfigurationData", dbOpenTable},
      {"SELECT * FROM ConfigurationData ORDER BY EmulatorID", dbOpenDynaset},
      {"SELECT * FROM ConfigurationData ORDER BY EmulatorID", dbOpenSnapshot},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ++round;
    const std::string tag = "r" + std::to_string(round) + "-";
    Database db = adminWorkspace().OpenDatabase(path);
    Recordset rs = db.OpenRecordset(c.source, c.type);
    Recordset mine = db.OpenRecordset("ConfigurationData");
    mine.Index("PrimaryKey");
    // Ten rows into the walk, with the next rows read ahead ...
    for (int i = 1; i < 10; ++i) rs.MoveNext();
    ASSERT_EQ(rs.Fields("Port_Numbers").Value(), Variant(std::int32_t{10}));
    // ... another process changes one row further on, deletes another and
    // changes the row just ahead, while this program changes one itself.
    const int deleted = 120 + round;
    ASSERT_EQ(inChild([&] {
                Database other = adminWorkspace().OpenDatabase(path);
                Recordset o = other.OpenRecordset("ConfigurationData");
                o.Index("PrimaryKey");
                o.Seek("=", 100);
                o.Edit();
                o.Fields("Device_Type") = tag + "theirs";
                o.Update();
                o.Seek("=", 11);
                o.Edit();
                o.Fields("Device_Type") = tag + "next";
                o.Update();
                o.Seek("=", deleted);
                o.Delete();
                return std::string("ok");
              }),
              "ok");
    mine.Seek("=", 12);
    mine.Edit();
    mine.Fields("Device_Type") = tag + "mine";
    mine.Update();

    std::vector<std::string> seen;
    int rows = 10;
    for (rs.MoveNext(); !rs.Eof(); rs.MoveNext()) {
      ++rows;
      try {
        rs.Fields("EmulatorID").Value();
      } catch (const DbError& e) {
        EXPECT_EQ(e.number(), err::RecordDeleted);
        seen.push_back("deleted");
        continue;
      }
      const int id = rs.Fields("EmulatorID").Value().get<std::int32_t>();
      const std::string type = rs.Fields("Device_Type").Value().get<std::string>();
      if (type.rfind(tag, 0) == 0) seen.push_back(std::to_string(id) + ":" + type);
    }
    // The row right after the current one may still come from the batch read
    // before the change; every later one shows it.
    std::vector<std::string> expected = {"12:" + tag + "mine", "100:" + tag + "theirs", "deleted"};
    if (!seen.empty() && seen.front() == "11:" + tag + "next") expected.insert(expected.begin(), seen.front());
    EXPECT_EQ(seen, expected);
    // The keyset read at the start holds the row deleted during the walk.
    EXPECT_EQ(rows, kRows - round + 1);

    // Moving back onto a row reads it again.
    rs.MoveLast();
    rs.MovePrevious();
    const Variant before = rs.Fields("EmulatorID").Value();
    ASSERT_EQ(inChild([&] {
                Database other = adminWorkspace().OpenDatabase(path);
                Recordset o = other.OpenRecordset("ConfigurationData");
                o.Index("PrimaryKey");
                o.Seek("=", before);
                o.Edit();
                o.Fields("Device_Type") = tag + "later";
                o.Update();
                return std::string("ok");
              }),
              "ok");
    rs.MoveNext();
    rs.MovePrevious();
    EXPECT_EQ(rs.Fields("Device_Type").Value(), Variant(tag + "later"));
  }
}

TEST_F(Processes, CommittedStateMovesWithEveryCommitAndOnlyThen) {
  Database db = adminWorkspace().OpenDatabase(path);
  const std::optional<FileState> start = db.CommittedState();
  ASSERT_TRUE(start.has_value());
  // Reading changes nothing, nor does a transaction rolled back.
  {
    Recordset rs = db.OpenRecordset("ConfigurationData");
    while (!rs.Eof()) rs.MoveNext();
    db.BeginTrans();
    addDevice(rs, "undone", 1);
    db.Rollback();
  }
  EXPECT_EQ(db.CommittedState(), start);
  // Another process's commit moves it; so does this program's, by one, and
  // inside the transaction it is the state the transaction began on.
  ASSERT_EQ(inChild([&] {
              Database other = adminWorkspace().OpenDatabase(path);
              Recordset o = other.OpenRecordset("ConfigurationData");
              addDevice(o, "theirs", 2);
              return std::string("ok");
            }),
            "ok");
  const std::optional<FileState> afterTheirs = db.CommittedState();
  ASSERT_TRUE(afterTheirs.has_value());
  EXPECT_NE(afterTheirs, start);
  db.BeginTrans();
  EXPECT_EQ(db.CommittedState(), afterTheirs);
  Recordset rs = db.OpenRecordset("ConfigurationData");
  addDevice(rs, "mine", 3);
  addDevice(rs, "mine too", 4);
  db.CommitTrans();
  FileState expected = *afterTheirs;
  ++expected.changeCounter;
  EXPECT_EQ(db.CommittedState(), expected);
  // A copy put in the file's place is another file, whatever its counter.
  rs.Close();
  db.Close();
  CopyDatabase(path, path + ".copy");
  CopyDatabase(path + ".copy", path);
  EXPECT_NE(adminWorkspace().OpenDatabase(path).CommittedState(), expected);
}

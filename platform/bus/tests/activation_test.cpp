// Activation of every kind of server and the life of a server process:
// registration switches, start on creation, one process or one per object,
// the idle end, losers of a start race, clients that die, a lost bus. The
// servers are the test servers (test_server.cpp), each test on a bus of
// its own.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>

#include "platform/bus/in_process.h"
#include "platform/bus/tests/bus_test_support.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"
#include "platform/clock/clock.h"
#include "testing/support/standard_error_to.h"
#include "testing/support/variable_for_a_while.h"

namespace vor::bus::testing {
namespace {

TEST_F(BusActivationTest, RegistrationSwitchesWriteAndRemoveTheClassTableEntry) {
  auto entry = ClassTable::find(kMultiProgId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->kind, ClassKind::MultipleUse);
  EXPECT_EQ(entry->server, testServerPath("bus_test_multi"));
  EXPECT_EQ(ClassTable::find(kMultiClsid)->progId(), kMultiProgId);
  EXPECT_EQ(ClassTable::find("bustest.multi")->clsid, kMultiClsid);
  EXPECT_EQ(ClassTable::find(kSingleProgId)->kind, ClassKind::SingleUse);
  EXPECT_EQ(ClassTable::find(kWindowProgId)->kind, ClassKind::WindowProgram);

  for (const char* unreg : {"/UNREGSERVER", "-unregserver", "/UnregServer"}) {
    ASSERT_EQ(runTestServer("bus_test_multi", {unreg}), 0);
    EXPECT_FALSE(ClassTable::find(kMultiProgId)) << unreg;
    EXPECT_FALSE(ClassTable::find(kMultiClsid)) << unreg;
    for (const char* reg : {"/regserver", "-REGSERVER"}) {
      ASSERT_EQ(runTestServer("bus_test_multi", {reg}), 0);
      EXPECT_TRUE(ClassTable::find(kMultiProgId)) << reg;
    }
    ASSERT_EQ(runTestServer("bus_test_multi", {unreg}), 0);
  }
  // A registration switch never starts serving.
  EXPECT_EQ(startsOf("bus_test_multi"), 0);
  try {
    Object::create(kMultiProgId);
    ADD_FAILURE() << "created an unregistered class";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ClassNotRegistered);
    EXPECT_EQ(e.number(), 429);
  }
}

TEST_F(BusActivationTest, UnregisteringACopyLeavesTheClassOfTheProgramThatRegisteredIt) {
  const QString copy = QString::fromStdString(testServerDir()) + QStringLiteral("/copy/bus_test_multi");
  QDir().mkpath(QFileInfo(copy).absolutePath());
  ASSERT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/bus_test_server"), copy));
  auto run = [&](const char* word) {
    QProcess p;
    p.start(copy, {QString::fromLatin1(word)});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  ASSERT_EQ(run("/UnregServer"), 0);
  ASSERT_TRUE(ClassTable::find(kMultiProgId));
  EXPECT_EQ(ClassTable::find(kMultiProgId)->server, testServerPath("bus_test_multi"));
  // Once the copy has registered the class itself, its switch removes it.
  ASSERT_EQ(run("-RegServer"), 0);
  EXPECT_EQ(ClassTable::find(kMultiClsid)->server, copy.toStdString());
  ASSERT_EQ(run("-UnregServer"), 0);
  EXPECT_FALSE(ClassTable::find(kMultiProgId));
  // And the original program's switch now finds nothing of its own to remove.
  ASSERT_EQ(runTestServer("bus_test_multi", {QStringLiteral("-RegServer")}), 0);
  ClassTable::add({kMultiClsid, {kMultiProgId}, ClassKind::MultipleUse, copy.toStdString(), "taken over"});
  ASSERT_EQ(runTestServer("bus_test_multi", {QStringLiteral("/UnregServer")}), 0);
  EXPECT_EQ(ClassTable::find(kMultiProgId)->server, copy.toStdString());
}

TEST(BusClassTableTest, RegistrationReplacesAndRemovalSparesAProgIdTakenOver) {
  const std::string v1 = "{6F1C2A10-0000-4000-8000-0000000000C1}", v2 = "{6F1C2A10-0000-4000-8000-0000000000C2}";
  ClassTable::add({v1, {"Test.Thing.1", "Test.Thing"}, ClassKind::MultipleUse, "/opt/a", "first"});
  ClassTable::add({v1, {"Test.Thing.1", "Test.Thing"}, ClassKind::SingleUse, "/opt/b", "again"});
  auto e = ClassTable::find("TEST.THING");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, ClassKind::SingleUse);
  EXPECT_EQ(e->server, "/opt/b");
  EXPECT_EQ(e->progIds, (std::vector<std::string>{"Test.Thing.1", "Test.Thing"}));
  // Version 2 takes the version-independent ProgID over.
  ClassTable::add({v2, {"Test.Thing.2", "Test.Thing"}, ClassKind::MultipleUse, "/opt/c", ""});
  EXPECT_EQ(ClassTable::find("Test.Thing")->clsid, v2);
  EXPECT_TRUE(ClassTable::remove("Test.Thing.1"));
  EXPECT_FALSE(ClassTable::find(v1));
  EXPECT_FALSE(ClassTable::find("Test.Thing.1"));
  EXPECT_EQ(ClassTable::find("Test.Thing")->clsid, v2);
  EXPECT_FALSE(ClassTable::remove("Test.Thing.1"));
  EXPECT_FALSE(ClassTable::find("No.Such.Class"));
  EXPECT_FALSE(ClassTable::find("{not registered}"));
  EXPECT_FALSE(ClassTable::find("a\\b"));
  EXPECT_THROW(ClassTable::add({"no braces", {"X.Y"}, ClassKind::MultipleUse, "/x", ""}), Error);
}

TEST_F(BusActivationTest, AMultipleUseServerServesEveryClientAndEndsFiveSecondsAfterTheLast) {
  Object a = Object::create(kMultiProgId);
  Object b = Object::create(kMultiClsid);
  const auto pid = pidOf(a);
  EXPECT_EQ(pidOf(b), pid);
  EXPECT_EQ(a.call("ObjectCount"), Value(2));
  a.release();
  b.release();
  // A client within the five seconds keeps the same process.
  Object c = Object::create(kMultiProgId);
  EXPECT_EQ(pidOf(c), pid);
  c.release();
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); }, 60));
  EXPECT_FALSE(nameOwned(wire::sharedServerName("bus_test_multi")));
  EXPECT_EQ(startsOf("bus_test_multi"), 1);
  // The next client starts it anew.
  Object d = Object::create(kMultiProgId);
  EXPECT_NE(pidOf(d), pid);
}

TEST_F(BusActivationTest, ASingleUseClassGetsAProcessPerObject) {
  Object a = Object::create(kSingleProgId);
  Object b = Object::create(kSingleProgId);
  const auto pa = pidOf(a), pb = pidOf(b);
  EXPECT_NE(pa, pb);
  EXPECT_TRUE(nameOwned(wire::singleUseServerName("bus_test_single", pa)));
  a.release();
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pa); }));
  EXPECT_EQ(b.call("Echo", {"b lives"}), Value("b lives"));
}

TEST_F(BusActivationTest, AClassOfAWindowProgramStartsTheProgramOnlyWhenItIsNotRunning) {
  Object a = Object::create(kWindowProgId);
  Object b = Object::create(kWindowProgId);
  EXPECT_EQ(pidOf(a), pidOf(b));
  EXPECT_EQ(startsOf("bus_test_window"), 1);
  const auto pid = pidOf(a);
  a.call("Quit");
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); }));

  // Started by hand, without "-Embedding": it serves just the same.
  QProcess byHand;
  byHand.start(QString::fromStdString(testServerPath("bus_test_window")), QStringList{});
  ASSERT_TRUE(pumpUntil([&] { return byHand.canReadLine(); }));
  Object c = Object::create(kWindowProgId);
  EXPECT_EQ(pidOf(c), byHand.processId());
  EXPECT_EQ(startsOf("bus_test_window"), 2);
  c.call("Quit");
  EXPECT_TRUE(byHand.waitForFinished(30000));
}

// A window program that is ending refuses creations while it still holds
// its name: the creation waits for the name to go and starts the program anew.
TEST_F(BusActivationTest, ACreationThatMeetsAnEndingServerStartsTheProgramOnceItsNameIsFree) {
  QProcess ending;
  ending.start(QString::fromStdString(testServerPath("bus_test_window")), {QStringLiteral("--ending"), QStringLiteral("600")});
  ASSERT_TRUE(pumpUntil([&] { return ending.canReadLine(); }));
  const int startsBefore = startsOf("bus_test_window");
  Object o = Object::create(kWindowProgId);
  EXPECT_NE(pidOf(o), ending.processId());
  EXPECT_EQ(startsOf("bus_test_window"), startsBefore + 1);
  o.call("Quit");
  ending.kill();
  ending.waitForFinished();
}

// A creation that found a shared server's owner just as that server ends:
// the server is in this process, on a connection of its own, and is taken to
// a point of its end between the owner's lookup and the creation's arrival.
class ActivationWhileEnding : public BusActivationTest {
 protected:
  void TearDown() override {
    detail::beforeCreationReachesOwner() = nullptr;
    if (release_.joinable()) release_.join();
    server_.reset();
    serverBus_.reset();
  }

  std::unique_ptr<Bus> serverBus_;
  std::unique_ptr<Server> server_;
  std::thread release_;
};

TEST_F(ActivationWhileEnding, ACreationAtAnyPointOfItsServersEndGetsAnObjectFromAServerThatServes) {
  const QString name = wire::sharedServerName(QStringLiteral("bus_test_multi"));
  enum class Point { NameReleased, ObjectsGone, ObjectsGoneNameStillHeld, ConnectionClosed };
  const struct {
    Point point;
    const char* what;
  } points[] = {
      {Point::NameReleased, "its name released, its objects still there, refusing"},
      {Point::ObjectsGone, "its name released and its objects gone, its connection still open"},
      {Point::ObjectsGoneNameStillHeld, "its objects gone while it still holds its name until its connection closes"},
      {Point::ConnectionClosed, "its connection closed"},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    // A server of an earlier case that still serves its last five seconds.
    if (const pid_t earlier = Bus::session().processOf(name); earlier > 0 && earlier != ::getpid()) ::kill(earlier, SIGKILL);
    ASSERT_TRUE(pumpUntil([&] { return !nameOwned(name); }));
    // A closed connection is only sure once the server's process has gone
    // (in this process, copies of a connection keep it open), so that point
    // takes a server process, held past its idle rule by an object.
    QProcess byHand;
    Object holder;
    QString ending;
    if (p.point == Point::ConnectionClosed) {
      byHand.start(QString::fromStdString(testServerPath("bus_test_multi")), {QStringLiteral("-Embedding")});
      ASSERT_TRUE(pumpUntil([&] { return byHand.canReadLine(); }));
      holder = Object::create(kMultiProgId);
      ASSERT_EQ(pidOf(holder), byHand.processId());
      ending = Bus::session().nameOwner(name);
    } else {
      serverBus_ = Bus::open();
      server_ = std::make_unique<Server>("bus_test_multi", ClassKind::MultipleUse,
                                         std::vector<ServedClass>{thingClass(kMultiProgId, kMultiClsid)}, *serverBus_);
      ASSERT_TRUE(server_->start());
      ending = serverBus_->uniqueName();
    }
    ASSERT_EQ(Bus::session().nameOwner(name), ending);
    const int startsBefore = startsOf("bus_test_multi");

    bool reached = false;
    detail::beforeCreationReachesOwner() = [&](const QString& owner) {
      if (reached || owner != ending) return;
      reached = true;
      switch (p.point) {
        case Point::NameReleased:
          server_->stop();
          break;
        case Point::ObjectsGone:
          server_->stop();
          server_.reset();
          break;
        case Point::ObjectsGoneNameStillHeld:
          server_.reset();
          // The name goes with the connection, a little later.
          release_ = std::thread([bus = serverBus_.get(), name] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            bus->releaseName(name);
          });
          break;
        case Point::ConnectionClosed:
          // Its process ends at once: its connection closes with it.
          byHand.kill();
          byHand.waitForFinished(30000);
          break;
      }
    };
    CreateOptions options;
    options.startTimeout = std::chrono::seconds(60);
    std::int32_t pid = 0;
    try {
      Object o = Object::create(kMultiProgId, options);
      pid = pidOf(o);
      EXPECT_EQ(o.call("Echo", {"served"}), Value("served"));
    } catch (const Error& e) {
      ADD_FAILURE() << e.what() << " (" << e.detail() << ")";
    }
    EXPECT_TRUE(reached);
    EXPECT_NE(pid, 0);
    EXPECT_NE(pid, ::getpid()) << "created on the server that was ending";
    EXPECT_EQ(startsOf("bus_test_multi"), startsBefore + 1);

    detail::beforeCreationReachesOwner() = nullptr;
    if (release_.joinable()) release_.join();
    server_.reset();
    serverBus_.reset();
    holder.release();
  }
}

// A process that holds a shared server's name and never answers (stopped
// here): the creation gives up at its start bound, not at the longer bound
// of calls, and says that nobody answered rather than that anyone refused.
TEST_F(BusActivationTest, ACreationNobodyAnswersFailsAtItsStartBoundSayingSo) {
  const QString name = wire::sharedServerName(QStringLiteral("bus_test_multi"));
  // A server of an earlier case that still serves its last five seconds.
  if (const pid_t earlier = Bus::session().processOf(name); earlier > 0) ::kill(earlier, SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return !nameOwned(name); }));
  QProcess silent;
  silent.start(QString::fromStdString(testServerPath("bus_test_multi")), {QStringLiteral("-Embedding")});
  ASSERT_TRUE(pumpUntil([&] { return silent.canReadLine(); }));
  const auto pid = static_cast<pid_t>(silent.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  CreateOptions options;
  options.startTimeout = std::chrono::seconds(2);  // the call bound stays at its 30 s
  try {
    Object::create(kMultiProgId, options);
    ADD_FAILURE() << "created on a server that answers nothing";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::CannotCreate) << e.what();
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.text(), "The object cannot be created");
    EXPECT_THAT(e.detail(), ::testing::HasSubstr("did not answer the creation within 2000 ms")) << e.detail();
    EXPECT_THAT(e.detail(), ::testing::HasSubstr("process " + std::to_string(pid))) << e.detail();
    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("refused"))) << e.what();
  }
  ::kill(pid, SIGKILL);
  silent.waitForFinished(30000);
}

TEST_F(BusActivationTest, CreationFailuresAreErrorsACallerCanShow) {
  ClassEntry broken{"{6F1C2A10-0000-4000-8000-0000000000F1}", {"BusTest.Broken"}, ClassKind::MultipleUse,
                    testServerDir() + "/no_such_program", ""};
  ClassTable::add(broken);
  // A program that ends at once without serving: /bin/true under the name
  // of a server.
  QFile::link(QStringLiteral("/bin/true"), QString::fromStdString(testServerDir() + "/bus_test_quitter"));
  ClassEntry quitter{"{6F1C2A10-0000-4000-8000-0000000000F2}", {"BusTest.Quitter"}, ClassKind::SingleUse,
                     testServerDir() + "/bus_test_quitter", ""};
  ClassTable::add(quitter);
  ClassEntry inproc{"{6F1C2A10-0000-4000-8000-0000000000F3}", {"BusTest.InProc"}, ClassKind::InProcess, "Testkit", ""};
  ClassTable::add(inproc);
  for (const char* id : {"BusTest.Broken", "BusTest.Quitter", "BusTest.InProc"}) {
    try {
      Object::create(id);
      ADD_FAILURE() << id;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::CannotCreate) << id;
      EXPECT_EQ(e.number(), 429) << id;
      EXPECT_EQ(e.text(), "The object cannot be created") << id;
      EXPECT_NE(e.detail().find(id), std::string::npos) << e.detail();
    }
  }
}

// A server started by the bus writes its reports where its starter's
// standard error goes (here a file, as a terminal or a session's journal
// would be), or into the file VOR_BUS_SERVER_LOG names; its standard output
// goes to neither.
TEST_F(BusActivationTest, AServersStandardErrorIsItsStartersOrTheFileNamedForIt) {
  const std::string scratch = qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString();
  const std::string reporter = testServerDir() + "/bus_test_reporter";
  {
    std::ofstream script(reporter);
    script << "#!/bin/sh\necho \"report of the server\" >&2\necho \"output of the server\"\n";
  }
  QFile::setPermissions(QString::fromStdString(reporter), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ClassTable::add({"{6F1C2A10-0000-4000-8000-0000000000F6}", {"BusTest.Reporter"}, ClassKind::SingleUse, reporter, ""});
  auto text = [](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const struct {
    const char* what;
    bool named;  // VOR_BUS_SERVER_LOG names a file
  } cases[] = {{"the starter's standard error", false}, {"the file named for it", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string starters = scratch + "/starter-stderr-" + std::to_string(n);
    const std::string named = scratch + "/servers-" + std::to_string(n++) + ".log";
    vor::testsupport::VariableForAWhile log("VOR_BUS_SERVER_LOG", c.named ? named.c_str() : nullptr);
    {
      vor::testsupport::StandardErrorTo file(starters);
      ASSERT_TRUE(file.ok());
      // The script ends without serving: the creation fails once it has.
      EXPECT_THROW(Object::create("BusTest.Reporter"), Error);
    }
    const std::string& reports = c.named ? named : starters;
    EXPECT_TRUE(pumpUntil([&] { return text(reports).find("report of the server\n") != std::string::npos; }))
        << text(reports);
    EXPECT_THAT(text(reports), ::testing::Not(::testing::HasSubstr("output of the server")));
    if (c.named) {
      EXPECT_THAT(text(starters), ::testing::Not(::testing::HasSubstr("of the server")));
    }
  }
}

struct Widget {
  virtual ~Widget() = default;
  virtual int answer() const { return 42; }
};

TEST_F(BusActivationTest, InProcessClassesAreCreatedThroughTheClassTable) {
  const std::string clsid = "{6F1C2A10-0000-4000-8000-0000000000F4}";
  addInProcessClass<Widget>(clsid);
  EXPECT_THROW(createInProcess<Widget>("BusTest.Widget"), Error);  // not registered yet
  ClassTable::add({clsid, {"BusTest.Widget"}, ClassKind::InProcess, "Testkit", ""});
  EXPECT_EQ(createInProcess<Widget>("bustest.widget")->answer(), 42);
  EXPECT_EQ(createInProcess<Widget>(clsid)->answer(), 42);
  try {
    createInProcess<std::string>("BusTest.Widget");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errnum::kTypeMismatch);
  }
  try {
    createInProcess<Widget>(kMultiProgId);  // served out of process
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 429);
  }
  ClassTable::remove("BusTest.Widget");  // the uninstaller's unregistration
  try {
    createInProcess<Widget>("BusTest.Widget");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ClassNotRegistered);
  }
}

TEST_F(BusActivationTest, TwoClientsStartingTheServerAtOnceGetOneServer) {
  std::atomic<int> ready{0};
  std::int32_t pids[2] = {0, 0};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      Object o = Object::create(kMultiProgId);
      pids[i] = o.call("Pid").toLong();
    });
  for (auto& t : threads) t.join();
  EXPECT_NE(pids[0], 0);
  EXPECT_EQ(pids[0], pids[1]);

  // A copy started while another serves loses the race for the name and ends.
  EXPECT_EQ(runTestServer("bus_test_multi", {QStringLiteral("-Embedding")}), 3);
  EXPECT_EQ(Object::create(kMultiProgId).call("Pid"), Value(pids[0]));
}

TEST_F(BusActivationTest, ObjectsOfAClientProcessThatDiesAreReleased) {
  Object mine = Object::create(kMultiProgId);
  QProcess client;
  client.start(QString::fromStdString(testServerPath("bus_test_multi")),
               {QStringLiteral("--client"), QString::fromLatin1(kMultiProgId)});
  ASSERT_TRUE(pumpUntil([&] { return client.canReadLine(); }));
  EXPECT_EQ(mine.call("ObjectCount"), Value(2));
  client.kill();
  client.waitForFinished();
  EXPECT_TRUE(pumpUntil([&] { return mine.call("ObjectCount") == Value(1); }));
}

TEST_F(BusActivationTest, AServerEndsWhenItsBusGoesAway) {
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(pumpUntil([&] { return daemon.canReadLine(); }));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  QProcess server;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  server.setProcessEnvironment(env);
  server.start(QString::fromStdString(testServerPath("bus_test_window")), QStringList{});
  ASSERT_TRUE(pumpUntil([&] { return server.canReadLine(); }));
  EXPECT_EQ(server.readLine().trimmed(), "serving");
  daemon.kill();
  daemon.waitForFinished();
  EXPECT_TRUE(pumpUntil([&] { return server.state() == QProcess::NotRunning; }));
}

// DBUS_SESSION_BUS_ADDRESS as given (unset for nullptr) while it lives, then
// the test's own again: connections opened meanwhile read it.
struct BusAddressForAWhile : vor::testsupport::VariableForAWhile {
  explicit BusAddressForAWhile(const char* address) : VariableForAWhile("DBUS_SESSION_BUS_ADDRESS", address) {}
};

TEST_F(BusActivationTest, AServerStartedOnDemandServesOnItsClientsBus) {
  // A client on another bus than the one its environment names: the server
  // it starts joins the client's bus, not the environment's.
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(pumpUntil([&] { return daemon.canReadLine(); }));
  const QByteArray address = daemon.readLine().trimmed();
  std::unique_ptr<Bus> other;
  {
    BusAddressForAWhile there(address.constData());
    other = Bus::open();
  }
  ASSERT_TRUE(other->isConnected()) << other->unavailableReason();
  CreateOptions options;
  options.bus = other.get();
  options.startTimeout = std::chrono::seconds(10);
  Object thing = Object::create(kMultiProgId, options);
  const QString name = wire::sharedServerName(QStringLiteral("bus_test_multi"));
  const std::int32_t pid = pidOf(thing);
  EXPECT_EQ(other->processOf(name), pid);
  // A server of an earlier case may still serve there; this one must not.
  EXPECT_NE(Bus::session().processOf(name), pid) << "the server also serves on the bus of the client's environment";
  thing.release();
  daemon.kill();
  daemon.waitForFinished();
  EXPECT_TRUE(pumpUntil([&] { return !processRunning(pid); }));
}

TEST_F(BusActivationTest, OffTheBusCreatingSaysWhyAndStartsNoServer) {
  // A server that only notes that it was started.
  const std::string noted = qEnvironmentVariable("VOR_TEST_SCRATCH").toStdString() + "/recorder.started";
  const std::string recorder = testServerDir() + "/bus_test_recorder";
  {
    std::ofstream script(recorder);
    script << "#!/bin/sh\necho started >>'" << noted << "'\n";
  }
  QFile::setPermissions(QString::fromStdString(recorder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ClassTable::add({"{6F1C2A10-0000-4000-8000-0000000000F5}", {"BusTest.Recorder"}, ClassKind::SingleUse, recorder, ""});

  // No address, or only one that would start a bus (the runtime folder of
  // the test has no bus socket).
  const struct {
    const char* address;
    const char* why;
  } cases[] = {
      {nullptr, "no session bus: DBUS_SESSION_BUS_ADDRESS is not set"},
      {"autolaunch:", "no session bus: DBUS_SESSION_BUS_ADDRESS names none but one that would start a bus"},
      // What a program off the bus hands the programs it starts.
      {kOffTheBusAddress, "no session bus: the program that started this one had none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "unset");
    std::unique_ptr<Bus> off;
    {
      BusAddressForAWhile none(c.address);
      off = Bus::open();
    }
    EXPECT_FALSE(off->isConnected());
    EXPECT_THAT(off->unavailableReason(), ::testing::HasSubstr(c.why));
    CreateOptions options;
    options.bus = off.get();
    try {
      Object::create("BusTest.Recorder", options);
      ADD_FAILURE() << "created off the bus";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::CannotCreate);
      EXPECT_EQ(e.number(), 429);
      EXPECT_THAT(e.detail(), ::testing::HasSubstr(c.why));
    }
    // A server that has no bus either says so and does not serve.
    Server server("bus_test_offbus", ClassKind::MultipleUse, {thingClass(kMultiProgId, kMultiClsid)}, *off);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.offTheBus());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("bus_test_offbus: cannot serve its classes: " + std::string(c.why)));
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(noted))) << "a server was started off the bus";
}

}  // namespace
}  // namespace vor::bus::testing

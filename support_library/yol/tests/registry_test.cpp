/*
 * Checks the YOL event handles and YolCRegistry: opening keys, reading and writing values,
 * deleting, and notices of change. The tests prepare and inspect the hives through the
 * vor::settings functions and reach the same keys through YolCRegistry, so one side checks the
 * other. A notice needs Init first, then Subscribe, which arms it and hands out an event; once
 * fired, it stays silent until Resubscribe, and the last Unsubscribe lets the event go. Notices
 * arrive from a notifier at a time the test does not control, so tests wait for them with a bound.
 * To show that an event did not fire, a second subscriber marks the point where the notifier has
 * dealt with the change.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace vor::settings;
using vor::yol::fromUtf8;

namespace {

// 53 is the Windows code ERROR_BAD_NETPATH, expected for a machine name that is not this
// computer's. The bare results in the tests are such codes too: 2 not found, 5 access denied, 6
// invalid handle, 87 invalid parameter, 234 more data.
constexpr std::uint32_t kBadNetPath = 53;
const std::u16string kKeyPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest\\Watched";

// Generous bounds for things that happen at once; reached only on failure.
constexpr std::uint32_t kBoundMs = 10000;

// A successful wait takes the signal, because the events reset themselves. Calling this twice
// therefore needs two signals.
bool fired(YOL_HANDLE event, std::uint32_t ms = kBoundMs) { return YolWaitForEvent(event, ms) == YOL_WAIT_OBJECT_0; }

// Creates the key by default; a test that passes 0 for create must have made the key beforehand.
std::uint32_t openKey(YolCRegistry& reg, const std::u16string& path = kKeyPath, YOL_BOOL create = 1) {
  return reg.Init(path, create);
}

// A second subscriber on the same key: once its event has fired, the
// notifier has looked at every notice of the key for that change.
class Barrier {
 public:
  // Opens without creating, so the key must exist already. Build the barrier before the change it
  // is to mark, since only later changes fire it. EXPECT is used because the ASSERT macros return
  // a value-less statement that a constructor does not allow.
  explicit Barrier(const std::u16string& path = kKeyPath) {
    EXPECT_EQ(openKey(reg_, path, 0), 0u);
    EXPECT_EQ(reg_.Subscribe(&event_), 0u);
  }
  // Good for one change: the notice is not armed again, and the wait takes the signal.
  bool passed() { return fired(event_); }

 private:
  YolCRegistry reg_;
  // Null asks Subscribe to make an event and store it here.
  YOL_HANDLE event_ = nullptr;
};

}  // namespace

TEST(YolEvent, IsAutoResetWaitsOnTheSuiteClockAndClosesPerHold) {
  YOL_HANDLE e = YolCreateEvent();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(YolWaitForEvent(e, 0), YOL_WAIT_TIMEOUT);
  ASSERT_TRUE(YolSetEvent(e));
  EXPECT_EQ(YolWaitForEvent(e, 0), YOL_WAIT_OBJECT_0);
  EXPECT_EQ(YolWaitForEvent(e, 0), YOL_WAIT_TIMEOUT) << "the wait took the signal";

  // A time limit runs on the suite's clock: five simulated seconds end it.
  vor::clock::ManualClock clock;
  vor::clock::Clock::install(&clock);
  // Starts at 1, which is neither result the wait could give here, so the check after 4999 ms
  // shows that the thread has not finished.
  std::atomic<std::uint32_t> result{1};
  // The loop below holds the clock back until the wait has registered. If the clock moved first,
  // the 5000 ms would begin later and the steps of 4999 and 1 would not end them.
  std::thread waiter([&] { result = YolWaitForEvent(e, 5000); });
  while (clock.waiters() == 0) std::this_thread::yield();
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(result.load(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  waiter.join();
  EXPECT_EQ(result.load(), YOL_WAIT_TIMEOUT);
  // The clock is a local of this test, so it is taken out before it goes, and only after the
  // waiting thread has been joined.
  vor::clock::Clock::install(nullptr);

  EXPECT_TRUE(YolCloseHandle(e));
  // Cleared first, so the 6 read below must come from the YolSetEvent on the closed handle.
  YolSetLastError(0);
  EXPECT_FALSE(YolSetEvent(e));
  EXPECT_EQ(YolGetLastError(), 6u);
  EXPECT_EQ(YolWaitForEvent(e, 0), YOL_WAIT_FAILED);
  EXPECT_FALSE(YolCloseHandle(e));
  EXPECT_FALSE(YolSetEvent(nullptr));
}

TEST(RegistryKey, TheRootIsChosenByThePathsBeginningAndTheMachineByItsName) {
  // Makes the key that the cases with create 0 expect to find.
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest", "N", 1, CreateKey::Yes), kSuccess);
  const std::u16string self = fromUtf8(vor::sysinfo::computerName());
  struct Case {
    std::u16string path;
    std::u16string machine;
    YOL_BOOL create;
    std::uint32_t result;
    bool open;
  } cases[] = {
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", u"", 0, 0, true},
      {u"hkey_local_machine\\software\\VORTEST", u"", 0, 0, true},
      {u"HKEY_LOCAL_MACHINE", u"", 0, 0, true},
      {u"HKEY_LOCAL_MACHINE", u"", 1, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing", u"", 0, 2, false},
      {u"HKEY_CURRENT_USER\\Software\\Vortest", u"", 1, 0, true},
      {u"HKEY_CLASSES_ROOT\\Vortest.Class", u"", 1, 0, true},
      {u"HKEY_USERS\\.DEFAULT", u"", 1, 2, false},
      {u"HKEY_NOWHERE\\SOFTWARE", u"", 1, 2, false},
      {u"SOFTWARE\\Vortest", u"", 1, 2, false},
      {u"", u"", 1, 2, false},
      // The remote form: this computer by any of its names, nothing else.
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", self, 0, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", u"localhost", 0, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", u"\\\\127.0.0.1", 0, 0, true},
      {u"HKEY_LOCAL_MACHINE", u".", 0, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", u"ulvhost7", 0, kBadNetPath, false},
      {u"HKEY_CURRENT_USER\\Software\\Vortest", u"localhost", 1, 2, false},
      {u"HKEY_USERS\\.DEFAULT", u"localhost", 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vor::yol::toUtf8(c.path + u" on " + c.machine));
    // A new object for every case, because an object remembers the path of its last remote Init.
    YolCRegistry reg;
    EXPECT_EQ(reg.Init(c.path, c.machine, c.create), c.result);
    std::uint32_t n = 0;
    // An open key answers for a missing value; a closed one has no key.
    EXPECT_EQ(reg.GetValue(u"NoSuchValue", n), c.open ? 2u : 6u);
    // The "?" proves that GetCurrentKey overwrites the text, even when there is no path to give.
    std::u16string current = u"?";
    reg.GetCurrentKey(current);
    // Only the remote form records a path, and it does so even when Init fails: the case with
    // "ulvhost7" ends in 53 and still reports its path.
    EXPECT_EQ(current, c.machine.empty() ? u"" : c.path);
  }
  // These two keys exist only because their cases passed create 1.
  EXPECT_TRUE(keyExists(HKCU, "Software\\Vortest"));
  EXPECT_TRUE(keyExists(HKCR, "Vortest.Class"));

  // The local form keeps the path of the last remote one, Close forgets it.
  YolCRegistry reg;
  // The second Init opens a different key by the local form, so the path read afterwards can only
  // stem from this first call.
  ASSERT_EQ(reg.Init(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", u"localhost", 0), 0u);
  ASSERT_EQ(reg.Init(u"HKEY_LOCAL_MACHINE", 0), 0u);
  std::u16string current;
  reg.GetCurrentKey(current);
  EXPECT_EQ(current, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest");
  reg.Close();
  reg.GetCurrentKey(current);
  EXPECT_EQ(current, u"");
}

TEST(RegistryKey, ValuesAreReadAndWrittenByTheLibrarysRules) {
  ::setenv("VORTEST_HOME", "/srv/vortest", 1);
  const std::string key = "SOFTWARE\\Vortest\\Watched";
  // "Longest" and "TooLong" stand on either side of the size limit: 129 characters and a
  // terminator are 130 units, or 260 bytes, and are read; one character more gives 234.
  ASSERT_EQ(Batch(HKLM)
                .createKey(key)
                .setString(key, "Plain", "plain text")
                .setValue(key, "Expand", REG_EXPAND_SZ, stringData("%VORTEST_HOME%\\data"))
                .setDword(key, "Number", 0x12345678)
                .setString(key, "Short", "7")
                .setString(key, "Longest", std::string(129, 'x'))
                .setString(key, "TooLong", std::string(130, 'x'))
                .setValue(key, "Binary", REG_BINARY, std::string("\x01\x02", 2))
                .commit(),
            kSuccess);
  YolCRegistry reg;
  ASSERT_EQ(openKey(reg), 0u);

  // Cast to the unsigned type that the methods return, so the comparisons below are between like
  // types.
  const auto notString = static_cast<std::uint32_t>(YOL_E_REG_NOT_STRING);
  const auto notNumber = static_cast<std::uint32_t>(YOL_E_REG_NOT_DWORD);
  // Names are matched without regard to case, as "plain" shows. Variables are replaced only when
  // expand is 1, and a failing read leaves the caller's text alone.
  struct TextCase {
    const char16_t* name;
    YOL_BOOL expand;
    std::uint32_t result;
    std::u16string text;  // "untouched" when the result is not 0
  } texts[] = {
      {u"Plain", 0, 0, u"plain text"},
      {u"plain", 1, 0, u"plain text"},
      {u"Expand", 0, 0, u"%VORTEST_HOME%\\data"},
      {u"Expand", 1, 0, u"/srv/vortest\\data"},
      {u"Longest", 0, 0, std::u16string(129, u'x')},
      {u"TooLong", 0, 234, u"untouched"},
      {u"Number", 0, notString, u"untouched"},
      {u"Binary", 0, notString, u"untouched"},
      {u"Missing", 0, 2, u"untouched"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(vor::yol::toUtf8(c.name));
    std::u16string text = u"untouched";
    EXPECT_EQ(reg.GetValue(c.name, text, c.expand), c.result);
    EXPECT_EQ(text, c.text);
  }
  // Text too long for a number gives the size error, not the type error: "plain text" with its
  // terminator is 22 bytes, so it yields 234. A failing read leaves n at 99.
  struct NumberCase {
    const char16_t* name;
    std::uint32_t result;
    std::uint32_t value;
  } numbers[] = {
      {u"Number", 0, 0x12345678},
      {u"Short", notNumber, 99},  // "7" and its terminator: four bytes of UTF-16
      {u"Plain", 234, 99},
      {u"Missing", 2, 99},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(vor::yol::toUtf8(c.name));
    std::uint32_t n = 99;
    EXPECT_EQ(reg.GetValue(c.name, n), c.result);
    EXPECT_EQ(n, c.value);
  }

  const auto missing = static_cast<std::uint32_t>(YOL_E_REG_MISSING);
  // Missing values are written only when creation is asked for.
  EXPECT_EQ(reg.SetValue(u"NewText", u"t", 0, 0), missing);
  EXPECT_EQ(reg.SetValue(u"NewNumber", 5u, 0), missing);
  Value v;
  EXPECT_EQ(getValue(HKLM, key, "NewText", v), kNotFound);
  EXPECT_EQ(getValue(HKLM, key, "NewNumber", v), kNotFound);
  // The third argument picks the expandable type and the fourth allows creation. The text is
  // stored as given, with %TEMP% not replaced.
  EXPECT_EQ(reg.SetValue(u"NewText", u"%TEMP%", 1, 1), 0u);
  ASSERT_EQ(getValue(HKLM, key, "NewText", v), kSuccess);
  EXPECT_EQ(v.type, REG_EXPAND_SZ);
  EXPECT_EQ(v.data, stringData("%TEMP%"));
  EXPECT_EQ(reg.SetValue(u"NewNumber", 5u, 1), 0u);
  std::uint32_t n = 0;
  EXPECT_EQ(getDword(HKLM, key, "NewNumber", n), kSuccess);
  EXPECT_EQ(n, 5u);

  // Existing text values keep their type; other types are not overwritten
  // with text.
  EXPECT_EQ(reg.SetValue(u"Expand", u"%HOME%", 0, 0), 0u);
  ASSERT_EQ(getValue(HKLM, key, "Expand", v), kSuccess);
  EXPECT_EQ(v.type, REG_EXPAND_SZ);
  EXPECT_EQ(v.data, stringData("%HOME%"));
  // Refused although the text is valid: the type already stored decides, and the checks below show
  // that type and number are unchanged.
  EXPECT_EQ(reg.SetValue(u"Number", u"text", 1, 0), notString);
  ASSERT_EQ(getValue(HKLM, key, "Number", v), kSuccess);
  EXPECT_EQ(v.type, REG_DWORD);
  EXPECT_EQ(v.data, dwordData(0x12345678));
  // A number onto existing text makes it a number.
  EXPECT_EQ(reg.SetValue(u"Plain", 3u, 0), 0u);
  EXPECT_EQ(getDword(HKLM, key, "Plain", n), kSuccess);
  EXPECT_EQ(n, 3u);

  EXPECT_EQ(reg.DeleteValue(u"Binary"), 0u);
  EXPECT_EQ(reg.DeleteValue(u"Binary"), 2u);
}

TEST(RegistryKey, ASubkeyIsDeletedOnlyWithoutSubkeysOfItsOwn) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Vortest\\Watched\\Child\\Grandchild"), kSuccess);
  YolCRegistry reg;
  ASSERT_EQ(openKey(reg), 0u);
  // Refused with 5 while Grandchild exists, so a tree has to be deleted from the bottom up.
  EXPECT_EQ(reg.DeleteKey(u"Child"), 5u);
  EXPECT_TRUE(keyExists(HKLM, "SOFTWARE\\Vortest\\Watched\\Child\\Grandchild"));
  EXPECT_EQ(reg.DeleteKey(u"Child\\Grandchild"), 0u);
  EXPECT_EQ(reg.DeleteKey(u"Child"), 0u);
  EXPECT_EQ(reg.DeleteKey(u"Child"), 2u);
  reg.Close();
  // A closed object answers 6, not the 2 that the open key gave for the same missing subkey.
  EXPECT_EQ(reg.DeleteKey(u"Child"), 6u);
  EXPECT_EQ(reg.SetValue(u"V", 1u, 1), 6u);
}

TEST(RegistryKey, AKeyThatMayOnlyBeReadIsOpenedForReading) {
  // A hive this process may read but not write: a read-only file that a
  // child without root rights opens (root writes anything).
  char dirTemplate[] = "/tmp/yolroXXXXXX";
  // mkdtemp makes the folder for its owner alone. The mode is widened below so that the child,
  // running as another user, can reach the file in it.
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  ::chmod(dir.c_str(), 0755);
  const std::string hive = dir + "/registry";
  // VOR_REGISTRY selects the hive file. The old path is kept so that the parent can go back to it
  // once the value has been written to the temporary hive.
  const std::string saved = hivePath(HKLM);
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest", "N", 42, CreateKey::Yes), kSuccess);
  ::setenv("VOR_REGISTRY", saved.c_str(), 1);
  // Made read-only after the value is in it, since the parent may itself run without root rights.
  ASSERT_EQ(::chmod(hive.c_str(), 0444), 0);

  // Dropping root rights cannot be undone, so it happens in a child process and the parent keeps
  // its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    // Exit code 10 stays apart from the failure bits, whose sum is at most 7.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    ::setenv("VOR_REGISTRY", hive.c_str(), 1);
    // Failed expectations in the child would not reach the parent's results, so they travel as
    // bits in the exit code: 5 would mean not opened and written. _exit then keeps the child from
    // running the rest of the suite or the parent's exit handlers.
    int failures = 0;
    // With create 1 the key must still open, although this process may not write to the hive.
    for (YOL_BOOL create : {0, 1}) {
      YolCRegistry reg;
      std::uint32_t n = 0;
      if (reg.Init(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vortest", create) != 0) failures |= 1;
      if (reg.GetValue(u"N", n) != 0 || n != 42) failures |= 2;
      if (reg.SetValue(u"N", 7u, 0) != 5) failures |= 4;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // False if a signal ended the child; the exit code below has a meaning only after a normal exit.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened, 2: not read, 4: written";
  std::filesystem::remove_all(dir);
}

TEST(RegistryNotice, FiresOncePerChangeAndStaysFiredUntilResubscribe) {
  YolCRegistry reg;
  ASSERT_EQ(openKey(reg), 0u);
  // Null, so Subscribe makes the event and the object has to close it later.
  YOL_HANDLE event = nullptr;
  ASSERT_EQ(reg.Subscribe(&event), 0u);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(YolWaitForEvent(event, 0), YOL_WAIT_TIMEOUT);

  // A change below the key, by a value of a subkey, fires it.
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest\\Watched\\Sub", "V", 1, CreateKey::Yes), kSuccess);
  EXPECT_TRUE(fired(event));
  {
    // Fired once: a further change does not set it again.
    Barrier barrier;
    // The barrier above was subscribed before this change, so its event fires for it while the
    // spent notice of reg must not.
    ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest\\Watched", "V", 2, CreateKey::Yes), kSuccess);
    ASSERT_TRUE(barrier.passed());
    // A wait of 0 is enough: once the barrier has passed, the notifier is done with this change
    // and no late signal can follow.
    EXPECT_EQ(YolWaitForEvent(event, 0), YOL_WAIT_TIMEOUT);
  }
  ASSERT_EQ(reg.Resubscribe(), 0u);
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest\\Watched", "V", 3), kSuccess);
  EXPECT_TRUE(fired(event));

  // Subscribers: the same event counts, another one is refused.
  YOL_HANDLE same = event;
  // Counts as a second subscription on the one event, so two Unsubscribe calls are needed to end
  // it.
  EXPECT_EQ(reg.Subscribe(&same), 0u);
  EXPECT_EQ(same, event);
  YOL_HANDLE other = YolCreateEvent();
  YOL_HANDLE asked = other;
  EXPECT_EQ(reg.Subscribe(&asked), static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER));
  // Null asks for a new event, which would be another one, so it is refused as well while a
  // subscription exists.
  EXPECT_EQ(reg.Subscribe(nullptr), static_cast<std::uint32_t>(YOL_E_SECOND_SUBSCRIBER));
  EXPECT_EQ(reg.Unsubscribe(), 0u);
  ASSERT_EQ(reg.Resubscribe(), 0u) << "one subscription is left";
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest\\Watched", "V", 4), kSuccess);
  EXPECT_TRUE(fired(event));

  // The last Unsubscribe closes the event the object made.
  EXPECT_EQ(reg.Unsubscribe(), 0u);
  EXPECT_FALSE(YolSetEvent(event));
  // With no subscription left there is nothing to arm, and the call still returns 0.
  EXPECT_EQ(reg.Resubscribe(), 0u);
  // The refused Subscribe did not close the handle it was offered.
  EXPECT_TRUE(YolCloseHandle(other));
}

TEST(RegistryNotice, ACallersEventIsOnlyLetGoAndCopiesShareWhatTheyHold) {
  YOL_HANDLE mine = YolCreateEvent();
  // On the heap so that the original can be destroyed while its copy lives on.
  auto reg = std::make_unique<YolCRegistry>();
  ASSERT_EQ(openKey(*reg), 0u);
  YOL_HANDLE event = mine;
  ASSERT_EQ(reg->Subscribe(&event), 0u);
  EXPECT_EQ(event, mine);

  // A copy shares the key, the event and the armed notice: the original's
  // Close and the caller's own close leave them to the copy.
  YolCRegistry copy(*reg);
  reg->Close();
  reg.reset();
  // Gives up only the caller's hold. The handle remains usable as long as the copy holds the
  // event, which the wait on mine below relies on.
  EXPECT_TRUE(YolCloseHandle(mine));
  ASSERT_EQ(setDword(HKLM, "SOFTWARE\\Vortest\\Watched", "V", 1, CreateKey::Yes), kSuccess);
  EXPECT_TRUE(fired(mine)) << "the copy's notice and hold are still there";
  std::uint32_t n = 0;
  EXPECT_EQ(copy.GetValue(u"V", n), 0u);
  EXPECT_EQ(n, 1u);
  // The last hold goes with the copy's last Unsubscribe.
  EXPECT_EQ(copy.Unsubscribe(), 0u);
  // The caller closed its hold earlier, so the copy's was the last one and the handle is no longer
  // valid.
  EXPECT_FALSE(YolSetEvent(mine));

  // Letting go of a caller's event leaves the caller's own hold.
  YOL_HANDLE second = YolCreateEvent();
  event = second;
  ASSERT_EQ(copy.Subscribe(&event), 0u);
  EXPECT_EQ(copy.Unsubscribe(), 0u);
  // Succeeds because the caller has not closed this event yet, unlike the first one.
  EXPECT_TRUE(YolSetEvent(second));
  EXPECT_TRUE(YolCloseHandle(second));

  // An event handle that is not valid is refused.
  YOL_HANDLE bogus = reinterpret_cast<YOL_HANDLE>(std::uintptr_t{0x7777});
  EXPECT_EQ(copy.Subscribe(&bogus), 6u);
}

TEST(RegistryNotice, KeysOfTheRemoteFormAreNotNotified) {
  // The key exists, so Init succeeds and the refusal below is due to the remote form, even though
  // "localhost" is this same computer.
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Vortest\\Watched"), kSuccess);
  YolCRegistry reg;
  ASSERT_EQ(reg.Init(kKeyPath, u"localhost", 0), 0u);
  YOL_HANDLE event = nullptr;
  EXPECT_EQ(reg.Subscribe(&event), 87u);
  EXPECT_EQ(event, nullptr);
}

TEST(RegistryNotice, ADeletedKeyFiresAndCannotBeResubscribed) {
  ASSERT_EQ(createKey(HKLM, "SOFTWARE\\Vortest\\Watched"), kSuccess);
  YolCRegistry reg;
  ASSERT_EQ(openKey(reg, kKeyPath, 0), 0u);
  YOL_HANDLE event = nullptr;
  ASSERT_EQ(reg.Subscribe(&event), 0u);
  // Deleted through the settings functions, behind the back of reg, which still has the key open.
  ASSERT_EQ(deleteKey(HKLM, "SOFTWARE\\Vortest\\Watched"), kSuccess);
  // The deletion itself counts as a change and fires the armed notice; only the attempt to arm it
  // again reports that the key is gone.
  EXPECT_TRUE(fired(event));
  EXPECT_EQ(reg.Resubscribe(), static_cast<std::uint32_t>(kKeyDeleted));
}

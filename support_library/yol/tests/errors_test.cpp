/*
 * Checks the error value, the list that holds up to ten of them, and how trouble is reported
 * through event log entries and message boxes. The first two tests look only at values and result
 * codes and need no fixture. ErrorListLog adds a log registered as VORTEST, so LogList can be
 * followed from stored codes to logged entries. entries() hands over what was logged since its
 * last call, so the order of those calls decides which LogList a count belongs to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "support_library/yol/include/yol.h"
#include "support_library/yol/tests/yol_test_support.h"

using namespace yoltest;

TEST(ErrorValue, HoldsItsCodeAndLeavesTheEmptyValueWhenDestroyed) {
  EXPECT_EQ(YolCError().get_YOL_RESULT(), YOL_S_NO_VALUE);
  const YolCError a(YOL_E_ERRLIST_FULL);
  YolCError b(a);
  EXPECT_EQ(b.get_YOL_RESULT(), YOL_E_ERRLIST_FULL);
  EXPECT_EQ(b.set_YOL_RESULT(YOL_E_NULL_POINTER), YOL_S_OK);
  YolCError c;
  c = b;
  EXPECT_EQ(c.get_YOL_RESULT(), YOL_E_NULL_POINTER);

  // The destructor runs on storage the test owns, so the bytes can be read once the object is
  // gone. Copying from the front of the storage also holds the class to keeping its code at offset
  // 0.
  alignas(YolCError) unsigned char storage[sizeof(YolCError)];
  auto* placed = new (storage) YolCError(YOL_E_NO_SOURCE);
  placed->~YolCError();
  YOL_RESULT left;
  std::memcpy(&left, storage, sizeof left);
  EXPECT_EQ(left, YOL_S_NO_VALUE);
}

TEST(ErrorList, HoldsUpToTenErrorsAndGivesThemBackByIndex) {
  YolCErrList list;
  EXPECT_EQ(list.Length(), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Add(YolCError(static_cast<YOL_RESULT>(0xE0A10000 + i))), YOL_S_OK);
  EXPECT_EQ(list.Add(YolCError(YOL_E_NO_SOURCE)), YOL_E_ERRLIST_FULL);
  EXPECT_EQ(list.Length(), 10);

  struct Case {
    std::int32_t index;
    YOL_RESULT result;
    YOL_RESULT code;  // what the target holds afterwards
  } cases[] = {
      {0, YOL_S_OK, static_cast<YOL_RESULT>(0xE0A10000)},
      {9, YOL_S_OK, static_cast<YOL_RESULT>(0xE0A10009)},
      {10, YOL_E_ERRLIST_INDEX, YOL_S_OK},  // index == Length(): the target is left alone
      {-1, YOL_E_ERRLIST_INDEX, YOL_S_OK},
  };
  for (const auto& c : cases) {
    // The target starts with a code the list doesn't hold, so a refused index shows whether Get
    // wrote to it anyway.
    YolCError target(YOL_S_OK);
    EXPECT_EQ(list.Get(c.index, &target), c.result) << c.index;
    EXPECT_EQ(target.get_YOL_RESULT(), c.code) << c.index;
  }
  EXPECT_EQ(list.Get(0, nullptr), YOL_E_NULL_POINTER);

  // Copies own their errors; assigning to itself changes nothing.
  YolCErrList copy(list);
  YolCErrList assigned;
  assigned = list;
  assigned = assigned;
  // The source is emptied before the copies are read, so copies sharing its storage would fail
  // below.
  EXPECT_EQ(list.Delete(), YOL_S_OK);
  EXPECT_EQ(list.Length(), 0);
  for (const YolCErrList* l : {&copy, &assigned}) {
    ASSERT_EQ(l->Length(), 10);
    YolCError target;
    EXPECT_EQ(l->Get(9, &target), YOL_S_OK);
    EXPECT_EQ(target.get_YOL_RESULT(), static_cast<YOL_RESULT>(0xE0A10009));
  }
  EXPECT_EQ(YolCErrList(YolCError(YOL_E_NO_SOURCE)).Length(), 1);
}

class ErrorListLog : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    makeVortestWorld();
    ASSERT_TRUE(log_.RegisterSource(u"VORTEST"));
  }
  YolCEvLog log_;
};

TEST_F(ErrorListLog, EveryErrorIsTriedAndARefusedOneMakesTheListFail) {
  log_.SetLevel(0);
  YolCErrList list(YolCError(static_cast<YOL_RESULT>(0xE0A10100)), &log_);
  for (int i = 1; i < 10; ++i) {
    // The fourth is informational: not enabled at level 0.
    const std::uint32_t code = i == 3 ? 0x60A10103 : 0xE0A10100 + i;
    ASSERT_EQ(list.Add(YolCError(static_cast<YOL_RESULT>(code))), YOL_S_OK);
  }
  EXPECT_EQ(list.LogList(), YOL_E_ERRLIST_LOG_FAILED);
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 9u);
  // The refused 0x60A10103 leaves no gap: index 2 is 0xE0A10102, index 3 is already 0xE0A10104,
  // and the ninth entry is 0xE0A10109.
  EXPECT_EQ(logged[2].text.substr(0, 10), "0xE0A10102");
  EXPECT_EQ(logged[3].text.substr(0, 10), "0xE0A10104") << "the errors after the refused one are still logged";
  EXPECT_EQ(logged[8].text.substr(0, 10), "0xE0A10109");

  log_.SetLevel(2);
  EXPECT_EQ(list.LogList(), YOL_S_OK);
  EXPECT_EQ(entries().size(), 10u);
  EXPECT_EQ(YolCErrList(list).LogList(), YOL_S_OK) << "a copy keeps the event log";
  // Takes away the copy's ten entries, so the check below sees just what the emptied list logs.
  // Delete drops the errors but not the event log, hence YOL_S_OK rather than
  // YOL_E_ERRLIST_NO_EVLOG.
  entries();
  list.Delete();
  EXPECT_EQ(list.LogList(), YOL_S_OK);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(ui_->messageBoxes().empty());
}

TEST_F(ErrorListLog, AMissingEventLogIsReportedInABox) {
  YolCErrList withoutLog(YolCError(YOL_E_NO_SOURCE), nullptr);
  EXPECT_EQ(withoutLog.Length(), 1);
  EXPECT_EQ(withoutLog.LogList(), YOL_E_ERRLIST_NO_EVLOG);
  EXPECT_EQ(YolCErrList().LogList(), YOL_E_ERRLIST_NO_EVLOG);
  try {
    throw YolCException(nullptr);
  } catch (const std::exception& e) {
    EXPECT_EQ(static_cast<const YolCException&>(e).EventLog(), nullptr);
  }
  try {
    throw YolCException(&log_);
  } catch (const YolCException& e) {
    EXPECT_EQ(e.EventLog(), &log_);
  }
  const auto boxes = ui_->messageBoxes();
  // One box each for the list built with a null log, its LogList, the default list's LogList and
  // the exception with a null log. Building a default list or an exception with a real log shows
  // none.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Error: YolCErrList::, Initializing Event Log");
  EXPECT_EQ(boxes[0].title, "ExceptionHandling");
  EXPECT_EQ(boxes[1].text, "Error: Cannot Log Events, Uninitialized Event Log");
  EXPECT_EQ(boxes[1].title, "YolCError List");
  EXPECT_EQ(boxes[1].style, 0);
  EXPECT_EQ(boxes[3].text, "Error Initializing Event Log");
  EXPECT_EQ(boxes[3].title, "ExceptionHandling");
  EXPECT_TRUE(entries().empty());
}

TEST_F(ErrorListLog, TheLibrarysMessageBoxKeepsStyleAndAnswerNumbers) {
  // The prepared answer serves one box: the first call returns 7, the second 1.
  ui_->answerMessageBox(7);  // IDNO
  EXPECT_EQ(YOL_MessageBox(reinterpret_cast<void*>(0x1234), u"Delete it?", u"Yol", 0x24 | 0x100), 7);
  EXPECT_EQ(YOL_MessageBox(nullptr, nullptr, nullptr, 0), 1);
  const auto boxes = ui_->messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].style, 0x124);
  EXPECT_EQ(boxes[0].title, "Yol");
  EXPECT_EQ(boxes[1].title, "Error");
  EXPECT_EQ(boxes[1].text, "");
}

// Capability files and the input method wrappers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support_library/yol/include/yol.h"
#include "support_library/yol/providers.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"

namespace {

namespace fs = std::filesystem;
using vor::yol::fromUtf8;

// A path that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Capability : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(yoltest::scratch()) / "caps";
    fs::create_directories(dir_);
  }
  void touch(const std::string& name, const std::string& content = "x") { std::ofstream(dir_ / name) << content; }
  // Uses the list up: it asks until the first non-zero result, so a second drain finds nothing
  // until Init has run again. The check after the loop needs the failing call itself to clear the
  // string, because after a successful call that string still holds the last name.
  std::vector<std::u16string> drain(YolCCapability& caps) {
    std::vector<std::u16string> names;
    std::u16string name;
    while (caps.GetNextCapability(name) == 0) names.push_back(name);
    EXPECT_EQ(name, u"");
    return names;
  }
  std::u16string dirText() const { return fromUtf8(dir_.string()); }

  fs::path dir_;
};

TEST_F(Capability, ListsFilesButNotDirectoriesThenEndsWithNoMoreFiles) {
  touch("a");
  touch("b");
  fs::create_directory(dir_ / "c");
  // A link that leads to a directory counts as a directory, so neither "c" nor "linked-dir" may
  // appear in the list.
  fs::create_directory_symlink(dir_ / "c", dir_ / "linked-dir");
  YolCCapability caps;
  ASSERT_EQ(caps.Init(dirText() + u"/"), 0u);  // a trailing separator is dropped
  touch("later");  // made after Init: not listed until the next Init
  auto names = drain(caps);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
  // Filled beforehand so that the check two lines down shows the failing call emptying it, and not
  // a string that was empty from the start.
  std::u16string text = u"left over";
  EXPECT_EQ(caps.GetNextCapability(text), 18u);
  EXPECT_EQ(text, u"");

  ASSERT_EQ(caps.Init(dirText()), 0u);
  // The second Init reads the directory anew: "a", "b" and now "later" make three, while the
  // directory and the link to it still stay out.
  EXPECT_EQ(drain(caps).size(), 3u);
}

TEST_F(Capability, InitOnBadDirectoriesGivesThePlatformsErrorsAndAnEmptyList) {
  touch("a-file");
  YolCCapability caps;
  ASSERT_EQ(caps.Init(dirText()), 0u);  // one name waiting
  struct Case {
    std::u16string directory;
    std::uint32_t error;
  };
  const std::vector<Case> cases = {
      {dirText() + u"/missing", 3},
      {dirText() + u"/a-file", 3},
      {u"", 3},
  };
  // All cases run on the same object, which still holds "a-file" from the good Init above. The 18
  // after each failure therefore shows that a failed Init also throws away the names that were
  // waiting.
  for (const auto& c : cases) {
    SCOPED_TRACE(vor::yol::toUtf8(c.directory));
    EXPECT_EQ(caps.Init(c.directory), c.error);
    std::u16string text;
    EXPECT_EQ(caps.GetNextCapability(text), 18u);
  }
  // Mode 0 takes away the right to read the directory, which must give 5 and not the 3 of a path
  // that is no directory. Permission bits do not stop root, so under root this part would fail for
  // no fault of the class.
  if (::geteuid() != 0) {  // root reads every directory
    fs::create_directory(dir_ / "locked");
    ::chmod((dir_ / "locked").c_str(), 0);
    EXPECT_EQ(caps.Init(dirText() + u"/locked"), 5u);
  }
}

TEST_F(Capability, CreatesOneByteFilesInsideTheDirectoryOnly) {
  YolCCapability caps;
  ASSERT_EQ(caps.Init(dirText()), 0u);
  EXPECT_EQ(caps.CreateCapability(u"x"), 0u);
  EXPECT_EQ(contents(dir_ / "x"), "\x1A");

  // An existing file gets the byte at its start again; the rest stays.
  touch("old", "abc");
  EXPECT_EQ(caps.CreateCapability(u"old"), 0u);
  // The literal is in two pieces because a hex escape takes as many hex digits as follow it:
  // written as one, "b" and "c" would become part of the escape. The old content "abc" loses only
  // its first byte to the new one.
  EXPECT_EQ(contents(dir_ / "old"), "\x1A" "bc");

  // A symbolic link is never written through.
  const fs::path outside = fs::path(yoltest::scratch()) / "outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dir_ / "link");
  // The link lies inside the directory but its target does not. Creating through it must fail with
  // 5, and the next check makes sure that the target was not touched before the refusal.
  EXPECT_EQ(caps.CreateCapability(u"link"), 5u);
  EXPECT_EQ(contents(outside), "keep");

  struct Case {
    const char16_t* name;
    std::uint32_t error;
  };
  // Names that are empty, null, dots or contain either kind of slash are refused as such with 87.
  // The last name is well formed but belongs to a directory, so it gets past the name check and
  // fails with 5 when the file is to be written.
  for (const Case& c : std::vector<Case>{{u"", 87},
                                         {nullptr, 87},
                                         {u"../x", 87},
                                         {u"..", 87},
                                         {u".", 87},
                                         {u"sub/x", 87},
                                         {u"sub\\x", 87},
                                         {u"c", 5}}) {
    // The directory is made only when its own case comes up. The null test has to stand first,
    // since building a string view from a null pointer is undefined.
    if (c.name && std::u16string_view(c.name) == u"c") fs::create_directory(dir_ / "c");
    SCOPED_TRACE(c.name ? vor::yol::toUtf8(c.name) : "null");
    EXPECT_EQ(caps.CreateCapability(c.name), c.error);
  }
  // From the "caps" directory the name "../x" would land here, one level up. The file "x" made at
  // the start of the test lies inside "caps" and does not disturb this check.
  EXPECT_FALSE(fs::exists(fs::path(yoltest::scratch()) / "x"));

  YolCCapability nowhere;
  ASSERT_EQ(nowhere.Init(dirText() + u"/missing"), 3u);
  // After a failed Init there is no directory to create in, and the call repeats the error that
  // Init gave, here 3.
  EXPECT_EQ(nowhere.CreateCapability(u"x"), 3u);
}

TEST(YolIme, WithoutAProviderEveryWrapperGivesZeroAndError10) {
  YolCIme ime;
  EXPECT_EQ(ime.IsImeExist(), YOL_FALSE);
  // Copy construction and assignment are both tried while no provider is loaded, so copying must
  // cope with an object that has nothing behind it.
  YolCIme copy(ime);
  copy = ime;
  EXPECT_EQ(copy.IsImeExist(), YOL_FALSE);
  // The 7s are marks: a wrapper that wrote a zero through its pointer although no provider
  // answered would change them, which a starting value of 0 could not show.
  std::uint32_t a = 7, b = 7;
  char16_t buffer[8] = {};
  int data = 0;
  // The wrappers return different types, so each call is wrapped to give a long long and one loop
  // can check them all. ImmInstallIMEW returns a pointer, which its row turns into 0 for null and
  // 1 otherwise.
  const std::vector<std::pair<const char*, std::function<long long()>>> calls = {
      {"ImmAssociateContext", [&] { return ime.ImmAssociateContext(1, 2); }},
      {"ImmConfigureIMEW", [&] { return ime.ImmConfigureIMEW(nullptr, 1, 1, &data); }},
      {"ImmCreateContex", [&] { return ime.ImmCreateContex(); }},
      {"ImmDestroyContext", [&] { return ime.ImmDestroyContext(1); }},
      {"ImmEnumRegisterWordW", [&] { return ime.ImmEnumRegisterWordW(nullptr, nullptr, u"r", 0, u"w", &data); }},
      {"ImmEscapeW", [&] { return ime.ImmEscapeW(nullptr, 1, 2, &data); }},
      {"ImmGetCandidateListCountW", [&] { return ime.ImmGetCandidateListCountW(1, &a); }},
      {"ImmGetCandidateListW", [&] { return ime.ImmGetCandidateListW(1, 0, &data, 4); }},
      {"ImmGetCandidateWindow", [&] { return ime.ImmGetCandidateWindow(1, 0, &data); }},
      {"ImmGetCompositionFontW", [&] { return ime.ImmGetCompositionFontW(1, &data); }},
      {"ImmGetCompositionStringW", [&] { return ime.ImmGetCompositionStringW(1, 8, &data, 4); }},
      {"ImmGetCompositionWindow", [&] { return ime.ImmGetCompositionWindow(1, &data); }},
      {"ImmGetContext", [&] { return ime.ImmGetContext(1); }},
      {"ImmGetConversionListW", [&] { return ime.ImmGetConversionListW(nullptr, 1, u"s", &data, 4, 0); }},
      {"ImmGetConversionStatus", [&] { return ime.ImmGetConversionStatus(1, &a, &b); }},
      {"ImmGetDefaultIMEWnd", [&] { return ime.ImmGetDefaultIMEWnd(1); }},
      {"ImmGetDescriptionW", [&] { return ime.ImmGetDescriptionW(nullptr, buffer, 8); }},
      {"ImmGetGuideLineW", [&] { return ime.ImmGetGuideLineW(1, 1, buffer, 8); }},
      {"ImmGetIMEFileNameW", [&] { return ime.ImmGetIMEFileNameW(nullptr, buffer, 8); }},
      {"ImmGetOpenStatus", [&] { return ime.ImmGetOpenStatus(1); }},
      {"ImmGetProperty", [&] { return ime.ImmGetProperty(nullptr, 4); }},
      {"ImmGetRegisterWordStyleW", [&] { return ime.ImmGetRegisterWordStyleW(nullptr, 1, &data); }},
      {"ImmGetStatusWindowPos", [&] { return ime.ImmGetStatusWindowPos(1, &data); }},
      {"ImmGetVirtualKey", [&] { return ime.ImmGetVirtualKey(1); }},
      {"ImmInstallIMEW", [&] { return ime.ImmInstallIMEW(u"f", u"l") == nullptr ? 0 : 1; }},
      {"ImmIsIME", [&] { return ime.ImmIsIME(nullptr); }},
      {"ImmIsUIMessageW", [&] { return ime.ImmIsUIMessageW(1, 2, 3, 4); }},
      {"ImmNotifyIME", [&] { return ime.ImmNotifyIME(1, 2, 3, 4); }},
      {"ImmRegisterWordW", [&] { return ime.ImmRegisterWordW(nullptr, u"r", 0, u"w"); }},
      {"ImmReleaseContext", [&] { return ime.ImmReleaseContext(1, 2); }},
      {"ImmSetCandidateWindow", [&] { return ime.ImmSetCandidateWindow(1, &data); }},
      {"ImmSetCompositionFontW", [&] { return ime.ImmSetCompositionFontW(1, &data); }},
      {"ImmSetCompositionStringW", [&] { return ime.ImmSetCompositionStringW(1, 9, &data, 4, &data, 4); }},
      {"ImmSetCompositionWindow", [&] { return ime.ImmSetCompositionWindow(1, &data); }},
      {"ImmSetConversionStatus", [&] { return ime.ImmSetConversionStatus(1, 2, 3); }},
      {"ImmSetOpenStatus", [&] { return ime.ImmSetOpenStatus(1, 1); }},
      {"ImmSetStatusWindowPos", [&] { return ime.ImmSetStatusWindowPos(1, &data); }},
      {"ImmSimulateHotKey", [&] { return ime.ImmSimulateHotKey(1, 0x10); }},
      {"ImmUnregisterWordW", [&] { return ime.ImmUnregisterWordW(nullptr, u"r", 0, u"w"); }},
  };
  // Notices a row that was dropped or added by accident; adding a wrapper means adding its row and
  // raising this number.
  EXPECT_EQ(calls.size(), 39u);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Cleared before each call, because the 10 left by the call before would otherwise satisfy the
    // check for a wrapper that sets no error.
    YolSetLastError(0);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(YolGetLastError(), 10u);
  }
  EXPECT_EQ(a, 7u);  // nothing was written through the pointers
  EXPECT_EQ(data, 0);
}

TEST(YolIme, AProviderInTheLibrarysFolderIsCalledByName) {
  // The folder is a setting of the whole process, so it must be put back at the end or later tests
  // would find this provider too. The inner block destroys both objects before that happens.
  vor::yol::setOwnFolderForTests((fs::read_symlink("/proc/self/exe").parent_path() / "ime_provider").string());
  {
    YolCIme ime;
    ASSERT_EQ(ime.IsImeExist(), YOL_TRUE);
    EXPECT_EQ(ime.ImmCreateContex(), 0x100u);  // calls ImmCreateContext
    YolCIme copy;
    copy = ime;
    // The provider hands out rising numbers, 0x100 and then 0x101. The copy gets the second one,
    // so it reaches the same loaded provider as the object it was assigned from.
    EXPECT_EQ(copy.ImmCreateContex(), 0x101u);
    const char16_t text[] = u"ab";
    // The null pointer with a length of 6 does not fit together on purpose: the wrapper must hand
    // it on unchanged and leave any judgement to the provider.
    EXPECT_EQ(ime.ImmSetCompositionStringW(0x101, 9, text, 4, nullptr, 6), 1);  // arguments as given
    EXPECT_EQ(ime.ImmGetDefaultIMEWnd(41), 42u);                               // the result as returned
    YolSetLastError(0);
    // A provider that is present but lacks the function gives 127, as against 10 when there is no
    // provider at all. The result is 0 in both cases, so only the error tells them apart.
    EXPECT_EQ(ime.ImmSimulateHotKey(1, 0x10), 0);  // the provider lacks it
    EXPECT_EQ(YolGetLastError(), 127u);
  }
  vor::yol::setOwnFolderForTests({});
}

}  // namespace

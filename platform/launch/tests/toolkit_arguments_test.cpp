// The reader of a program's own arguments against the toolkit itself: a
// table of argument lists with what the toolkit's application object leaves
// of each on the offscreen and on the X platform, checked against the
// reader, and the same lists given to a real application object on both
// platforms (each in a process of its own, the X one on an X server of its
// own), whose leftovers the reader must give.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch/toolkit_arguments.h"
#include "testing/support/run_program.h"

namespace {

using List = std::vector<std::string>;
using vor::launch::argumentsLeftByToolkit;
using vor::launch::commandLineText;
using vor::launch::ToolkitApplication;

struct Case {
  List arguments;
  List leftOffscreen;
  List leftOnX;
};

const List kRow = {"3:RO TYPER"};

// Measured on the toolkit; the child halves below measure it again.
const std::vector<Case> kCases = {
    {{}, {}, {}},
    {{"3:RO TYPER"}, kRow, kRow},
    {{"3:RO", "TYPER"}, {"3:RO", "TYPER"}, {"3:RO", "TYPER"}},
    {{"-style", "Fusion", "3:RO TYPER"}, kRow, kRow},
    {{"-style=Fusion", "3:RO TYPER"}, kRow, kRow},
    {{"--style", "Fusion", "3:RO TYPER"}, kRow, kRow},
    {{"--style=Fusion", "3:RO", "TYPER"}, {"3:RO", "TYPER"}, {"3:RO", "TYPER"}},
    {{"3:RO TYPER", "-style", "Fusion"}, kRow, kRow},
    {{"3:RO", "-style", "Fusion", "TYPER"}, {"3:RO", "TYPER"}, {"3:RO", "TYPER"}},
    {{"3:RO TYPER", "-style"}, {"3:RO TYPER", "-style"}, {"3:RO TYPER", "-style"}},
    {{"-style"}, {"-style"}, {"-style"}},
    {{"-STYLE", "Fusion", "3:RO TYPER"}, {"-STYLE", "Fusion", "3:RO TYPER"}, {"-STYLE", "Fusion", "3:RO TYPER"}},
    {{"---style", "Fusion", "3:RO TYPER"}, {"---style", "Fusion", "3:RO TYPER"}, {"---style", "Fusion", "3:RO TYPER"}},
    {{"-style", "-style", "Fusion", "3:RO TYPER"}, {"Fusion", "3:RO TYPER"}, {"Fusion", "3:RO TYPER"}},
    // The X platform's own options, and its forms of the common ones.
    {{"-geometry", "500x400+0+0", "1:I/O TYPER"}, {"-geometry", "500x400+0+0", "1:I/O TYPER"}, {"1:I/O TYPER"}},
    {{"--geometry", "500x400+0+0", "1:I/O", "TYPER"},
     {"--geometry", "500x400+0+0", "1:I/O", "TYPER"},
     {"1:I/O", "TYPER"}},
    {{"-geometry=500x400", "1:I/O TYPER"}, {"-geometry=500x400", "1:I/O TYPER"}, {"-geometry=500x400", "1:I/O TYPER"}},
    {{"1:I/O TYPER", "-geometry"}, {"1:I/O TYPER", "-geometry"}, {"1:I/O TYPER"}},
    {{"1:I/O TYPER", "-icon"}, {"1:I/O TYPER", "-icon"}, {"1:I/O TYPER"}},
    {{"-title", "T", "-icon", "I", "1:I/O TYPER"}, {"-title", "T", "-icon", "I", "1:I/O TYPER"}, {"1:I/O TYPER"}},
    {{"-name", "N", "2:LINE PRINTER"}, {"-name", "N", "2:LINE PRINTER"}, {"2:LINE PRINTER"}},
    {{"2:LINE PRINTER", "-name"}, {"2:LINE PRINTER", "-name"}, {"2:LINE PRINTER", "-name"}},
    {{"-nograb", "-dograb", "2:LINE PRINTER"}, {"-nograb", "-dograb", "2:LINE PRINTER"}, {"2:LINE PRINTER"}},
    // The common options with values, switches and their "=" forms.
    {{"-session", "s", "-reverse", "-widgetcount", "-qdevel", "3:RO TYPER"}, kRow, kRow},
    {{"-qdebug", "3:RO TYPER"}, kRow, kRow},
    {{"3:RO", "--qdebug", "TYPER", "-qdebug"}, {"3:RO", "TYPER"}, {"3:RO", "TYPER"}},
    {{"-qdebug=1", "3:RO TYPER"}, {"-qdebug=1", "3:RO TYPER"}, {"-qdebug=1", "3:RO TYPER"}},
    {{"-session=s", "3:RO TYPER"}, {"-session=s", "3:RO TYPER"}, {"-session=s", "3:RO TYPER"}},
    {{"-reverse=1", "3:RO TYPER"}, {"-reverse=1", "3:RO TYPER"}, {"-reverse=1", "3:RO TYPER"}},
    {{"-stylesheet=none.qss", "-plugin", "none", "-testability", "3:RO TYPER"}, kRow, kRow},
    {{"-qwindowtitle", "T", "-platformtheme", "none", "-qwindowicon", "I", "3:RO TYPER"}, kRow, kRow},
    {{"-qwindowtitle=T", "3:RO TYPER"}, {"-qwindowtitle=T", "3:RO TYPER"}, {"-qwindowtitle=T", "3:RO TYPER"}},
    {{"3:RO TYPER", "-qwindowgeometry"}, kRow, kRow},
    {{"3:RO TYPER", "-plugin"}, kRow, kRow},
    {{"--", "-style", "Fusion", "-", "3:RO TYPER"}, {"--", "-", "3:RO TYPER"}, {"--", "-", "3:RO TYPER"}},
    {{"-Embedding"}, {"-Embedding"}, {"-Embedding"}},
    // Passes: an option of an earlier pass takes a later one's name as its
    // value; a later one takes what the earlier ones left after it, the
    // row too.
    {{"-stylesheet", "-style", "Fusion", "3:RO TYPER"}, {}, {}},
    {{"-qwindowtitle", "-style", "Fusion", "3:RO TYPER"}, {"Fusion", "3:RO TYPER"}, {"Fusion", "3:RO TYPER"}},
    {{"-title", "-session", "S", "3:RO TYPER"}, {"-title", "3:RO TYPER"}, {"S", "3:RO TYPER"}},
    {{"-geometry", "-style", "Fusion", "3:RO TYPER"}, {"-geometry", "3:RO TYPER"}, {"Fusion", "3:RO TYPER"}},
    {{"-name", "-geometry", "1x1", "3:RO TYPER"}, {"-name", "-geometry", "1x1", "3:RO TYPER"}, {}},
    // The platform an argument names holds from there on.
    {{"-platform", "offscreen", "-geometry", "1x1", "3:RO TYPER"},
     {"-geometry", "1x1", "3:RO TYPER"},
     {"-geometry", "1x1", "3:RO TYPER"}},
    {{"-geometry", "1x1", "-platform", "offscreen", "3:RO TYPER"}, {"-geometry", "1x1", "3:RO TYPER"}, kRow},
    {{"-qwindowtitle", "-platform", "offscreen", "-geometry", "1x1", "3:RO TYPER"},
     {"offscreen", "-geometry", "1x1", "3:RO TYPER"},
     {"offscreen", "3:RO TYPER"}},
};

// A setting that lists platforms: the toolkit tries them in their order and
// ends on the first that comes up; the X platform takes its options as it is
// tried, whether or not its display answers. Read here with no Wayland
// display (WAYLAND_DISPLAY names none) and no Wayland plugin. "DISPLAY"
// stands for the display the X server of the run answers on (an unused one
// where none runs).
struct ListCase {
  std::string setting;
  List arguments;
  List left;
};
const List kWithDisplay = {"-display", "DISPLAY", "-geometry", "1x1", "3:RO TYPER"};
const std::vector<ListCase> kOnAnXServer = {
    // No Wayland display: the X platform; its first pass's options stay,
    // as the setting does not begin with it.
    {"wayland;xcb", kWithDisplay, {"-geometry", "1x1", "3:RO TYPER"}},
    {"wayland:option=1;xcb", {"-name", "N", "-nograb", "3:RO TYPER"}, kRow},
    {"nothing-of-that-name;xcb", kWithDisplay, {"-geometry", "1x1", "3:RO TYPER"}},
    {";xcb;offscreen", kWithDisplay, {"-geometry", "1x1", "3:RO TYPER"}},
    {"xcb;offscreen", kWithDisplay, kRow},
    {"offscreen;xcb", kWithDisplay, kWithDisplay},
};
const std::vector<ListCase> kWithoutAnXServer = {
    // The X platform tried and its display gone: its options are taken all
    // the same, and the next entry comes up.
    {"xcb;offscreen", kWithDisplay, kRow},
    {"XCB;offscreen", kWithDisplay, {"-geometry", "1x1", "3:RO TYPER"}},
    {"wayland;offscreen", kWithDisplay, kWithDisplay},
    {"wayland;xcb;offscreen", {"-display", "DISPLAY", "3:RO TYPER"}, kRow},
    {"offscreen;xcb", kWithDisplay, kWithDisplay},
};

// The case with "DISPLAY" put as `display`.
List withDisplay(List list, const std::string& display) {
  for (std::string& a : list)
    if (a == "DISPLAY") a = display;
  return list;
}

// WAYLAND_DISPLAY naming a display that does not answer, for a while.
class NoWaylandDisplay {
 public:
  NoWaylandDisplay() {
    if (const char* was = std::getenv("WAYLAND_DISPLAY")) before_ = was;
    ::setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-display", 1);
  }
  ~NoWaylandDisplay() {
    if (before_) ::setenv("WAYLAND_DISPLAY", before_->c_str(), 1);
    else ::unsetenv("WAYLAND_DISPLAY");
  }

 private:
  std::optional<std::string> before_;
};

std::string shown(const List& list) {
  std::string text;
  for (const std::string& a : list) text += "[" + a + "]";
  return text.empty() ? "(none)" : text;
}

TEST(ToolkitArguments, TheReaderLeavesWhatTheToolkitLeavesOnEitherPlatform) {
  for (const Case& c : kCases) {
    EXPECT_EQ(argumentsLeftByToolkit(c.arguments, "offscreen"), c.leftOffscreen) << shown(c.arguments);
    EXPECT_EQ(argumentsLeftByToolkit(c.arguments, "xcb"), c.leftOnX) << shown(c.arguments);
    // No setting is the X platform; a setting's options and list are read
    // as the toolkit reads them.
    EXPECT_EQ(argumentsLeftByToolkit(c.arguments, ""), c.leftOnX) << shown(c.arguments);
    EXPECT_EQ(argumentsLeftByToolkit(c.arguments, "xcb:option=1"), c.leftOnX) << shown(c.arguments);
    EXPECT_EQ(argumentsLeftByToolkit(c.arguments, "offscreen;xcb"), c.leftOffscreen) << shown(c.arguments);
  }
}

TEST(ToolkitArguments, AListOfPlatformsIsReadAsTheToolkitTriesIt) {
  const NoWaylandDisplay none;
  for (const auto* table : {&kOnAnXServer, &kWithoutAnXServer})
    for (const ListCase& c : *table)
      EXPECT_EQ(argumentsLeftByToolkit(withDisplay(c.arguments, ":5"), c.setting), withDisplay(c.left, ":5"))
          << c.setting << " " << shown(c.arguments);
}

TEST(ToolkitArguments, TheCommandLineTextJoinsTheRowWholeOrSplit) {
  const struct {
    List arguments;
    std::string offscreen, onX;
  } cases[] = {
      {{"-style", "Fusion", "3:RO TYPER"}, "3:RO TYPER", "3:RO TYPER"},
      {{"3:RO", "-style=Fusion", "TYPER"}, "3:RO TYPER", "3:RO TYPER"},
      {{"-geometry", "500x400+0+0", "1:I/O TYPER"}, "-geometry 500x400+0+0 1:I/O TYPER", "1:I/O TYPER"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandLineText(c.arguments, "offscreen"), c.offscreen) << shown(c.arguments);
    EXPECT_EQ(commandLineText(c.arguments, "xcb"), c.onX) << shown(c.arguments);
  }
}

TEST(ToolkitArguments, AnApplicationWithoutADisplayTakesOnlyTheDebuggerOption) {
  EXPECT_EQ(argumentsLeftByToolkit({"-style", "Fusion", "-geometry", "1x1", "-Embedding"}, "xcb", ToolkitApplication::Core),
            (List{"-style", "Fusion", "-geometry", "1x1", "-Embedding"}));
  EXPECT_EQ(argumentsLeftByToolkit({"-qmljsdebugger", "port:1", "-reverse", "12:x"}, "xcb", ToolkitApplication::Core),
            (List{"-reverse", "12:x"}));
}

TEST(ToolkitArguments, ThisProcessesTextComesFromMainsArgumentsAndItsEnvironment) {
  const char* const argv[] = {"Tolvane", "-style", "Fusion", "-geometry", "1x1", "3:RO", "TYPER"};
  const char* before = std::getenv("QT_QPA_PLATFORM");
  const std::string kept = before ? before : "";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  EXPECT_EQ(commandLineText(7, argv), "3:RO TYPER");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(commandLineText(7, argv), "-geometry 1x1 3:RO TYPER");
  if (before) ::setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
  else ::unsetenv("QT_QPA_PLATFORM");
}

// ---- the toolkit itself ---------------------------------------------------------

// What an application object of `application` leaves of `arguments`, made
// in a child process (one object a process): nullopt when it did not come
// up (its platform failed).
std::optional<List> leftByRealApplication(const List& arguments, ToolkitApplication application,
                                         const char* setting = nullptr) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (setting) ::setenv("QT_QPA_PLATFORM", setting, 1);
    List store = arguments;
    store.insert(store.begin(), "probe");
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(store.size());
    {
      std::unique_ptr<QCoreApplication> app;
      if (application == ToolkitApplication::Widgets) app = std::make_unique<QApplication>(argc, argv.data());
      else app = std::make_unique<QCoreApplication>(argc, argv.data());
      std::string left;
      for (int i = 1; i < argc; ++i) left += std::string(argv[i]) + '\0';
      (void)!::write(out[1], left.data(), left.size());
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string all;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  List left;
  for (std::size_t from = 0; from < all.size();) {
    const std::size_t end = all.find('\0', from);
    left.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  return left;
}

// Run on the platform QT_QPA_PLATFORM names, by the halves below.
TEST(ToolkitArguments, ChildHalfTheToolkitLeavesWhatTheReaderSays) {
  const char* setting = std::getenv("QT_QPA_PLATFORM");
  ASSERT_NE(setting, nullptr);
  for (const Case& c : kCases) {
    for (const ToolkitApplication application : {ToolkitApplication::Widgets, ToolkitApplication::Core}) {
      const std::optional<List> real = leftByRealApplication(c.arguments, application);
      ASSERT_TRUE(real) << "the application object did not come up on " << setting << " with " << shown(c.arguments);
      EXPECT_EQ(argumentsLeftByToolkit(c.arguments, setting, application), *real)
          << setting << (application == ToolkitApplication::Core ? ", no display, " : ", widgets, ")
          << shown(c.arguments) << " left " << shown(*real);
    }
  }
}

// Run by the halves below, on an X server of their own or with none
// (VOR_TOOLKIT_LIST_TABLE names which table).
TEST(ToolkitArguments, ChildHalfAListOfPlatformsEndsWhereTheReaderSays) {
  const char* table = std::getenv("VOR_TOOLKIT_LIST_TABLE");
  if (!table) GTEST_SKIP() << "the child half of the list cases";
  const bool onX = std::string(table) == "x";
  const char* display = std::getenv("DISPLAY");
  ASSERT_EQ(onX, display != nullptr) << "DISPLAY is " << (display ? display : "unset");
  const std::string shownDisplay = onX ? display : ":4711";
  const NoWaylandDisplay none;
  for (const ListCase& c : onX ? kOnAnXServer : kWithoutAnXServer) {
    const List arguments = withDisplay(c.arguments, shownDisplay);
    const std::optional<List> real = leftByRealApplication(arguments, ToolkitApplication::Widgets, c.setting.c_str());
    ASSERT_TRUE(real) << "the application object did not come up on " << c.setting << " with " << shown(arguments);
    EXPECT_EQ(*real, withDisplay(c.left, shownDisplay)) << c.setting << " " << shown(arguments) << ": the table is wrong";
    EXPECT_EQ(argumentsLeftByToolkit(arguments, c.setting), *real)
        << c.setting << " " << shown(arguments) << " left " << shown(*real);
  }
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

const char* const kListHalf = "--gtest_filter=ToolkitArguments.ChildHalfAListOfPlatformsEndsWhereTheReaderSays";

TEST(ToolkitArguments, AListOfPlatformsEndsWhereTheReaderSaysOnAnXServerAndWithout) {
  const auto withoutX =
      vor::testsupport::runProgram("env", {"-u", "DISPLAY", "VOR_TOOLKIT_LIST_TABLE=none", selfPath(), kListHalf});
  EXPECT_EQ(withoutX.exitCode, 0) << withoutX.out << withoutX.err;
  EXPECT_NE(withoutX.out.find("[  PASSED  ] 1 test"), std::string::npos) << withoutX.out << withoutX.err;
  const auto onX = vor::testsupport::runOnOwnXServer({"env", "VOR_TOOLKIT_LIST_TABLE=x", selfPath(), kListHalf});
  EXPECT_EQ(onX.exitCode, 0) << onX.out << onX.err;
  EXPECT_NE(onX.out.find("[  PASSED  ] 1 test"), std::string::npos) << onX.out << onX.err;
}

const char* const kChildHalf = "--gtest_filter=ToolkitArguments.ChildHalfTheToolkitLeavesWhatTheReaderSays";

TEST(ToolkitArguments, AnOffscreenApplicationLeavesWhatTheReaderSays) {
  const auto run = vor::testsupport::runProgram(
      "env", {"QT_QPA_PLATFORM=offscreen", selfPath(), kChildHalf});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(ToolkitArguments, AnApplicationOnAnXServerLeavesWhatTheReaderSays) {
  const auto run = vor::testsupport::runOnOwnXServer({"env", "QT_QPA_PLATFORM=xcb", selfPath(), kChildHalf});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

}  // namespace

/*
 * Checks the About box from its texts up to its controls. The text tests call LoadAboutTexts with
 * no window, over release keys that each test writes into the machine hive first, while the
 * version comes from the record in the test program itself. The box tests then build frmAbout over
 * the same kind of hive and find its controls by object name. What the hive holds when the texts
 * are loaded decides the release line, so each test sets up its keys before it loads or builds
 * anything.
 */
#include "configurator/about/about.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "platform/ui/hook.h"
#include "testing/support/app_support.h"

namespace {

using namespace vor::about;
namespace settings = vor::settings;
using settings::testsupport::HiveTest;

// Ends in a backslash, so a program's release key is appended directly.
constexpr std::string_view kReleaseNumbers = "SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\";

// The kernel's link to the running executable, so the version record read is the one built into
// this test program, wherever it was started from.
std::string ownPath() { return "/proc/self/exe"; }

TEST(AboutVersion, MajorMinorRevisionAsPlainNumbers) {
  const std::pair<std::string, std::string> cases[] = {
      {"2.0.17", "Version 2.0.17"},   {"2.00.017", "Version 2.0.17"}, {"1.4.0.9", "Version 1.4.9"},
      {"3", "Version 3.0.0"},         {"", "Version 0.0.0"},          {"x.1.2", "Version 0.1.2"},
      {"1.0.0-beta", "Version 1.0.0"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(VersionLabel(text), label) << text;
  // The tests' own record says 2.00.017.
  EXPECT_EQ(LoadAboutTexts(AboutProgram::Configurator, "Malvor", ownPath()).version, "Version 2.0.17");
}

// Needs the hive but no QApplication, since these tests create no widget.
class AboutRows : public HiveTest {};

// Every program's box over the release hive fixtures.
TEST_F(AboutRows, EachProgramsTitleAndReleaseText) {
  // The enumerators index Row::releases and are the bounds of the loop below, so their order must
  // stay that of the four expected texts.
  enum Fixture { KeyMissing, ValueMissing, EmptyValue, Release31 };
  struct Row {
    AboutProgram program;
    std::string key, value;
    std::string caption, title, label1;
    bool systemInformation;
    std::string releases[4];  // per fixture
  };
  // An empty value gives the FAILED text in every row and a missing value the NO text; the rows
  // differ only in what a missing key gives, which is the NO text, the FAILED text or nothing at
  // all.
  const std::string no = "NO_REGISTRY_VERSION", failed = "FAILED_REGISTRY_VERSION";
  // Caption and title are set apart on purpose of the comparison: the file viewer's title ends in
  // a blank that its caption lacks, and the Lyr stations have a fixed title under a caption made
  // from the program title "Prog".
  const Row rows[] = {
      {AboutProgram::Configurator, "Malvor", "Malvor", "About Prog", "Prog", std::string(kSuiteName), false,
       {no, no, failed, "3.1"}},
      {AboutProgram::Executive, "Ostran", "Ostran", "About Prog", "Prog", std::string(kSuiteName), false,
       {no, no, failed, "3.1"}},
      {AboutProgram::UpgradeTool, "Malvor", "Malvor", "About Prog", "Prog", "Vor Database Migration Utility", true,
       {no, no, failed, "3.1"}},
      {AboutProgram::FileTransferClient, "FileTransfer", "FT", "About Zep File Transfer", "Zep File Transfer",
       std::string(kSuiteName), false, {"", no, failed, "3.1"}},
      {AboutProgram::FileViewer, "FileTransfer", "FT", "About File Viewer", "File Viewer ", std::string(kSuiteName),
       false, {"", no, failed, "3.1"}},
      {AboutProgram::LinePrinterClient, "Quorrel", "LP", "About Prog", "Prog", std::string(kSuiteName), false,
       {failed, no, failed, "3.1"}},
      {AboutProgram::Lyr2Station, "Lyr2", "Lyr2", "About Prog", "Lyr-2", std::string(kSuiteName), true,
       {failed, no, failed, "3.1"}},
      {AboutProgram::Lyr1Station, "Lyr1", "Lyr1", "About Prog", "Lyr-1", std::string(kSuiteName), true,
       {failed, no, failed, "3.1"}},
  };
  for (const Row& row : rows) {
    const std::string key = std::string(kReleaseNumbers) + row.key;
    for (int f = KeyMissing; f <= Release31; ++f) {
      // Rows share keys (two use Malvor, two FileTransfer), so a value left by the row or fixture
      // before would be read as this one's. Clearing the whole tree makes each pass start from a
      // missing key.
      settings::deleteTree(settings::HKLM, "SOFTWARE");
      if (f != KeyMissing) {
        ASSERT_EQ(settings::createKey(settings::HKLM, key), settings::kSuccess);
        // Another value beside it, so that only the asked one counts.
        settings::setString(settings::HKLM, key, "Other", "9.9");
      }
      // Here the value exists with no text, which must be told apart from ValueMissing, where only
      // "Other" is under the key.
      if (f == EmptyValue) settings::setValue(settings::HKLM, key, row.value, settings::REG_SZ, "");
      if (f == Release31) settings::setString(settings::HKLM, key, row.value, "3.1");

      const AboutTexts t = LoadAboutTexts(row.program, "Prog", ownPath());
      SCOPED_TRACE(row.key + " fixture " + std::to_string(f));
      EXPECT_EQ(t.release, "Release: " + row.releases[f]);
      // These texts do not depend on the release key, so they must come out the same in all four
      // fixtures.
      EXPECT_EQ(t.caption, row.caption);
      EXPECT_EQ(t.title, row.title);
      EXPECT_EQ(t.label1, row.label1);
      EXPECT_EQ(t.systemInformation, row.systemInformation);
      EXPECT_EQ(t.version, "Version 2.0.17");
    }
  }
}

// The release key is read with read access alone, so a user who may not
// write the machine hive still sees the release (the upgrade tool's row too).
TEST_F(AboutRows, ReleaseReadableWithoutWriteAccess) {
  // Root is needed to change to another user, and root itself passes permission checks, so the
  // reading has to be done by someone else.
  if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  settings::testsupport::OpenFolder dir;
  // A hive file of the test's own. VOR_REGISTRY has to name it before the value is written, so
  // that the write and the later reads meet in the same file.
  const std::string hive = dir.path() + "/registry";
  ::setenv("VOR_REGISTRY", hive.c_str(), 1);
  const std::string key = std::string(kReleaseNumbers) + "Malvor";
  ASSERT_EQ(settings::setString(settings::HKLM, key, "Malvor", "3.1", settings::CreateKey::Yes), settings::kSuccess);
  // Mode 0644 leaves the owner reading and writing and everyone else only reading, which is the
  // case under test: an open that also asked for write access would be refused.
  ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);
  // The lambda hands back each release text that was wrong, so an empty string means both programs
  // read "3.1".
  const std::string problems = settings::testsupport::inChild(
      [](std::vector<std::string>& fail) {
        // Both rows read value Malvor under key Malvor, so the one value written above serves the
        // two.
        for (auto program : {AboutProgram::Configurator, AboutProgram::UpgradeTool}) {
          const auto t = LoadAboutTexts(program, "Harrox", ownPath());
          if (t.release != "Release: 3.1") fail.push_back(t.release);
        }
      },
      true);
  EXPECT_EQ(problems, "");
}

class AboutBox : public HiveTest {
 protected:
  // Qt needs the application object before the first QWidget is constructed, so it is made here
  // and not in the tests.
  void SetUp() override {
    HiveTest::SetUp();
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  }
  // Gives null when no child has both this name and this type, which the tests also use to show
  // that a button is absent.
  template <class T>
  static T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(QLatin1String(name));
  }
};

TEST_F(AboutBox, ShowsItsTextsInNamedControlsAndClosesWithOK) {
  settings::setString(settings::HKLM, std::string(kReleaseNumbers) + "Malvor", "Malvor", "3.1", settings::CreateKey::Yes);
  // Declared before the box so that it is destroyed after it: a Qt parent deletes the children it
  // still has, and the box is on the stack.
  QWidget owner;
  frmAbout box(AboutProgram::Configurator, &owner, {"Malvor", ownPath(), false});
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About Malvor"));
  const std::pair<const char*, QString> labels[] = {
      {"lblTitle", "Malvor"},
      {"lblVersion", "Version 2.0.17"},
      {"lblProdVersion", "Release: 3.1"},
      {"Label1", QString::fromLatin1(kSuiteName.data(), kSuiteName.size())},
      {"Label2", QString::fromLatin1(kNotice.data(), kNotice.size())},
  };
  for (const auto& [name, text] : labels) {
    auto* l = child<QLabel>(box, name);
    // Stops the test here, as the next line would go through a null pointer.
    ASSERT_TRUE(l) << name;
    EXPECT_EQ(l->text(), text) << name;
  }
  // The configurator's row has no system information, and then the button is not created at all.
  EXPECT_FALSE(child<QPushButton>(box, "cmdSysInfo"));
  box.show();
  ASSERT_TRUE(box.isVisible());
  // click() runs the connected slots before it returns, so the closed state can be checked without
  // an event loop.
  child<QPushButton>(box, "cmdOK")->click();
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBox, SystemInformationButtonAnswersThatItIsUnavailable) {
  // Has to exist before the first click, so that the message boxes are recorded and answered with
  // no user there.
  vor::ui::ScriptedUi ui;
  for (auto program : {AboutProgram::Lyr2Station, AboutProgram::Lyr1Station, AboutProgram::UpgradeTool}) {
    // Only the Lyr-2 pass asks for topmost, so the loop sees the window flag both set and clear.
    frmAbout box(program, nullptr, {"Lyr2", ownPath(), program == AboutProgram::Lyr2Station});
    auto* button = child<QPushButton>(box, "cmdSysInfo");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), program == AboutProgram::Lyr2Station);
  }
  const auto boxes = ui.messageBoxes();
  // One click for each of the three programs, hence three boxes.
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& b : boxes) EXPECT_EQ(b.text, kSystemInformationUnavailable);
}

}  // namespace

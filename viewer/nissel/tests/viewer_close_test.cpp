// The viewer window closed by the close the executive posts while one of
// its boxes is open (About, Select Font): the box ends as cancelled, then
// the window closes by its own close, saving its document list and its
// placement, and goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings/user_settings.h"
#include "platform/ui/message_box.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/close_with_a_box.h"
#include "viewer/nissel/tests/nissel_support.h"

namespace vor::nissel::testing {
namespace {

class CloseWithABoxOpen : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // Real boxes, not the scripted answers: the close must meet a box's
    // own event loop.
    ui.reset();
    ui::setHeadlessOverride(false);
  }
  void TearDown() override {
    ui::setHeadlessOverride(std::nullopt);
    ViewerTest::TearDown();
  }
};

const testsupport::CloseWay kPostedClose{"the close the executive's Shutdown posts",
                                         [](QWidget*, windows::Handle h) { windows::post(h, windows::WM_CLOSE); }};

TEST_F(CloseWithABoxOpen, TheViewerEndsItsBoxAndSavesItsSettings) {
  for (const char* item : {"mnuAbout", "mnuFont"}) {
    SCOPED_TRACE(item);
    settings::deleteUserSettings(kSettingsApp, "cmbAddress");
    settings::deleteUserSettings(kSettingsApp, "FTView");
    QPointer<frmViewer> w(open());
    w->show();
    w->address()->addItem(QStringLiteral("kept.txt"));
    ASSERT_TRUE(testsupport::closeWithABoxOpen(w, w->handle(), w->action(item), kPostedClose));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return w.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const auto stored = settings::listUserSettings(kSettingsApp, "cmbAddress");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().second, "kept.txt");
    EXPECT_NE(settings::readUserSetting(kSettingsApp, "FTView", "Width", ""), "");
    // A cancelled font choice chooses nothing.
    EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FontOpenClick", "Fonts", "none"), "none");
  }
}

// The viewer closed with its user settings unwritable (a file where their
// folder would be): the document list and the placement are not saved, and
// that is said once, not once a setting.
class ViewerSettingsUnwritable : public ViewerTest {
 protected:
  void TearDown() override {
    settings::setUnsavedSettingsReport({});
    ViewerTest::TearDown();
  }
};

TEST_F(ViewerSettingsUnwritable, TheCloseSaysOnceThatTheSettingsCannotBeSaved) {
  std::vector<std::string> said;
  settings::setUnsavedSettingsReport([&](const std::string& text) { said.push_back(text); });
  const std::string hive = settings::hivePath(settings::HKCU);
  const std::filesystem::path store = std::filesystem::path(hive).parent_path();
  std::filesystem::remove_all(store);
  std::ofstream(store) << "not a folder";
  QPointer<frmViewer> w(open());
  w->show();
  w->address()->addItem(QStringLiteral("kept.txt"));
  w->close();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return w.isNull() || !w->isVisible(); }));
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind(std::string(kSettingsApp) + ": the user settings cannot be saved (", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(" in " + hive + "): "), std::string::npos) << said[0];
  std::filesystem::remove(store);
}

}  // namespace
}  // namespace vor::nissel::testing

// The Pek string input error dialog and its localisation provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "outside/pek_i18n/pek_i18n.h"
#include "platform/settings/settings.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/providers.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"
#include "testing/support/app_support.h"
#include "testing/support/screenshot.h"

namespace {

using ::testing::HasSubstr;
using vor::yol::toUtf8;

// Writes the value in HKLM, the machine hive. ASSERT_EQ returns from this helper only, so a failed
// write marks the test as failed but the calling test runs on.
void setCharset(const std::string& charset) {
  ASSERT_EQ(vor::settings::setString(vor::settings::HKLM, "SOFTWARE\\Brakmoor\\Pek", "CharacterSet", charset,
                                     vor::settings::CreateKey::Yes),
            0u);
}

// Finds the dialog by its object name, as it is a top-level widget of its own. Hidden widgets are
// passed over, so a closed dialog whose object still exists counts as not open. The cast is
// unchecked and relies on that name being used for a QDialog only.
QDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "YolCPekErrDlg" && w->isVisible()) return static_cast<QDialog*>(w);
  return nullptr;
}

// Runs DoModal and, once the dialog shows, looks at it and presses the
// button with the given id.
int runModal(YolCPekErrDlg& dlg, const std::u16string& text, std::u16string& outcome, const char* button,
             const std::function<void(QDialog&)>& look = {}) {
  // DoModal does not return until the dialog is closed, so the timer must run before the call; its
  // timeouts arrive through the dialog's own event loop. The references captured below stay valid
  // because this function waits for DoModal.
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QDialog* d = openDialog();
    if (d == nullptr) return;
    // Stopped before look and the click, so a later timeout cannot look or press a second time.
    // From here on only the click ends DoModal, so button has to name an existing push button.
    timer.stop();
    if (look) look(*d);
    if (auto* b = d->findChild<QPushButton*>(button)) b->click();
  });
  timer.start();
  return dlg.DoModal(&text, &outcome);
}

class PekDialog : public yoltest::YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    // Widgets need a QApplication before the first one is made.
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  }
};

TEST_F(PekDialog, CopyValidCharsKeepsTheValidOnesAndCancelKeepsTheText) {
  setCharset("ISO-8859-1");
  // Six characters past the limit of 1024: button 1 yields 1024 of them, button 2 the whole 1030.
  const std::u16string longText = std::u16string(1030, u'a');
  struct Case {
    std::u16string text;
    const char* button;
    int result;
    std::u16string outcome;
  };
  // In ISO-8859-1 é is one byte and the snowman has none, so "aé☃b" becomes "aéb" with button 1.
  // Button 2 gives the text back unfiltered, snowman included.
  const std::vector<Case> cases = {
      {u"aé☃b", "1", 1, u"aéb"},
      {u"aé☃b", "2", 2, u"aé☃b"},
      {u"", "1", 1, u""},
      {u"plain", "1", 1, u"plain"},
      {u"\xD800z", "1", 1, u"z"},                         // a lone surrogate is not a character
      {longText, "1", 1, std::u16string(1024, u'a')},     // past the 1024th: never copied
      {longText, "2", 2, longText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text.substr(0, 10)) + " button " + c.button);
    YolCPekErrDlg dlg;
    // A value no case expects, so even the empty text has to be written to outcome to pass.
    std::u16string outcome = u"before";
    bool looked = false;
    EXPECT_EQ(runModal(dlg, c.text, outcome, c.button,
                       [&](QDialog& d) {
                         looked = true;
                         EXPECT_EQ(d.windowTitle(), "Pek String Input Error");
                         const auto* text = d.findChild<QLabel*>("pekText");
                         // Inside the lambda a failed ASSERT leaves only the lambda; runModal
                         // still clicks the button and the dialog closes.
                         ASSERT_NE(text, nullptr);
                         EXPECT_EQ(text->text(), QString::fromStdU16String(c.text));
                       }),
              c.result);
    // Without this, a DoModal that returned with no dialog shown would skip the checks in the
    // lambda unnoticed.
    EXPECT_TRUE(looked);
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST_F(PekDialog, TheCharacterSetComesFromTheMachineHive) {
  struct Case {
    std::string charset;
    std::u16string text;
    std::u16string valid;
  };
  // The Euro sign has a byte in CP1252 but not in ISO-8859-1, so the second case keeps only " a".
  // An unknown character set still opens the dialog and returns 1, but no character counts as
  // valid.
  for (const Case& c : std::vector<Case>{{"CP1252", u"€ a☃", u"€ a"},
                                         {"ISO-8859-1", u"€ a☃", u" a"},
                                         {"US-ASCII", u"aéb", u"ab"},
                                         {"NO-SUCH-CHARSET", u"ab", u""}}) {
    SCOPED_TRACE(c.charset);
    // Set before the dialog is made, so the new value is in place whenever the dialog asks for it.
    setCharset(c.charset);
    YolCPekErrDlg dlg;
    std::u16string outcome;
    EXPECT_EQ(runModal(dlg, c.text, outcome, "1"), 1);
    EXPECT_EQ(outcome, c.valid);
  }
}

TEST_F(PekDialog, ShowsItsControlsAndPaintsValidBlueAndInvalidRed) {
  setCharset("ISO-8859-1");
  YolCPekErrDlg dlg;
  const std::u16string text = u"Wé€ŁW";  // the Euro sign and Ł are not in ISO-8859-1
  ASSERT_EQ(dlg.Create(nullptr, &text), YOL_TRUE);
  QDialog* d = openDialog();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(vor::testsupport::pumpUntil([&] { return d->isVisible(); }));
  const auto* copy = d->findChild<QPushButton*>("1");
  const auto* cancel = d->findChild<QPushButton*>("2");
  const auto* message = d->findChild<QLabel*>("1002");
  // findChild gives null when no child has that name and type, so the pointers are checked before
  // use.
  ASSERT_TRUE(copy && cancel && message);
  EXPECT_EQ(copy->text(), "Copy valid chars");
  EXPECT_TRUE(copy->isDefault());
  EXPECT_EQ(cancel->text(), "Cancel");
  EXPECT_EQ(message->text(), "Invalid Pek characters are included.");
  const auto* icon = d->findChild<QLabel*>("icon130");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  const auto* coloured = d->findChild<QLabel*>("pekText");
  ASSERT_NE(coloured, nullptr);
  EXPECT_EQ(coloured->geometry(), QRect(80, 50, 220, 20));

  const QImage shot = d->grab().toImage();
  EXPECT_TRUE(vor::testsupport::saveScreenshot(shot, "yol-pek.png"));
  // geometry() is relative to the label's parent, while the shot shows the dialog. The rectangle
  // fits the image only while the label is a direct child and one unit is one pixel.
  const QRect area = coloured->geometry();
  // The last pixel inside the label, (299, 69) for the rectangle above. The text must stay short
  // enough not to reach that corner, or a glyph's colour would pass for the background.
  const QColor background = shot.pixelColor(area.bottomRight());
  EXPECT_GT(vor::testsupport::countColours(shot, area, background, QColor(0, 0, 255)).text, 0) << "no blue glyphs";
  EXPECT_GT(vor::testsupport::countColours(shot, area, background, QColor(255, 0, 0)).text, 0) << "no red glyphs";

  // The modeless dialog keeps its outcome: closing it leaves the window
  // hidden and nothing else changes.
  const_cast<QPushButton*>(copy)->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(entries().empty());
}

TEST_F(PekDialog, WithoutTheProviderTheDialogDoesNotOpenAndSaysWhy) {
  // Points the library's own folder at the scratch folder, where the provider is not found.
  vor::yol::setOwnFolderForTests(yoltest::scratch());
  YolCPekErrDlg dlg;
  const std::u16string text = u"abc";
  std::u16string outcome = u"untouched";
  // Called without runModal: no dialog opens, so there is no button to press and the call returns
  // by itself.
  EXPECT_EQ(dlg.DoModal(&text, &outcome), -1);
  EXPECT_EQ(outcome, u"untouched");
  EXPECT_EQ(openDialog(), nullptr);
  auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].tag, "YOL");
  EXPECT_THAT(logged[0].text, HasSubstr("0xE081012D"));
  EXPECT_THAT(logged[0].text, HasSubstr("libpek_i18n.so"));

  EXPECT_EQ(dlg.Create(nullptr, &text), YOL_FALSE);
  EXPECT_EQ(openDialog(), nullptr);
  // Still one entry: the failed Create on the same object adds no second message.
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_EQ(dlg.Create(nullptr, nullptr), YOL_FALSE);
  EXPECT_EQ(dlg.DoModal(nullptr, &outcome), -1);
  // The folder setting lives outside dlg, so it is cleared here or it would carry over into later
  // tests.
  vor::yol::setOwnFolderForTests({});
}

TEST(PekI18n, ConvertsOneCharacterIntoOneByteOrNothing) {
  std::uint32_t context = 0;
  ASSERT_EQ(PekI18nGetContext(&context), 1);  // no value: ISO-8859-1
  ASSERT_NE(context, 0u);
  EXPECT_EQ(PekI18nGetContext(nullptr), 0);
  struct Case {
    std::u16string text;
    int count, size;
    int result;
    char byte;
  };
  for (const Case& c : std::vector<Case>{{u"a", 1, 1, 1, 'a'},
                                         {u"é", 1, 1, 1, '\xE9'},
                                         {u"ÿ", 1, 1, 1, '\xFF'},
                                         {u"☃", 1, 1, 0, 0},
                                         {u"€", 1, 1, 0, 0},
                                         {u"\xD800", 1, 1, 0, 0},
                                         {u"ab", 2, 1, 0, 0},  // does not fit
                                         {u"a", 0, 1, 0, 0},
                                         {u"a", 1, 0, 0, 0}}) {
    SCOPED_TRACE(toUtf8(c.text));
    char out = 0;
    // Starts at 7 so that the 0 expected below proves the call writes it, also when the conversion
    // fails.
    int usedDefault = 7;
    EXPECT_EQ(PekI18nConvertChar(context, c.text.data(), c.count, &out, c.size, nullptr, &usedDefault), c.result);
    if (c.result) {
      EXPECT_EQ(out, c.byte);
    }
    EXPECT_EQ(usedDefault, 0);
  }
  char out = 0;
  EXPECT_EQ(PekI18nConvertChar(0, u"a", 1, &out, 1, nullptr, nullptr), 0);            // no context
  // A nonzero number that PekI18nGetContext did not hand out here, so a check for zero alone would
  // not refuse it.
  EXPECT_EQ(PekI18nConvertChar(context + 99, u"a", 1, &out, 1, nullptr, nullptr), 0);  // unknown context
  EXPECT_EQ(PekI18nConvertChar(context, nullptr, 1, &out, 1, nullptr, nullptr), 0);
  EXPECT_EQ(PekI18nConvertChar(context, u"a", 1, &out, 1, "?", nullptr), 0);  // no substitution is made

  setCharset("NO-SUCH-CHARSET");
  // Starts at 5 to show that a failed call sets the context to 0 and does not leave the old number
  // behind.
  std::uint32_t none = 5;
  EXPECT_EQ(PekI18nGetContext(&none), 0);
  EXPECT_EQ(none, 0u);
}

}  // namespace

// The viewer window's tools driven in this process as an operator would:
// the find box and its kept strings, the memory bias dialog and its passes,
// the Edit menu, Save As, the font, the outside programs, and printing on
// the suite's PDF printer read back with pdftotext.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <vector>
#include <utility>
#include <optional>

#include <fmt/format.h>

#include "platform/launch/launch.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/pdf_text.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/window_clicks.h"
#include "viewer/nissel/find_form.h"
#include "viewer/nissel/tests/nissel_support.h"
#include "viewer/nissel/text_view.h"
#include "viewer/tests/test_support.h"

namespace vor::nissel::testing {
namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using testsupport::Named;

// Runs `f` on the modal dialog named `name` once it is shown.
void whenDialog(const char* name, std::function<void(QDialog*)> f, int tries = 300) {
  // The call has to come before the one that opens the dialog, because a modal dialog blocks its
  // caller and the timer then fires inside the dialog's own event loop. The first look comes at
  // once, later ones 10 ms apart, so the wait is given up after about three seconds.
  QTimer::singleShot(tries == 300 ? 0 : 10, [name, f, tries] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d && d->objectName() == QLatin1String(name)) return f(d);
    if (tries > 0) return whenDialog(name, f, tries - 1);
    ADD_FAILURE() << "no dialog " << name;
  });
}

// The events go straight to the widget and are handled before the call returns, whichever widget
// or window holds the focus. Tests about the focus itself use the support functions that press
// keys where the focus is.
void key(QWidget* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods);
  QApplication::sendEvent(to, &release);
}

// The empty value name addresses the key's default value. A failing ASSERT here leaves this helper
// only, and the calling test goes on.
void setMachineDefault(const std::string& subKey, const std::string& text) {
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\" + subKey, settings::KEY_ALL_ACCESS, k), 0);
  ASSERT_EQ(k.setString("", text), 0);
}

// A key or value that cannot be read gives "<missing>", so that it can be told from a value stored
// as an empty string.
std::string machineDefault(const std::string& subKey) {
  settings::Key k;
  settings::Value v;
  if (settings::Key::open(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\" + subKey, settings::KEY_READ, k) != 0 ||
      k.getValue("", v) != 0)
    return "<missing>";
  return settings::textOf(v.data);
}

// A memory image of `words` 24-bit words from address 0; its octal listing
// has a line of 8 words per octal 10 addresses.
std::string memoryImage(std::uint32_t words) {
  std::vector<std::uint32_t> w(words);
  // The words follow from their index alone, so each run gets the same image. The product wraps at
  // 32 bits and the mask keeps the low 24; since the factor is odd, the words all differ.
  for (std::uint32_t i = 0; i < words; ++i) w[i] = (i * 2654435761u) & 0xFFFFFF;
  return memHeader(0, 0, words, 24) + words24(w);
}

class NisselTools : public ViewerTest {
 protected:
  // Each call opens another viewer window and enters the path as the address box's own handler
  // would see it. The window is returned even when loading did not settle, with the failure
  // already recorded.
  frmViewer* showDocument(const std::string& name, const std::string& bytes) {
    frmViewer* w = open();
    w->show();
    w->address()->setEditText(QString::fromStdString(document(name, bytes)));
    w->cmbAddress_Enter();
    EXPECT_TRUE(settle(w));
    return w;
  }
  FindForm* find(frmViewer* w) {
    w->showFindForm();
    return w->findForm();
  }
  // The search goes through the button, so it follows the same path as an operator's click. No
  // focus event is sent here, which matters to tests that expect the search to start again from
  // the top.
  void search(FindForm* f, const std::string& text) {
    f->findText()->setEditText(QString::fromStdString(text));
    Named<QPushButton>(f, "FindNext")->click();
  }
  static std::string found(FindForm* f) { return Named<QLabel>(f, "txtFoundMsg")->text().toStdString(); }
  // Runs the memory bias with the dialog driven by `drive`.
  void bias(frmViewer* w, std::function<void(QDialog*)> drive) {
    whenDialog("frmMemoryBias", std::move(drive));
    // The menu handler runs the dialog modally, so `drive` has finished by the time this returns.
    // Callers read the renumbered text straight afterwards; only a bias for the initial load needs
    // a further `settle`.
    w->mnuMenBias_Click();
  }
  // `range` picks the radio button: 0 for all lines, 1 for the selection, 2 for a located block.
  static void biasAll(QDialog* d, const char* entry, int range = 0) {
    Named<QLineEdit>(d, "txtBias")->setText(entry);
    Named<QRadioButton>(d, fmt::format("optSelection_{}", range).c_str())->click();
    Named<QPushButton>(d, "cmdOK")->click();
  }
  // The address is the first nine characters of a line.
  static std::string address(frmViewer* w, std::uint64_t line) { return w->view()->model()->lineText(line, 9); }
  // Lines of a listing, the empty one after its last line end left out.
  static std::uint64_t listed(frmViewer* w) {
    // A text ending in CR LF has one more, empty line after it, which carries no address and must
    // not be counted.
    const auto& m = *w->view()->model();
    return m.lineText(m.lineCount() - 1).empty() ? m.lineCount() - 1 : m.lineCount();
  }
  // Points the PDF printer at a folder through the machine settings, so a test has to call this
  // before it prints.
  std::string printFolder() {
    const std::string printed = install + "Printed";
    settings::Key k;
    EXPECT_EQ(settings::Key::create(settings::HKLM, print::kPrintKey, settings::KEY_ALL_ACCESS, k), 0);
    EXPECT_EQ(k.setString(print::kPdfFolderValue, printed), 0);
    return printed;
  }
  static std::vector<std::string> printed(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error code keeps a folder that does not exist yet from throwing; it simply counts as
    // holding no files.
    for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path().string());
    return files;
  }
};

// ---------------------------------------------------------------------------
// Find

TEST_F(NisselTools, FindStepsThroughMatchesAndStartsAgainFromTheTop) {
  frmViewer* w = open();
  w->show();
  w->view()->setText("alpha beta ALPHA gamma");
  // F5 in the text is what creates the find box here, so the checks below also cover the key.
  key(w->view(), Qt::Key_F5);
  FindForm* f = w->findForm();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  // Without a parent the box is a window of its own, and the flag keeps it above the viewer.
  EXPECT_EQ(f->parentWidget(), nullptr);
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f->windowTitle(), "Find What in File");
  EXPECT_EQ(f->findChild<QAction*>("mnuSortList"), nullptr) << "not offered";

  // The two matches are at 0 and 11. The third search finds nothing further, says so and leaves
  // the selection at 11; the fourth begins at the top again.
  const std::vector<std::pair<std::uint64_t, std::string>> steps{{0, ""}, {11, ""}, {11, "End of search string"}, {0, ""}};
  for (const auto& [at, message] : steps) {
    search(f, "alpha");
    EXPECT_EQ(w->view()->selStart(), at);
    EXPECT_EQ(found(f), message);
  }
  // The keys search too: Enter in the field, F3, Ctrl+S and Ctrl+F5.
  QLineEdit* field = f->findText()->lineEdit();
  // The previous search left the selection at 0, so the four keys go on through the same cycle:
  // 11, the end, 0, and 11 again.
  key(field, Qt::Key_Return);
  EXPECT_EQ(w->view()->selStart(), 11u);
  key(field, Qt::Key_F3);
  EXPECT_EQ(found(f), "End of search string");
  key(field, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(w->view()->selStart(), 0u);
  // Sent to a check box on purpose, since the search keys have to work from the box's other
  // controls too.
  key(Named<QCheckBox>(f, "chkMatchCase"), Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(w->view()->selStart(), 11u);
  // Shift+F3 is no search key (a search would now report the end).
  key(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(found(f), "");
  EXPECT_EQ(w->view()->selStart(), 11u);

  // A new text after the field lost the focus starts from the top; an absent
  // word is never found. The focus events go to the combo box, which takes
  // the focus for its line edit.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  // The second round repeats the text of the first. It must still report "Search text not found"
  // and not the end message, which is for text that was found before.
  for (int i = 0; i < 2; ++i) {
    f->findText()->setEditText("zeta");
    QApplication::sendEvent(f->findText(), &out);
    search(f, "zeta");
    EXPECT_EQ(found(f), "Search text not found");
  }
  EXPECT_EQ(w->LastFindText, "zeta");

  // The options: case sensitive and whole word.
  Named<QCheckBox>(f, "chkMatchCase")->setChecked(true);
  // The focus event makes the next search start from the top. A match at 11 then proves that
  // "Alpha" in lower case at 0 was passed over because of its case.
  QApplication::sendEvent(f->findText(), &out);
  search(f, "ALPHA");
  EXPECT_EQ(w->view()->selStart(), 11u);
  Named<QCheckBox>(f, "chkMatchCase")->setChecked(false);
  Named<QCheckBox>(f, "chWholeWord")->setChecked(true);
  QApplication::sendEvent(f->findText(), &out);
  // "alp" occurs only inside longer words, so with whole word on there is no match at all.
  search(f, "alp");
  EXPECT_EQ(found(f), "Search text not found");

  // The memory bias unloads the box, and so does the window's closing.
  whenDialog("frmMemoryBias", [](QDialog* d) { d->close(); });
  // The dialog is closed without an entry, and the find box is gone all the same.
  w->mnuMenBias_Click();
  EXPECT_EQ(w->findForm(), nullptr);
  f = find(w);
  ASSERT_NE(f, nullptr);
  // QPointer turns null when its object is destroyed, so this tells a destroyed box from one that
  // is merely hidden.
  QPointer<FindForm> box(f);
  w->close();
  EXPECT_TRUE(box.isNull());
}

// The find box's search field and the window's Document Selection box left
// as an operator leaves them: typed into, then Tab to the next control,
// runs the box's leaving rule (the search text kept; the address put first
// in the box's list); the box's right-click menu opening and closing is no
// leaving; back in by Shift+Tab and out by a click on another control runs
// it again.
TEST_F(NisselTools, LeavingTheFindFieldOrTheAddressBoxRunsItsRuleAndItsMenuIsNoLeaving) {
  frmViewer* w = open();
  w->show();
  FindForm* f = find(w);
  ASSERT_NE(f, nullptr);
  // One sequence runs on two boxes with different rules. `kept` hides the difference: for the
  // search field it reads `LastFindText`, for the address box the first entry of its list.
  const struct {
    const char* name;
    QWidget* window;
    QComboBox* box;
    std::function<std::string()> kept;  // what the leaving rule keeps, "" before it runs
    const char* clicked;                // a control the click moves the focus to
  } cases[] = {
      {"FindText", f, f->findText(), [&] { return w->LastFindText; }, "chkMatchCase"},
      {"cmbAddress", w, w->address(),
       [&] { return w->address()->count() ? w->address()->itemText(0).toStdString() : std::string(); }, "Viewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Widgets get focus events only in the active window, so each case first waits until its own
    // window is active.
    c.window->activateWindow();
    ASSERT_EQ(testsupport::pumpUntilActive(*c.window), "");
    // Emptied along with the box's list, so that a non-empty `kept` can only come from what this
    // round typed.
    w->LastFindText.clear();
    c.box->clear();
    c.box->setEditText({});
    c.box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(c.box->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alpha.txt"));
    ASSERT_EQ(c.box->currentText(), "alpha.txt");

    // Qt takes the focus away for a popup with a reason of its own, and the leaving rule has to
    // tell that from a real departure.
    EXPECT_EQ(testsupport::openAndCloseMenu(c.box), "");
    EXPECT_EQ(c.kept(), "") << "the menu's opening or closing was taken for leaving the box";
    EXPECT_TRUE(c.box->hasFocus());

    testsupport::pressWhereFocused(Qt::Key_Tab);
    ASSERT_FALSE(c.box->hasFocus()) << "Tab left the focus in the box";
    EXPECT_EQ(c.kept(), "alpha.txt") << "leaving the box by Tab ran no leaving rule";

    // Coming back is needed so that leaving can be tried a second time, now with the mouse.
    testsupport::pressWhereFocused(Qt::Key_Backtab);
    ASSERT_TRUE(c.box->hasFocus()) << "Shift+Tab did not come back to the box";
    // Selecting the old text makes the typing replace it; otherwise the box would hold both names
    // run together.
    c.box->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("beta.txt"));
    // The click travels through the window and has to move the focus by itself, which calling the
    // control's `click()` would not show.
    testsupport::clickThroughWindow(Named<QWidget>(c.window, c.clicked));
    ASSERT_FALSE(c.box->hasFocus()) << "the click left the focus in the box";
    EXPECT_EQ(c.kept(), "beta.txt") << "leaving the box by a click ran no leaving rule";
  }
  f->close();
}

// Enter and F5 pressed in the Document Selection box, where the keyboard
// gives them: Enter opens the typed document, F5 shows the find box.
TEST_F(NisselTools, EnterAndF5InTheAddressBoxReachIt) {
  frmViewer* w = open();
  w->show();
  w->activateWindow();
  ASSERT_EQ(testsupport::pumpUntilActive(*w), "");
  const std::string path = document("typed.txt", "typed and opened\r\n");
  w->address()->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(w->address()->hasFocus());
  // The path is typed key by key into the focused widget, unlike in `showDocument`, which sets the
  // text and calls the handler directly.
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(path));
  testsupport::pressWhereFocused(Qt::Key_Return);
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(w->view()->model()->lineText(0), "typed and opened") << "Enter in the box opened no document";

  // There must be no find box yet, or its presence after F5 would prove nothing.
  ASSERT_EQ(w->findForm(), nullptr);
  w->activateWindow();
  ASSERT_EQ(testsupport::pumpUntilActive(*w), "");
  // The focus is set again because the document was opened in between, and F5 is to start from the
  // address box.
  w->address()->setFocus(Qt::OtherFocusReason);
  testsupport::pressWhereFocused(Qt::Key_F5);
  ASSERT_NE(w->findForm(), nullptr) << "F5 in the box showed no find box";
  EXPECT_TRUE(w->findForm()->isVisible());
  w->findForm()->close();
}

TEST_F(NisselTools, KeptSearchStringsLiveInTheMachineHive) {
  frmViewer* w = open();
  // A box already open keeps the list it loaded. Unloading it first makes the next one read the
  // settings again.
  auto reopen = [&] {
    w->unloadFindForm();
    return find(w);
  };
  setMachineDefault("FINDDATA", "a:b");
  EXPECT_EQ(find(w)->listItems(), (std::vector<std::string>{"a", "b"}));
  setMachineDefault("FINDDATA", "DATA");
  EXPECT_TRUE(reopen()->listItems().empty());
  // Loading writes nothing.
  EXPECT_EQ(machineDefault("DATAITEMS"), "<missing>");

  // No size is stored up to here, so a read that wrote its default back would show up as a value.
  setMachineDefault("FINDDATA", "1:2:3:4:5");
  setMachineDefault("DATAITEMS", "5");
  FindForm* f = reopen();
  f->findText()->setEditText("6");
  // This puts "6" in the list beyond the size of five, and closing with the button below stores
  // all six: the size limits loading, not storing.
  f->mnuSaveSelection_Click();
  Named<QPushButton>(f, "CancelFind")->click();
  EXPECT_EQ(machineDefault("FINDDATA"), "1:2:3:4:5:6");
  // A separate program reads the value back, which shows that it was really stored and is not just
  // held in this process.
  const auto got = testsupport::runProgram(testsupport::installedProgram("vorreg"),
                                           {"get", "SOFTWARE\\BRAKMOOR\\Vor\\FINDDATA", ""});
  EXPECT_EQ(got.out, "1:2:3:4:5:6\n") << got.err;
  // The sixth is dropped at the next load, unless the list holds 10.
  f = find(w);
  EXPECT_EQ(f->listItems().size(), 5u);
  // Changing the size is written at once, but it does not bring back the sixth string, which this
  // box never loaded.
  f->setListSize(10);
  EXPECT_EQ(machineDefault("DATAITEMS"), "10");
  EXPECT_TRUE(Named<QAction>(f, "mnuSave10")->isChecked());
  // The button stores the list as the box holds it, so the five overwrite the six and the next
  // load finds five in spite of the larger size.
  Named<QPushButton>(f, "CancelFind")->click();
  EXPECT_EQ(reopen()->listItems().size(), 5u) << "Close stored only the five it had";
  setMachineDefault("FINDDATA", "1:2:3:4:5:6");
  EXPECT_EQ(reopen()->listItems().size(), 6u);

  // Clearing writes the empty mark right away, without waiting for the box to close.
  reopen()->mnuclear_Click();
  EXPECT_EQ(machineDefault("FINDDATA"), "DATA");
  EXPECT_TRUE(w->findForm()->listItems().empty());
  // Closed by its frame, the box stores nothing.
  w->findForm()->findText()->addItem("kept?");
  w->findForm()->close();
  EXPECT_EQ(machineDefault("FINDDATA"), "DATA");
}

TEST_F(NisselTools, FindInAThirtyMegabyteListingAgreesWithGrep) {
  std::string big;
  big.reserve(31'000'000);
  // A line is 51 bytes, so the text has somewhat under 600,000 lines. The marker goes after them
  // all, which makes the search walk the whole text.
  for (int i = 0; big.size() < 30'000'000; ++i) big += fmt::format("{:09o}  {:08} {:08} {:08} filler text\r\n", 8 * i, i, i + 1, i + 2);
  big += "000000000  the marker ENDMARK is here\r\n";
  frmViewer* w = showDocument("BIG.TXT", big);
  FindForm* f = find(w);
  search(f, "ENDMARK");
  // With -o and -b grep prints the byte offset of the match itself, not of its line, and -F takes
  // the word literally. The selection start must be the same number, so positions in the view are
  // offsets in the file.
  const auto grep = testsupport::runProgram("grep", {"-obF", "ENDMARK", folder + "/BIG.TXT"});
  ASSERT_EQ(grep.exitCode, 0);
  EXPECT_EQ(fmt::format("{}:ENDMARK\n", w->view()->selStart()), grep.out);
  EXPECT_EQ(w->view()->selectedText(), "ENDMARK");
}

// ---------------------------------------------------------------------------
// Memory bias

TEST_F(NisselTools, BiasRenumbersTheListingAndLeavesTheFileAlone) {
  // At 8 words a line this is a listing of 80 lines.
  const std::string image = memoryImage(8 * 80);
  frmViewer* w = showDocument("GOLDEN.MEM", image);
  ASSERT_EQ(address(w, 1), "000000010");
  const std::uint64_t lines = listed(w);

  bias(w, [](QDialog* d) { biasAll(d, "100"); });
  EXPECT_EQ(address(w, 0), "000000100");
  EXPECT_EQ(address(w, 1), "000000110");
  // The last line is checked too, so a pass that ended early would be noticed.
  EXPECT_EQ(address(w, lines - 1), fmt::format("{:09o}", 0100 + 8 * (lines - 1)));
  // Only the beginning is compared. The hyphen matters: a load that ends without a pass leaves
  // plain "Done".
  EXPECT_EQ(w->panel(2).substr(0, 5), "Done-");
  // The pass turns commands off while it runs, so they have to be back when it is over.
  EXPECT_TRUE(w->action("mnuMenBias")->isEnabled());
  EXPECT_TRUE(w->action("mnuPrint")->isEnabled());

  bias(w, [](QDialog* d) { biasAll(d, "7770"); });
  EXPECT_EQ(address(w, 0), "000007770");
  EXPECT_EQ(address(w, 1), "000010000");

  // Refused entries keep the dialog; its close box then changes nothing.
  const std::string before = w->view()->text();
  // The three entries are tried in one showing of the dialog. It has to be closed at the end, or
  // the modal call would not return.
  bias(w, [this](QDialog* d) {
    for (const char* entry : {"12", "80", "1234567010"}) {
      Named<QLineEdit>(d, "txtBias")->setText(entry);
      Named<QPushButton>(d, "cmdOK")->click();
      EXPECT_TRUE(d->isVisible()) << entry;
    }
    d->close();
  });
  const auto boxes = ui->messageBoxes();
  // Three boxes in all also means that the two accepted passes before showed none.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Value entered for bias does not end with a zero.");
  EXPECT_EQ(boxes[0].title, "Error on entry");
  EXPECT_EQ(boxes[1].text, "Value entered is not a valid octal number.");
  EXPECT_EQ(boxes[1].title, "Error on Start Address");
  EXPECT_EQ(boxes[2].text, "Value entered for bias is larger than 9 digits.");
  EXPECT_EQ(boxes[2].style, ui::kIconInformation);
  EXPECT_EQ(w->view()->text(), before);

  // A selection from the very first character through three line ends.
  w->view()->setSelection(0, w->view()->model()->lineStart(3));
  bias(w, [](QDialog* d) { biasAll(d, "200", 1); });
  EXPECT_EQ(address(w, 0), "000000200");
  EXPECT_EQ(address(w, 2), "000000220");
  EXPECT_EQ(address(w, 3), "000010020") << "the line after the selection keeps its address";
  EXPECT_EQ(w->view()->text().find("::"), std::string::npos);

  // Locate: a block of 10 words from 000001000 is two lines.
  frmViewer* fresh = showDocument("BLOCK.MEM", image);
  bias(fresh, [fresh](QDialog* d) {
    // Choosing the block option is what enables the start address field.
    Named<QRadioButton>(d, "optSelection_2")->click();
    EXPECT_TRUE(Named<QLineEdit>(d, "txtStartAddr")->isEnabled());
    Named<QLineEdit>(d, "txtStartAddr")->setText("000001000");
    Named<QLineEdit>(d, "txtEndpoint")->setText("1x0");
    // The zero behind the "x" is gone as well, since the field is left with "1" and not "10".
    EXPECT_EQ(Named<QLineEdit>(d, "txtEndpoint")->text(), "1") << "a character that is no octal digit goes";
    Named<QLineEdit>(d, "txtEndpoint")->setText("");
    Named<QLineEdit>(d, "txtEndpoint")->setText("10");
    Named<QPushButton>(d, "cmdLocate")->click();
    const auto& m = *fresh->view()->model();
    EXPECT_EQ(fresh->view()->selectedText(), m.lineText(64) + "\r\n" + m.lineText(65) + "\r\n");
    Named<QPushButton>(d, "cmdcancel")->click();
  });
  // Cancelling after a locate leaves "-1" as the bias, so nothing is renumbered.
  EXPECT_EQ(fresh->BiasValue, "-1");
  // All the passes worked on the text in the window; the file has to be the same byte for byte.
  EXPECT_EQ(readFile(folder + "/GOLDEN.MEM"), image);
}

TEST_F(NisselTools, EscapeEndsTheAllPassAndKeepsTheLinesDone) {
  // The listing has 3000 lines, enough for the pass to be still running when the key arrives.
  frmViewer* w = showDocument("LONG.MEM", memoryImage(8 * 3000));
  const std::uint64_t lines = listed(w);
  // Esc once the pass runs.
  QTimer esc;
  esc.setInterval(0);
  QObject::connect(&esc, &QTimer::timeout, [&] {
    // The timer also fires while the dialog is open, before any pass has begun; Esc sent then
    // would go to the wrong moment.
    if (!w->biasRunning()) return;
    EXPECT_FALSE(w->action("mnuPrint")->isEnabled());
    key(w->view(), Qt::Key_Escape);
    // One Esc has to be enough to end the pass.
    esc.stop();
  });
  esc.start();
  bias(w, [](QDialog* d) { biasAll(d, "100"); });
  // Counts the renumbered lines from the top. The new address of a line is always octal 100 above
  // its old one, so the count stops exactly at the first line left alone.
  std::uint64_t done = 0;
  while (done < lines && address(w, done) == fmt::format("{:09o}", 0100 + 8 * done)) ++done;
  EXPECT_GE(done, 1u);
  // Were every line done, Esc would have had no effect on the pass.
  EXPECT_LT(done, lines);
  // Every 97th line of the rest is sampled and must still have its own address, 8 times its index.
  for (std::uint64_t i = done; i < lines; i += 97) EXPECT_EQ(address(w, i), fmt::format("{:09o}", 8 * i)) << i;
  EXPECT_EQ(w->panel(2).substr(0, 5), "Done-");
}

TEST_F(NisselTools, BiasForTheInitialLoadListsFromIt) {
  frmViewer* w = showDocument("LOAD.MEM", memoryImage(64));
  bias(w, [](QDialog* d) {
    // With this box ticked the bias is given to the listing itself, which is built again from the
    // new start.
    Named<QCheckBox>(d, "chkInitialLoad")->click();
    Named<QLineEdit>(d, "txtBias")->setText("100");
    Named<QPushButton>(d, "cmdOK")->click();
  });
  // The document is loaded again, and that goes on after the menu handler has returned.
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(address(w, 0), "000000100");
  EXPECT_EQ(address(w, 1), "000000110");
  EXPECT_EQ(w->panel(2), "Done") << "no pass follows";
  // Used once: the next listing has its own addresses again.
  w->cmbAddress_Enter();
  ASSERT_TRUE(settle(w));
  EXPECT_EQ(address(w, 0), "000000000");
}

// ---------------------------------------------------------------------------
// Editing and outside programs

TEST_F(NisselTools, ClipboardCommands) {
  frmViewer* w = open();
  w->view()->setText("one two");
  QClipboard* clipboard = QGuiApplication::clipboard();
  // A known text goes on the clipboard first, so that a copy without a selection can be seen to
  // leave it alone.
  clipboard->setText("kept");
  w->mnuCopy_Click();
  ASSERT_EQ(ui->messageBoxes().size(), 1u);
  EXPECT_EQ(ui->messageBoxes()[0].text, "No text currently selected\r\n");
  EXPECT_EQ(ui->messageBoxes()[0].title, "Nissel Error");
  EXPECT_EQ(clipboard->text().toStdString(), "kept");

  // The arguments are a start and a length: three characters from offset 4, the word "two".
  w->view()->setSelection(4, 3);
  EXPECT_TRUE(w->action("mnuCopy")->isEnabled());
  w->mnuCopy_Click();
  EXPECT_EQ(clipboard->text().toStdString(), "two");
  EXPECT_EQ(w->panel(1), "Copy to clipboard completed");

  auto offer = [&](bool rich) {
    // The clipboard takes ownership of the object, so it is not deleted here.
    auto* data = new QMimeData;
    data->setText("PASTED");
    // Rich text is offered next to the same plain text. The paste is refused although the plain
    // form is there, so the presence of the rich form decides.
    if (rich) data->setData("text/rtf", "{\\rtf1 PASTED}");
    clipboard->setMimeData(data);
  };
  // The selection survives the refused paste, and the plain paste afterwards replaces it: "one"
  // becomes "PASTED".
  w->view()->setSelection(0, 3);
  offer(true);
  w->mnuPaste_Click();
  EXPECT_EQ(w->panel(1), "format on clipboard not currently support.");
  EXPECT_EQ(w->view()->text(), "one two");
  offer(false);
  w->mnuPaste_Click();
  EXPECT_EQ(w->view()->text(), "PASTED two");

  w->mnuSelectall_Click();
  // Cutting the whole text leaves the view empty and the clipboard with what was there.
  w->mnucut_Click();
  EXPECT_EQ(w->view()->text(), "");
  EXPECT_EQ(clipboard->text().toStdString(), "PASTED two");
}

TEST_F(NisselTools, SaveAsTakesTextFilesOnly) {
  frmViewer* w = open();
  w->view()->setText("line 1\r\nline 2\r\n");
  // The mixed case of the extension is deliberate: it has to be accepted like .txt.
  const std::string good = folder + "/Saved.Txt";
  ui->answerFile(good);
  w->mnuSaveAs_Click();
  EXPECT_EQ(readFile(good), w->view()->text());
  EXPECT_EQ(w->panel(2), "Save Complete");

  // One name has no extension and the other a wrong one. Both are refused before anything is
  // written, so neither file may exist.
  for (const std::string name : {"/noextension", "/listing.bin"}) {
    ui->answerFile(folder + name);
    w->mnuSaveAs_Click();
    EXPECT_FALSE(fs::exists(folder + name)) << name;
    EXPECT_EQ(ui->messageBoxes().back().text, "Can only save as .txt extension files");
    EXPECT_EQ(ui->messageBoxes().back().title, "Save As.. Warning");
  }
  // Cancelled: nothing.
  const auto boxes = ui->messageBoxes().size();
  // The panel still reads "Save Complete" from the first save, which would hide a false claim
  // after the cancelled one.
  w->setPanel(2, "");
  w->mnuSaveAs_Click();
  EXPECT_EQ(ui->fileDialogs().back().title, "Save As");
  EXPECT_EQ(ui->fileDialogs().back().filter, "All Ferrule (*.*)|*.*");
  EXPECT_EQ(w->panel(2), "");
  EXPECT_EQ(ui->messageBoxes().size(), boxes);
}

// A Save As that cannot be written says so in a box naming the file and
// the cause; no file and no temporary file is left, an existing file keeps
// its text, and the status bar does not claim the save. The places: a full
// disk (the file size limit refuses the bytes as a full disk does), a
// folder that is a file, a missing folder, and a folder in the file's place.
TEST_F(NisselTools, SaveAsThatCannotBeWrittenSaysWhichFileAndWhy) {
  frmViewer* w = open();
  // The text is 8002 bytes, so a limit of 1000 is certain to stop the writing partway.
  w->view()->setText(std::string(8000, 'x') + "\r\n");
  struct Case {
    const char* name;
    std::string target;
    const char* cause;
    std::uint64_t limit;  // the file size limit while it saves, or 0
  };
  const std::string blocker = folder + "/blocker";
  // This file is used as a folder in one of the paths, which makes the system answer "Not a
  // directory".
  std::ofstream(blocker) << "a file, not a folder";
  // The folder's name ends in .txt so that it passes the check of the extension and fails only
  // when the file is to be written.
  fs::create_directory(folder + "/dir.txt");
  const std::string kept = folder + "/kept.txt";
  std::ofstream(kept) << "old text";
  const Case cases[] = {
      {"full disk, a new file", folder + "/full.txt", "File too large", 1000},
      {"full disk, an existing file", kept, "File too large", 1000},
      {"folder is a file", blocker + "/Saved.txt", "Not a directory", 0},
      {"missing folder", folder + "/missing/Saved.txt", "No such file or directory", 0},
      {"a folder in its place", folder + "/dir.txt", "Is a directory", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker shows whether the panel was touched; a failed save has to leave it as it was.
    w->setPanel(2, "before");
    const auto boxes = ui->messageBoxes().size();
    const bool existed = fs::exists(c.target);
    // The names are sorted because a directory is read in no fixed order. Comparing the lists
    // before and after shows a temporary file left behind under whatever name.
    const auto listed = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = listed();
    ui->answerFile(c.target);
    {
      // The limit lives only inside this block, so the checks after it, which may write files or
      // output of their own, run without it.
      std::optional<FileSizeLimit> full;
      if (c.limit != 0) full.emplace(c.limit);
      w->mnuSaveAs_Click();
    }
    ASSERT_EQ(ui->messageBoxes().size(), boxes + 1);
    const auto box = ui->messageBoxes().back();
    EXPECT_EQ(box.title, "Nissel Error");
    EXPECT_EQ(box.text, "The file " + c.target + " could not be saved: " + c.cause);
    EXPECT_EQ(w->panel(2), "before");
    EXPECT_EQ(listed(), before);
    // A target that is a folder takes neither branch, as there is no text to compare; the
    // unchanged list of names covers it.
    if (!existed) {
      EXPECT_FALSE(fs::exists(c.target));
    } else if (fs::is_regular_file(c.target)) {
      EXPECT_EQ(readFile(c.target), "old text");
    }
  }
  // With room again, the same Save As writes the file.
  ui->answerFile(folder + "/full.txt");
  // The first failure must not stand in the way of a later save to the same path.
  w->mnuSaveAs_Click();
  EXPECT_EQ(readFile(folder + "/full.txt"), w->view()->text());
  EXPECT_EQ(w->panel(2), "Save Complete");
}

TEST_F(NisselTools, FontOutsideEditorCalculatorAndHelp) {
  frmViewer* w = open();
  const QFont font = w->view()->font();
  // No answer was prepared, so the dialog counts as cancelled: the font stays and no choice is
  // stored.
  w->mnuFont_Click();  // cancelled
  ASSERT_EQ(ui->fontDialogs().size(), 1u);
  EXPECT_EQ(ui->fontDialogs()[0].fontName, "Courier New");
  EXPECT_EQ(w->view()->font(), font);
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FontOpenClick", "Fonts"), "");

  launch::RecordingHook hook;
  // The hook records what would be started and gives this result for opening, so no outside
  // program runs during the test.
  hook.setOpenResult(launch::kShellFileNotFound);
  const std::string text = document("NOTES.TXT", "notes");
  w->address()->setEditText(QString::fromStdString(folder + "/MISSING.TXT"));
  // The file does not exist, and no request may come of it. That is why three requests are
  // expected below from four commands.
  w->mnuWordPad_Click();
  w->address()->setEditText(QString::fromStdString(text));
  w->mnuWordPad_Click();
  w->mnuUsingNissel_Click();
  bias(w, [](QDialog* d) {
    Named<QRadioButton>(d, "optSelection_2")->click();
    // The calculator is started from the open dialog, which afterwards still has to be cancelled
    // to end the modal call.
    Named<QPushButton>(d, "cmdCalc")->click();
    Named<QPushButton>(d, "cmdcancel")->click();
  });
  const auto requests = hook.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, launch::Request::Kind::OpenInEditor);
  EXPECT_EQ(requests[0].program, text);
  EXPECT_EQ(requests[1].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(requests[1].program, install + "Bin/User_AppD_FileViewer.pdf");
  EXPECT_EQ(requests[2].kind, launch::Request::Kind::Start);
  EXPECT_EQ(requests[2].program, "xcalc");
  EXPECT_TRUE(requests[2].args.empty());
  // The calculator is started in the operator's home folder.
  EXPECT_EQ(requests[2].workDir, QDir::homePath().toStdString());

  // The result number set in the hook comes back in the panel and in the title of the help box.
  EXPECT_EQ(w->panel(1), "ShellExecute error = 2");
  const auto help = ui->messageBoxes().back();
  EXPECT_EQ(help.title, "Help system return status:2");
  EXPECT_NE(help.text.find("the Vor file: " + install + "Bin/User_AppD_FileViewer.pdf is missing"), std::string::npos);
}

// The help failure box in whole: a neutral word for the PDF viewer, the
// document's path as the platform writes it.
class ViewerHelpFailureBox : public NisselTools {};

TEST_F(ViewerHelpFailureBox, FailureBoxNamesNoProductAndGivesThePlatformPath) {
  frmViewer* w = open();
  launch::RecordingHook hook;
  // This failure is a missing association, not a missing file, and the title gives its number, 31.
  hook.setOpenResult(launch::kShellNoAssociation);
  w->mnuUsingNissel_Click();
  ASSERT_FALSE(ui->messageBoxes().empty());
  const auto help = ui->messageBoxes().back();
  EXPECT_EQ(help.title, "Help system return status:31");
  EXPECT_EQ(help.text, "On-line help is not available.\r\n"
                       "A PDF viewer may not be installed OR\r\n"
                       "the Vor file: " + install + "Bin/User_AppD_FileViewer.pdf is missing\r\n"
                       "Please refer to printed user guide.\r\n"
                       "\r\n"
                       "A PDF viewer can be installed from the system's packages.\r\n"
                       "Install a PDF viewer to access on-line help files.");
}

// With no application set for PDF documents (a desktop of the test's own,
// nothing uninstalled), Help > Using the viewer is a failure the operator
// sees, however long the desktop's opener would take to say so.
class ViewerHelpNoApplication : public NisselTools {};

TEST_F(ViewerHelpNoApplication, NoApplicationForTheGuideShowsTheFailureBox) {
  const std::string desktop = freshFolder("viewer-help-desktop");
  // The folders are left empty, so the lookup finds no application entry in any of them.
  for (const char* d : {"/data/applications", "/system", "/config-system"}) fs::create_directories(desktop + d);
  // The desktop's variables, put back when the case ends.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  // The variables that name a running desktop go too, so that no desktop's own settings can supply
  // an application.
  for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                        "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
    const char* value = std::getenv(v);
    saved.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(v);
  }
  struct PutBack {
    std::vector<std::pair<std::string, std::optional<std::string>>>& vars;
    // As a destructor this also runs when an ASSERT ends the test early. It tells a variable that
    // was unset from one that was empty and restores each accordingly.
    ~PutBack() {
      for (const auto& [name, value] : vars)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  } putBack{saved};
  ::setenv("XDG_DATA_HOME", (desktop + "/data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (desktop + "/system").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (desktop + "/config-system").c_str(), 1);
  // With a settle time of zero nothing is gained by waiting for the opener, so the missing
  // application has to be noticed without it.
  const auto settle = launch::openSettleTime();
  launch::setOpenSettleTime(std::chrono::milliseconds(0));
  // The guide is put in place so that the outcome is the missing association, status 31, and not a
  // missing file, status 2.
  fs::create_directories(install + "Bin");
  std::ofstream(install + "Bin/User_AppD_FileViewer.pdf") << "%PDF-1.4\n%%EOF\n";

  frmViewer* w = open();
  const std::size_t before = ui->messageBoxes().size();
  w->mnuUsingNissel_Click();
  // Restored before the first ASSERT after the click, since a failure there would leave the zero
  // in force for later tests.
  launch::setOpenSettleTime(settle);
  ASSERT_EQ(ui->messageBoxes().size(), before + 1) << "no help failure box";
  const auto help = ui->messageBoxes().back();
  EXPECT_EQ(help.title, "Help system return status:31");
  EXPECT_NE(help.text.find("A PDF viewer may not be installed OR\r\n"), std::string::npos) << help.text;
  EXPECT_NE(help.text.find("the Vor file: " + install + "Bin/User_AppD_FileViewer.pdf is missing"), std::string::npos)
      << help.text;
  EXPECT_EQ(w->panel(1), "ShellExecute error = SE_ERR_NOASSOC No file association . A device attached to the system "
                         "is not functioning.");
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(NisselTools, LinePrintingPagesFormFeedsAndLongLines) {
  const std::string out = printFolder();
  std::string text;
  for (int i = 1; i <= 150; ++i) {
    // The long line has 200 characters, more than fit across the page; the others are 8 long.
    text += i == 70 ? "LINE 070 " + std::string(191, 'X') : fmt::format("LINE {:03}", i);
    text += "\r\n";
    if (i == 100) text += "\f\r\n";
  }
  frmViewer* w = showDocument("PRINT.TXT", text);
  struct Run {
    bool portrait;
    std::size_t firstPage;
  };
  for (const Run run : {Run{true, 62}, Run{false, 56}}) {
    // The folder is emptied so that the one file found later is from this run.
    for (const auto& f : printed(out)) fs::remove(f);
    // Without a selection the dialog has to propose printing everything.
    w->view()->setSelection(0, 0);
    whenDialog("frmPrintSelection", [&](QDialog* d) {
      EXPECT_TRUE(Named<QRadioButton>(d, "optAll")->isChecked());
      Named<QComboBox>(d, "cmbPName")->setCurrentText(QString::fromStdString(std::string(print::kPdfPrinterName)));
      Named<QRadioButton>(d, run.portrait ? "optOrientation_0" : "optOrientation_1")->click();
      Named<QPushButton>(d, "cmdOK")->click();
    });
    w->mnuPrint_Click();
    const auto files = printed(out);
    ASSERT_EQ(files.size(), 1u);
    auto pages = testsupport::pdfPages(files[0]);
    // Lines of blanks come from reading the PDF back, not from the document, and would spoil the
    // counts.
    for (auto& page : pages) std::erase_if(page, [](const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; });
    ASSERT_EQ(pages.size(), 3u) << run.portrait;
    EXPECT_EQ(pages[0].size(), run.firstPage);
    EXPECT_EQ(pages[0].front(), "LINE 001");
    EXPECT_EQ(pages[1].back(), "LINE 100");
    EXPECT_EQ(pages[2].front(), "LINE 101") << "the line after the form feed tops a page";
    EXPECT_EQ(pages[2].size(), 50u) << "the form feed line is not printed";
    // A second program counts the pages independently of the text that was read back.
    const auto info = testsupport::runProgram("pdfinfo", {files[0]});
    const auto pagesAt = info.out.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info.out;
    EXPECT_EQ(std::stoi(info.out.substr(pagesAt + 6)), 3) << info.out;
    // The long line is not continued on a line of its own.
    const auto& withLong = pages[1];
    const auto longLine = std::find_if(withLong.begin(), withLong.end(), [](const std::string& l) { return l.rfind("LINE 070", 0) == 0; });
    ASSERT_NE(longLine, withLong.end());
    // The next printed line follows directly, so the overlong one takes a single line and the rest
    // of it is not carried over.
    EXPECT_EQ(*(longLine + 1), "LINE 071");
  }
  // The choices of the last run are kept, and that run was sideways, hence "False".
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FTViewPrint", "Orientation"), "False");
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FTViewPrint", "PrinterName"), std::string(print::kPdfPrinterName));
  EXPECT_TRUE(w->statusBar()->isVisible());
}

TEST_F(NisselTools, DocumentSizeChoosesTheDialog) {
  const std::string out = printFolder();
  // Exactly 100,000 bytes: the viewer's own dialog; Cancel prints nothing.
  frmViewer* w = showDocument("EXACT.TXT", std::string(99'998, 'a') + "\r\n");
  // Set inside the callback, so the test can tell that the viewer's own dialog came up and not the
  // printer choice.
  bool shown = false;
  whenDialog("frmPrintSelection", [&](QDialog* d) {
    shown = true;
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  w->mnuPrint_Click();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(printed(out).empty());
  // Cancelling must not store a printer either.
  EXPECT_EQ(settings::readUserSetting(kSettingsApp, "FTViewPrint", "PrinterName"), "");

  // One byte more: the printer choice, and the size in panel 1.
  frmViewer* big = showDocument("OVER.TXT", std::string(99'999, 'a') + "\r\n");
  // The size decides before any dialog is shown: at 100,001 bytes the platform's printer choice is
  // asked, here first cancelled and then answered.
  ui->cancelPrinter();
  big->mnuPrint_Click();
  ASSERT_EQ(ui->printerDialogs().size(), 1u);
  EXPECT_EQ(big->panel(1), "Document size - 100001");
  EXPECT_TRUE(printed(out).empty());
  ui->answerPrinter(std::string(print::kPdfPrinterName));
  big->mnuPrint_Click();
  ASSERT_EQ(printed(out).size(), 1u);
  const auto pages = testsupport::pdfPages(printed(out)[0]);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0][0].substr(0, 10), "aaaaaaaaaa");
  // Removed so that the message list printed at the end is again the only file.
  for (const auto& f : printed(out)) fs::remove(f);

  // An empty file: nothing to print.
  frmViewer* empty = showDocument("EMPTY.TXT", "");
  // The empty text is refused with a box and no dialog opens, so none is driven here.
  empty->mnuPrint_Click();
  EXPECT_EQ(ui->messageBoxes().back().text, " No text to print \r\n");
  EXPECT_EQ(ui->messageBoxes().back().title, "Nissel Error");

  // A message list names no file: its own length decides.
  frmViewer* list = open();
  // Set directly as text, the list has no file whose size could be looked up. Being short, it gets
  // the viewer's own dialog.
  list->ViewSelectedMessageList("first message\r\nsecond message\r\n");
  whenDialog("frmPrintSelection", [](QDialog* d) { Named<QPushButton>(d, "cmdOK")->click(); });
  list->mnuPrint_Click();
  ASSERT_EQ(printed(out).size(), 1u);
  const auto listed = testsupport::pdfPages(printed(out)[0]);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(std::find(listed[0].begin(), listed[0].end(), "second message"), listed[0].end());
}

// ---------------------------------------------------------------------------

TEST_F(NisselTools, ScreenshotOfTheFindBoxOverAHit) {
  frmViewer* w = showDocument("SHOT.MEM", memoryImage(8 * 40));
  FindForm* f = find(w);
  search(f, "000000100");
  ASSERT_EQ(w->view()->selectedText(), "000000100");
  // Converted to one fixed pixel format, so the colour count does not depend on the format the
  // platform grabs in.
  const QImage shot = f->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "nissel_tools.png"));
  // More than one colour shows that the box was really painted and is not a blank area.
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 2), 1);
  EXPECT_TRUE(Named<QComboBox>(f, "FindText")->isVisible());
  EXPECT_EQ(Named<QLabel>(f, "Label1")->text(), "Next search use: F3 or  Cntrl F5 or  Cntrl S or Enter");
}

}  // namespace
}  // namespace vor::nissel::testing

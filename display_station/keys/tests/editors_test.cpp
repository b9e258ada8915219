// The two key editors driven as an engineer drives them, opened by the
// configurator's menu items over an install made by the setup script: forms
// served from this test process, and the built program started through the
// class table. A window captioned as a Lyr2 station's records what the
// editors post to the station windows.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QKeyEvent>
#include <QClipboard>

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "configurator/malvor/malvor_classes.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/zandorkeys/frm_config_button.h"
#include "display_station/keys/zandorkeys/frm_config_function_key.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "display_station/keys/tests/cell_pastes.h"
#include "display_station/keys/tests/foreign_texts.h"
#include "display_station/keys/tests/operator_keys.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/db/errors.h"
#include "platform/bus/apartment.h"
#include "platform/bus/class_table.h"
#include "platform/bus/object.h"
#include "platform/bus/server.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/box_paste.h"
#include "testing/support/ways_in.h"
#include "testing/support/case_name.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::keys {
namespace {

using malvor::test::CutTexts;
using malvor::test::Install;
using malvor::test::Shell;
using testsupport::Named;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::operatorTypes;

// Keys as the keyboard sends them.
void keyClick(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}
void keyClicks(QWidget* w, const char* text) {
  for (const char* c = text; *c; ++c) {
    const QChar ch = QLatin1Char(*c);
    keyClick(w, ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : ch.unicode(), QString(ch));
  }
}

std::string sharedDatabase() { return Install() + "Bin/MalvorDB.mdb"; }

std::string sqlite(const std::string& statement) {
  auto run = testsupport::runProgram("sqlite3", {sharedDatabase(), statement});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run.out;
}

struct Posted {
  std::uint32_t msg;
  std::int64_t wParam, lParam;
  bool operator==(const Posted&) const = default;
};

// A Lyr2 station's window as far as the editors see it.
class StationWindow {
 public:
  explicit StationWindow(std::string caption = "-WS-Lyr2 Station 1-Port:50440- IP:127.0.77.9")
      : window_(std::move(caption), [this](std::uint32_t m, std::int64_t w, std::int64_t l) {
          got.push_back({m, w, l});
          return true;
        }) {}
  std::vector<Posted> got;

 private:
  windows::Window window_;
};

class KeyEditorsTest : public malvor::test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shell = std::make_unique<Shell>();
    shell->Load();
    station = std::make_unique<StationWindow>();
    // The configurator's classes on a connection of their own, so that the
    // editors served here call it as another program does.
    configuratorBus = bus::Bus::open();
    configurator = std::make_unique<bus::Server>(std::string(malvor::kServerName), bus::ClassKind::WindowProgram,
                                                 malvor::ServedClasses(&shell->m), *configuratorBus);
    ASSERT_TRUE(configurator->start());
  }
  void TearDown() override {
    KeyEditors::instance().onLoadStep = {};
    KeyEditors::instance().UnloadForms();
    QApplication::processEvents();
    // The bus names go with the case, given up before the servers' connections
    // close: the bus daemon frees a closed connection's names only when it
    // gets to it, after the next case may already have asked for them.
    endServer(editors, bus::Bus::session());
    if (configuratorBus) endServer(configurator, *configuratorBus);
    configuratorBus.reset();
  }
  static void endServer(std::unique_ptr<bus::Server>& server, bus::Bus& on) {
    const QString name = server ? server->busName() : QString();
    server.reset();
    if (!name.isEmpty()) on.releaseName(name);
  }
  // This process serves the editor class, as the program does.
  void serveEditors() {
    editors = std::make_unique<bus::Server>(kServerName, bus::ClassKind::WindowProgram,
                                            std::vector<bus::ServedClass>{Lyr2ConfigServedClass()});
    ASSERT_TRUE(editors->start());
  }
  QAction* item(const char* name) { return Named<QAction>(shell->window.get(), name); }
  bool itemsEnabled() { return item("mnuLyr2Func")->isEnabled() && item("mnuLyr2Button")->isEnabled(); }

  // Picks a choice of the list as the mouse does.
  static void choose(KeyGridForm* form, const QString& choice) {
    auto* combo = Named<QComboBox>(form, "MSComboEntry");
    ASSERT_TRUE(combo->isVisible());
    const int i = combo->findText(choice);
    ASSERT_GE(i, 0) << choice.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
  }
  static void type(KeyGridForm* form, const char* keys) {
    auto* box = Named<QLineEdit>(form, "MSTextEntry");
    EXPECT_TRUE(box->isVisible());
    box->selectAll();
    keyClicks(box, keys);
  }

  std::unique_ptr<Shell> shell;
  std::unique_ptr<bus::Bus> configuratorBus;
  std::unique_ptr<bus::Server> configurator;
  std::unique_ptr<bus::Server> editors;
  std::unique_ptr<StationWindow> station;
};

const Posted kDone{0x528, 68, 357};
const Posted kClosed{0x528, 68, 358};

TEST_F(KeyEditorsTest, FunctionKeySavedFromTheConfiguratorReportsBack) {
  serveEditors();
  item("mnuLyr2Func")->trigger();
  EXPECT_FALSE(itemsEnabled());
  auto& editors = KeyEditors::instance();
  frmConfigFunctionKey* form = editors.FunctionKeyForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Function Key Configuration");
  EXPECT_EQ(form->geometry().topLeft(), shell->window->frameGeometry().topLeft());
  EXPECT_EQ(form->size(), QSize(525, 450));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form->TextMatrix(0, 1), "Function Code");
  EXPECT_EQ(form->TextMatrix(1, 0), "F1");
  EXPECT_EQ(form->TextMatrix(1, 1), "N/A");
  EXPECT_EQ(form->TextMatrix(40, 2), "NT Reserved");

  form->SetCurrentCell(1, 1);
  choose(form, "PAGE FWD");
  form->SetCurrentCell(1, 2);
  type(form, "abc");
  // Enter keeps the text and moves to the function of the same row.
  keyClick(Named<QLineEdit>(form, "MSTextEntry"), Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(form->Col(), 1);
  EXPECT_EQ(form->TextMatrix(1, 2), "ABC");
  // The reserved keys take no editor.
  form->SetCurrentCell(40, 2);
  EXPECT_EQ(form->TextMatrix(40, 2), "NT Reserved");

  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().text, "Are you sure you want to save?");
  EXPECT_EQ(ui.messageBoxes().back().title, "Exit Function Key Configuration");
  EXPECT_EQ(ui.messageBoxes().back().style, 292);

  EXPECT_EQ(sqlite("SELECT FunctionCode, FunctionKey_Text FROM FunctionKeys WHERE keycodereference = 1;"), "72|ABC");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM FunctionKeys WHERE keycodereference NOT IN (1, 40, 42) "
                   "AND FunctionCode = -1 AND FunctionKey_Text = '';"),
            "45");
  EXPECT_EQ(sqlite("SELECT FunctionKey_Text FROM FunctionKeys WHERE keycodereference IN (40, 42);"),
            "NT Reserved\nNT Reserved");
  // The station's caption holds both "Port:" and "Lyr2".
  EXPECT_TRUE(testsupport::pumpUntil([&] { return station->got.size() >= 2; }));
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_THAT(station->got, ElementsAre(kDone, kDone));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));
  EXPECT_FALSE(editors.session.EditorOpen);
  EXPECT_TRUE(shell->m.Lyr2KeyEditor.isNothing());
}

TEST_F(KeyEditorsTest, ButtonEditorRefusesLongCaptionsAndUnassignClearsTheRow) {
  sqlite("UPDATE Buttons SET ButtonCaption = 'OLD', ToolTip = 'tip', StringToSend = 'send', FunctionCode = 72 "
         "WHERE ButtonNumber = 2; UPDATE Buttons SET FunctionCode = 300 WHERE ButtonNumber = 3;");
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Button")->trigger();
  frmConfigButton* form = editors.ButtonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "User Defined Button Configuration");
  EXPECT_EQ(form->size(), QSize(800, 400));
  EXPECT_EQ(form->TextMatrix(2, 1), "OLD");
  EXPECT_EQ(form->TextMatrix(2, 3), "PAGE FWD");
  EXPECT_EQ(form->TextMatrix(3, 3), "N/A");
  // The list is sorted without regard to case.
  auto* combo = Named<QComboBox>(form, "MSComboEntry");
  EXPECT_EQ(combo->itemText(0), "AGC");
  EXPECT_EQ(combo->findText("DOWN arrow"), combo->findText("DISPLAY OTHER") + 1);

  struct Caption {
    const char* typed;
    const char* kept;
  };
  for (const Caption c : {Caption{"ABCDEFGHI", ""}, Caption{"abcdefgh", "abcdefgh"}}) {
    const auto boxes = ui.messageBoxes().size();
    form->SetCurrentCell(1, 1);
    type(form, c.typed);
    form->SetCurrentCell(1, 2);
    EXPECT_EQ(form->TextMatrix(1, 1), c.kept) << c.typed;
    EXPECT_EQ(ui.messageBoxes().size(), boxes + (std::string(c.kept).empty() ? 1 : 0));
  }
  EXPECT_EQ(ui.messageBoxes().front().text, "Button Caption Too Long - 8 Character Maximum");
  // Capitals in the text to send only.
  form->SetCurrentCell(1, 4);
  type(form, "go");
  form->SetCurrentCell(1, 3);
  EXPECT_EQ(form->TextMatrix(1, 4), "GO");

  form->SetCurrentCell(2, 3);
  choose(form, "UNASSIGN");
  form->SetCurrentCell(2, 0);
  EXPECT_EQ(form->TextMatrix(2, 1), "");
  EXPECT_EQ(form->TextMatrix(2, 2), "");
  EXPECT_EQ(form->TextMatrix(2, 4), "");

  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT FunctionCode, ButtonCaption, ToolTip, StringToSend FROM Buttons WHERE ButtonNumber IN (1, 2, 3);"),
            "-1|abcdefgh||GO\n-1|||\n-1|||");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));

  // Loaded again: the unassigned button shows no function; an untouched
  // Cancel asks nothing.
  item("mnuLyr2Button")->trigger();
  form = editors.ButtonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->TextMatrix(2, 3), "N/A");
  const auto boxes = ui.messageBoxes().size();
  Named<QPushButton>(form, "cmdCancel")->click();
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));
}

// The Function Code list is worked with the mouse only: the paste keys and
// the right-click menu put nothing into it, a text that is no entry of the
// list never becomes the cell's, and Save keeps the key's function. The
// text box beside it pastes, and a paste there is a change as typing is.
TEST_F(KeyEditorsTest, TheFunctionListTakesNoPasteAndSaveKeepsTheFunction) {
  sqlite("UPDATE Buttons SET FunctionCode = 77, ButtonCaption = 'ALM' WHERE ButtonNumber = 1;");
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Button")->trigger();
  frmConfigButton* form = editors.ButtonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->TextMatrix(1, 3), "ALARM SUMMARY");
  testsupport::putOnClipboard(QStringLiteral(" 2"));

  form->SetCurrentCell(1, 3);
  auto* combo = Named<QComboBox>(form, "MSComboEntry");
  ASSERT_TRUE(combo->isVisible());
  for (QWidget* target : {static_cast<QWidget*>(combo), static_cast<QWidget*>(combo->lineEdit())}) {
    for (auto way : {testsupport::BoxPaste::CtrlV, testsupport::BoxPaste::ShiftInsert}) {
      SCOPED_TRACE(std::string(target == combo ? "the list, " : "the list's box, ") + testsupport::nameOf(way));
      testsupport::pasteBy(target, way);
      EXPECT_EQ(combo->currentText().toStdString(), "ALARM SUMMARY");
    }
  }
  EXPECT_EQ(testsupport::boxMenuCommands(combo).join(QLatin1Char('|')).toStdString(), "&Copy|Select All")
      << "the list's menu";
  EXPECT_EQ(combo->currentText().toStdString(), "ALARM SUMMARY");
  EXPECT_FALSE(editors.session.GridChanged) << "the list changed nothing";
  // However a text that is no entry came into the list's box, leaving the
  // cell keeps the key's function.
  combo->setEditText(QStringLiteral("ALAR 2M SUMMARY"));
  form->SetCurrentCell(1, 1);
  EXPECT_EQ(form->TextMatrix(1, 3).toStdString(), "ALARM SUMMARY");

  // The caption's box takes the paste, as a change of the grid.
  auto* box = Named<QLineEdit>(form, "MSTextEntry");
  ASSERT_TRUE(box->isVisible());
  box->end(false);
  testsupport::pasteBy(box, testsupport::BoxPaste::CtrlV);
  EXPECT_EQ(box->text().toStdString(), "ALM 2");
  EXPECT_TRUE(editors.session.GridChanged) << "a paste in the text box is a change";

  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT FunctionCode, ButtonCaption FROM Buttons WHERE ButtonNumber = 1;"), "77|ALM 2");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }))
      << "the editor had not ended after Save";
}

TEST_F(KeyEditorsTest, AnotherClientCannotTakeTheEditorAndAFailedSaveWritesNothing) {
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Func")->trigger();
  frmConfigFunctionKey* form = editors.FunctionKeyForm();
  ASSERT_NE(form, nullptr);
  const int objects = this->editors->objectCount();
  {
    // A station's object, made and let go while the configurator's editor is open.
    auto other = bus::Object::create(kLyr2ConfigProgId);
    other.call("SetStartedByLyr2");
    other.call("ShowButtonConfig", {std::int32_t(240), std::int32_t(200)});
    other.release();
  }
  // The release goes without an answer: the object has gone here once it
  // has been handled.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return this->editors->objectCount() == objects; }))
      << "the station's object was never released: " << this->editors->objectCount() << " objects, " << objects
      << " before it";
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_TRUE(editors.session.StartedByVorconfig);
  EXPECT_EQ(editors.ButtonForm(), nullptr);

  sqlite("CREATE TRIGGER refuse BEFORE UPDATE ON FunctionKeys WHEN NEW.keycodereference = 30 "
         "BEGIN SELECT RAISE(ABORT, 'row 30 refused'); END;");
  form->SetCurrentCell(5, 2);
  type(form, "lost");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_THAT(form->StatusText().toStdString(), ::testing::StartsWith("Error OnClick Event="));
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM FunctionKeys WHERE FunctionKey_Text <> '';"), "0");
  EXPECT_EQ(editors.FunctionKeyForm(), form);
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_TRUE(station->got.empty());

  sqlite("DROP TRIGGER refuse;");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT FunctionKey_Text FROM FunctionKeys WHERE keycodereference = 5;"), "LOST");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));
}

TEST_F(KeyEditorsTest, AnEditorAskedForWhileTheLastOneIsClosingIsShown) {
  // A station's button editor closed from its window menu reports the close
  // to the stations; a station asking for the function keys in that moment
  // gets them, and the closing editor still goes.
  serveEditors();
  auto& editors = KeyEditors::instance();
  auto station2 = bus::Object::create(kLyr2ConfigProgId);
  station2.call("SetStartedByLyr2");
  station2.call("ShowButtonConfig", {std::int32_t(240), std::int32_t(200)});
  QPointer<frmConfigButton> buttons = editors.ButtonForm();
  ASSERT_NE(buttons, nullptr);
  bool asked = false;
  // Served by the first call the closing editor waits on.
  bus::detail::Apartment::instance().post([&] {
    asked = buttons && buttons->Closing();
    station2.call("ShowFKeyConfig", {std::int32_t(200), std::int32_t(240)});
  });
  buttons->close();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !buttons; }));
  ASSERT_TRUE(asked) << "the request did not come while the editor was closing";
  ASSERT_NE(editors.FunctionKeyForm(), nullptr);
  EXPECT_TRUE(editors.FunctionKeyForm()->isVisible());
  EXPECT_TRUE(editors.session.EditorOpen);
  station2.release();
}

TEST_F(KeyEditorsTest, TheBuiltProgramClosedFromItsWindowMenuReportsBack) {
  item("mnuLyr2Func")->trigger();
  ASSERT_FALSE(item("mnuLyr2Func")->isEnabled()) << shell->window->MessageListText();
  windows::Handle editor = 0;
  ASSERT_TRUE(testsupport::pumpUntil([&] { return (editor = windows::findExact("Function Key Configuration")) != 0; }));
  ASSERT_TRUE(windows::post(editor, windows::WM_CLOSE));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !station->got.empty(); }));
  EXPECT_THAT(station->got, ::testing::Contains(kClosed));
  EXPECT_TRUE(shell->m.Lyr2KeyEditor.isNothing());
  // Nothing holds it any more: the program ends.
  EXPECT_TRUE(testsupport::pumpUntil([] { return windows::findExact("Function Key Configuration") == 0; }));
}

// The configurator and the editor it started ended together, as a session's
// end does: the configurator has given its bus name up while its window is
// still listed, and the editor's close must not start a configurator to
// tell it that the editor is done. The class table names a stand-in for the
// configurator's program here, which marks each start of it.
TEST_F(KeyEditorsTest, AnEditorEndedWithItsConfiguratorStartsNoConfigurator) {
  const struct {
    const char* item;
    const char* caption;
  } editorsOfTheMenu[] = {{"mnuLyr2Func", "Function Key Configuration"},
                          {"mnuLyr1Func", "Lyr1 Function Key Configuration"}};
  const std::filesystem::path folder =
      std::filesystem::path(std::getenv("VOR_TEST_SCRATCH")) / "cases" / testsupport::caseName();
  std::filesystem::create_directories(folder);
  const std::filesystem::path starts = folder / "configurator-starts";
  const std::filesystem::path standIn = folder / std::string(malvor::kServerName);
  {
    std::ofstream script(standIn);
    script << "#!/bin/sh\necho \"$*\" >> '" << starts.string() << "'\n";
  }
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  const auto registered = bus::ClassTable::find(malvor::kConfigButtonProgId);
  ASSERT_TRUE(registered);
  struct Restore {
    bus::ClassEntry entry;
    ~Restore() { bus::ClassTable::add(entry); }
  } restore{*registered};
  bus::ClassEntry standInEntry = *registered;
  standInEntry.server = standIn.string();
  bus::ClassTable::add(standInEntry);

  const std::string configuratorCaption = std::string(kConfiguratorCaption) + shell->m.SelectedDatabasePath;
  for (const auto& e : editorsOfTheMenu) {
    SCOPED_TRACE(e.caption);
    if (!configurator) {
      configurator = std::make_unique<bus::Server>(std::string(malvor::kServerName), bus::ClassKind::WindowProgram,
                                                   malvor::ServedClasses(&shell->m), *configuratorBus);
      ASSERT_TRUE(configurator->start());
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item(e.item)->isEnabled(); }, 60)) << e.item << " stays off";
    item(e.item)->trigger();
    windows::Handle editor = 0;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (editor = windows::findExact(e.caption)) != 0; }, 60))
        << shell->window->MessageListText();
    const pid_t pid = windows::processOf(editor);
    // The configurator is ending: no longer serving, its window still there.
    endServer(configurator, *configuratorBus);
    ASSERT_NE(windows::findExact(configuratorCaption), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(pid); }, 60))
        << "the editor (process " << pid << ") did not end on TERM";
    EXPECT_FALSE(std::filesystem::exists(starts)) << "the editor's end started the configurator's program";
  }
}

TEST_F(KeyEditorsTest, Screenshots) {
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Func")->trigger();
  frmConfigFunctionKey* keys = editors.FunctionKeyForm();
  ASSERT_NE(keys, nullptr);
  auto* grid = Named<QTableWidget>(keys, "MSFlexGrid1");
  grid->scrollToItem(grid->item(41, 0));
  QApplication::processEvents();
  const QImage shot = keys->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "zandorkeys_fkeys.png"));
  EXPECT_EQ(shot.size(), QSize(525, 450));
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 4), 3);
  for (int row : {40, 42}) {
    const QRect cell = grid->visualItemRect(grid->item(row - 1, 0));
    const QRect area(grid->viewport()->mapTo(keys, cell.topLeft()), cell.size());
    EXPECT_GT(testsupport::countColours(shot, area, Qt::white, Qt::red).text, 5) << row;
    const QRect plain = grid->visualItemRect(grid->item(row - 2, 0));
    EXPECT_EQ(testsupport::countColours(shot, QRect(grid->viewport()->mapTo(keys, plain.topLeft()), plain.size()),
                                        Qt::white, Qt::red)
                  .text,
              0)
        << row - 1;
  }
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(keys, "cmdCancel")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));

  item("mnuLyr2Button")->trigger();
  frmConfigButton* buttons = editors.ButtonForm();
  ASSERT_NE(buttons, nullptr);
  QApplication::processEvents();
  const QImage shot2 = buttons->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot2, "zandorkeys_buttons.png"));
  EXPECT_EQ(shot2.size(), QSize(800, 400));
  EXPECT_GT(testsupport::distinctColours(shot2, shot2.rect(), 4), 3);
  EXPECT_TRUE(Named<QPushButton>(buttons, "cmdOK")->isVisible());
}

}  // namespace
}  // namespace vor::keys

namespace vor::keys {
namespace {

TEST_F(KeyEditorsTest, AStationsEditorEndsByItselfAndStopsWhenItsDatabaseCannotOpen) {
  auto& editors = KeyEditors::instance();
  // Opened as the station opens it: the user's database, the object let go at once.
  serveEditors();
  auto client = bus::Object::create(kLyr2ConfigProgId);
  client.call("SetStartedByLyr2");
  client.call("ShowButtonConfig", {std::int32_t(240), std::int32_t(200)});
  client.release();
  frmConfigButton* form = editors.ButtonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->geometry().topLeft(), QPoint(200, 240));
  EXPECT_FALSE(editors.session.StartedByVorconfig);
  EXPECT_EQ(form->StatusText(), "");

  // Enter moves along the row: caption, tip, the list (without the focus), and
  // from the text to send back to the caption.
  struct Step {
    int from, to;
  };
  for (const Step s : {Step{1, 2}, Step{2, 3}, Step{4, 1}}) {
    form->SetCurrentCell(5, s.from);
    keyClick(Named<QLineEdit>(form, "MSTextEntry"), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(form->Col(), s.to) << s.from;
    EXPECT_EQ(Named<QComboBox>(form, "MSComboEntry")->isVisible(), s.to == 3) << s.from;
  }
  // Changed: Cancel asks, and No keeps the editor; Save's No as well.
  ui.answerMessageBox(ui::kAnswerNo);
  Named<QPushButton>(form, "cmdCancel")->click();
  EXPECT_EQ(ui.messageBoxes().back().text, "Exit Without Saving ?");
  ui.answerMessageBox(ui::kAnswerNo);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(editors.ButtonForm(), form);

  // The database goes away under the open editor: Save says so and stops.
  std::filesystem::rename(sharedDatabase(), sharedDatabase() + ".away");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_THAT(form->StatusText().toStdString(), ::testing::StartsWith("Error Opening DataBase="));
  EXPECT_EQ(editors.ButtonForm(), form);
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_TRUE(station->got.empty());
  std::filesystem::rename(sharedDatabase() + ".away", sharedDatabase());

  // Cancel ends it: the station windows hear it, and it unloads itself.
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdCancel")->click();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !editors.AnyLoaded() && station->got.size() >= 2; }));
  ASSERT_TRUE(testsupport::pumpQueued());
  EXPECT_THAT(station->got, ElementsAre(kDone, kDone));
  EXPECT_TRUE(itemsEnabled());
}

}  // namespace
}  // namespace vor::keys

namespace vor::keys {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- what loading does with what it cannot use ------------------------------------

class KeyEditorsLoading : public KeyEditorsTest {};

TEST_F(KeyEditorsLoading, AFailingLoadStepIsShownAndLoadingGoesOnToAlt6) {
  serveEditors();
  auto& editors = KeyEditors::instance();
  std::vector<std::string> steps;
  editors.onLoadStep = [&](std::string_view step) {
    steps.emplace_back(step);
    if (step == "function") throw std::runtime_error("Invalid procedure call or argument");
  };
  item("mnuLyr2Func")->trigger();
  frmConfigFunctionKey* form = editors.FunctionKeyForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->StatusText(), "Error Load Event=Invalid procedure call or argument");
  // Every step after the failing ones still ran.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "text"), 48);
  EXPECT_EQ(form->TextMatrix(1, 0), "F1");
  EXPECT_EQ(form->TextMatrix(48, 0), "Alt + F12");
  EXPECT_EQ(form->TextMatrix(42, 2), "NT Reserved");
  EXPECT_EQ(form->TextMatrix(1, 1), "");
  // The grid's current cell is the last reserved key's label.
  EXPECT_EQ(form->Row(), 42);
  EXPECT_EQ(form->Col(), 0);
  EXPECT_FALSE(Named<QLineEdit>(form, "MSTextEntry")->isVisible());
  EXPECT_FALSE(editors.session.GridChanged);
}

TEST_F(KeyEditorsLoading, TheButtonEditorTakesItsLoadingSizeAroundTheCaptionWarning) {
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Button")->trigger();
  frmConfigButton* form = editors.ButtonForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->size(), QSize(800, 400));
  const QPoint at = form->geometry().topLeft();
  form->SetCurrentCell(1, 1);
  type(form, "TOOLONGCAP");
  form->SetCurrentCell(1, 2);
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().text, "Button Caption Too Long - 8 Character Maximum");
  EXPECT_EQ(form->size(), QSize(745, 400));
  EXPECT_EQ(form->geometry().topLeft(), at);
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form->TextMatrix(1, 1), "");
}

// ---- Tab in the grid ----------------------------------------------------------------

// Tab moves along the row as Enter does, Shift+Tab back; it never leaves
// the grid for the buttons, so a blank typed after it lands in a cell.
class KeyEditorTabs : public KeyEditorsTest {
 protected:
  static void tab(QWidget* w, bool back) {
    keyClick(w, back ? Qt::Key_Backtab : Qt::Key_Tab, QStringLiteral("\t"));
  }
  struct Step {
    int from;
    bool back;
    int to;
    int toRow = 0;  // the row moved to, relative to the row walked
  };
  // Each step from a cell of row `row`: the key goes to the text box in a
  // text column, to the grid in the list's column.
  static void walk(KeyGridForm* form, int row, std::initializer_list<Step> steps, int listColumn) {
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << s.from << (s.back ? " back" : " on"));
      form->SetCurrentCell(row, s.from);
      QWidget* editor = s.from == listColumn ? static_cast<QWidget*>(Named<QTableWidget>(form, "MSFlexGrid1"))
                                             : Named<QLineEdit>(form, "MSTextEntry");
      tab(editor, s.back);
      EXPECT_EQ(form->Row(), row + s.toRow);
      EXPECT_EQ(form->Col(), s.to);
      EXPECT_EQ(Named<QLineEdit>(form, "MSTextEntry")->isVisible(), s.to != listColumn);
    }
  }
};

TEST_F(KeyEditorTabs, TabMovesToTheNextCellAndABlankTypedAfterItStaysInTheGrid) {
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Button")->trigger();
  frmConfigButton* buttons = editors.ButtonForm();
  ASSERT_NE(buttons, nullptr);
  const std::size_t boxes = ui.messageBoxes().size();
  walk(buttons, 5, {{1, false, 2}, {2, false, 3}, {3, false, 4}, {4, false, 1, 1},
                    {1, true, 4, -1}, {4, true, 3}, {3, true, 2}, {2, true, 1}}, 3);

  // A caption, Tab, then a tip with a blank in it: both cells hold their
  // text, and Save is never asked for.
  buttons->SetCurrentCell(6, 1);
  type(buttons, "CAP");
  tab(Named<QLineEdit>(buttons, "MSTextEntry"), false);
  QWidget* focused = buttons->focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName(), "MSTextEntry");
  keyClicks(focused, "A TIP");
  keyClick(focused, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(buttons->TextMatrix(6, 1), "CAP");
  EXPECT_EQ(buttons->TextMatrix(6, 2), "A TIP");
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  EXPECT_EQ(editors.ButtonForm(), buttons);
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(buttons, "cmdCancel")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));

  item("mnuLyr2Func")->trigger();
  frmConfigFunctionKey* keys = editors.FunctionKeyForm();
  ASSERT_NE(keys, nullptr);
  const std::size_t boxesNow = ui.messageBoxes().size();
  walk(keys, 3, {{2, false, 1, 1}, {1, false, 2}, {2, true, 1}, {1, true, 2, -1}}, 1);
  keys->SetCurrentCell(3, 2);
  type(keys, "K3");
  tab(Named<QLineEdit>(keys, "MSTextEntry"), false);
  keyClicks(keys->focusWidget(), " ");
  EXPECT_EQ(keys->TextMatrix(3, 2), "K3");
  EXPECT_EQ(ui.messageBoxes().size(), boxesNow);
  EXPECT_EQ(editors.FunctionKeyForm(), keys);
}

// Tab at a row's last cell goes on to the next row's first, Shift+Tab at a
// row's first cell back to the row before; rows that take no input are
// passed over, and at the grid's last cell Tab stays there.
class KeyEditorTabAcrossRows : public KeyEditorTabs {};

TEST_F(KeyEditorTabAcrossRows, TypingWithTabFillsTheRowsInTurn) {
  struct Cell {
    int row, column;
    const char* text;
  };
  struct Typing {
    const char* what;
    int row, column;  // where the typing starts
    const char* keys;
    std::vector<Cell> cells;
    int endRow, endColumn;
  };
  struct Editor {
    const char* menuItem;
    std::vector<Typing> typings;
  };
  const Editor editors[] = {
      {"mnuLyr2Button",
       {{"a row's end to the next row", 1, 1, "PUMPS\ttip\t\ttxt1\tB2\n",
         {{1, 1, "PUMPS"}, {1, 2, "tip"}, {1, 4, "TXT1"}, {2, 1, "B2"}}, 2, 2},
        {"a row's start back to the row before", 4, 1, "\bback\t", {{3, 4, "BACK"}, {4, 1, ""}}, 4, 1},
        {"on to a row out of view", 12, 4, "end\tc13", {{12, 4, "END"}, {13, 1, "c13"}}, 13, 1},
        {"the last cell", 24, 4, "last\tmore", {{24, 4, "LASTMORE"}, {24, 1, ""}}, 24, 4}}},
      {"mnuLyr2Func",
       {{"a row's end to the next row", 1, 2, "one\t\ttwo\t", {{1, 2, "ONE"}, {2, 2, "TWO"}}, 3, 1},
        {"over the reserved key", 39, 2, "k39\t\tk41\b\b\b",
         {{39, 2, "K39"}, {40, 2, "NT Reserved"}, {41, 2, "K41"}}, 39, 1},
        {"the first cell", 1, 1, "\b\b", {}, 1, 1}}},
  };
  serveEditors();
  auto& keyEditors = KeyEditors::instance();
  for (const Editor& e : editors) {
    SCOPED_TRACE(e.menuItem);
    item(e.menuItem)->trigger();
    KeyGridForm* form = keyEditors.ButtonForm();
    if (!form) form = keyEditors.FunctionKeyForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(test::activate(form));
    const std::size_t boxes = ui.messageBoxes().size();
    for (const Typing& t : e.typings) {
      SCOPED_TRACE(t.what);
      // As a click on the cell: the grid takes the focus, a text cell's box
      // takes it from there.
      Named<QTableWidget>(form, "MSFlexGrid1")->setFocus();
      form->SetCurrentCell(t.row, t.column);
      operatorTypes(form, t.keys);
      // The last cell's text reaches the grid when it is left.
      const int endRow = form->Row(), endColumn = form->Col();
      form->SetCurrentCell(endRow, 0);
      for (const Cell& c : t.cells)
        EXPECT_EQ(form->TextMatrix(c.row, c.column).toStdString(), c.text) << c.row << "," << c.column;
      EXPECT_EQ(endRow, t.endRow);
      EXPECT_EQ(endColumn, t.endColumn);
    }
    EXPECT_EQ(ui.messageBoxes().size(), boxes);
    ui.answerMessageBox(ui::kAnswerYes);
    Named<QPushButton>(form, "cmdCancel")->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !keyEditors.AnyLoaded(); }));
  }
}

// Every text of the editor windows shows whole, the current column's header
// too, which is drawn bold.
class KeyEditorWholeTexts : public KeyEditorsTest {};

TEST_F(KeyEditorWholeTexts, NoTextOfEitherEditorIsCut) {
  serveEditors();
  auto& keyEditors = KeyEditors::instance();
  for (const char* menuItem : {"mnuLyr2Button", "mnuLyr2Func"}) {
    SCOPED_TRACE(menuItem);
    item(menuItem)->trigger();
    KeyGridForm* form = keyEditors.ButtonForm();
    if (!form) form = keyEditors.FunctionKeyForm();
    ASSERT_NE(form, nullptr);
    // Each column current in turn: its header is drawn bold then.
    for (int column = 0; column < Named<QTableWidget>(form, "MSFlexGrid1")->columnCount(); ++column) {
      form->SetCurrentCell(1, column);
      QApplication::processEvents();
      EXPECT_THAT(CutTexts(form), ::testing::IsEmpty()) << "column " << column;
    }
    ui.answerMessageBox(ui::kAnswerYes);
    Named<QPushButton>(form, "cmdCancel")->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !keyEditors.AnyLoaded(); }));
  }
}

// Every way text comes into a caption box is a change of the grid: Cancel
// then asks "Exit Without Saving ?", and told No leaves the pasted text in
// the box. A paste key is a key of the box as any other, though it brings
// nothing. The middle button takes the X selection, which only a real X
// server keeps: it runs in a case of its own on one (below).
class KeyEditorPastes : public KeyEditorsTest {
 protected:
  using Way = test::CellPaste;

  // The editor opened by `menuItem`, "ZQ" (or nothing, for a paste key with
  // nothing to paste) put into its caption box in `column` of the first row
  // the `way` given, then Cancel.
  void pasteThenCancel(const char* menuItem, int column, Way way) {
    auto& keyEditors = KeyEditors::instance();
    item(menuItem)->trigger();
    KeyGridForm* form = keyEditors.ButtonForm();
    if (!form) form = keyEditors.FunctionKeyForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(test::activate(form));
    ASSERT_FALSE(keyEditors.session.GridChanged) << "loaded";
    form->SetCurrentCell(1, column);
    auto* box = Named<QLineEdit>(form, "MSTextEntry");
    ASSERT_TRUE(box->isVisible());
    box->end(false);
    const QString before = box->text();
    const bool brings = way != Way::CtrlVPressedAlone;
    testsupport::putOnClipboard(brings ? std::optional<QString>(QStringLiteral("ZQ")) : std::nullopt);
    test::pasteInto(box, way, QStringLiteral("ZQ"));
    const QString pasted = box->text();
    if (brings) {
      EXPECT_TRUE(pasted.contains(QStringLiteral("ZQ"))) << "the box holds " << pasted.toStdString();
    } else {
      EXPECT_EQ(pasted, before) << "nothing was there to paste";
    }

    const auto boxes = ui.messageBoxes().size();
    Named<QPushButton>(form, "cmdCancel")->click();
    ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << "Cancel asked nothing";
    EXPECT_EQ(ui.messageBoxes().back().text, "Exit Without Saving ?");
    // No, the box's default: the editor stays, the text as it was.
    ASSERT_TRUE(keyEditors.ButtonForm() == form || keyEditors.FunctionKeyForm() == form) << "the editor closed";
    EXPECT_EQ(box->text(), pasted);
    ui.answerMessageBox(ui::kAnswerYes);
    Named<QPushButton>(form, "cmdCancel")->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !keyEditors.AnyLoaded(); }))
        << "the editor had not ended after Cancel and Yes";
    QApplication::clipboard()->clear();
  }

  // Both editors' caption boxes: the buttons' caption, the function keys' text.
  struct Editor {
    const char* menuItem;
    int column;
  };
  static constexpr Editor kEditors[] = {{"mnuLyr2Button", 1}, {"mnuLyr2Func", 2}};
};

TEST_F(KeyEditorPastes, EveryPasteInACaptionBoxIsAChangeCancelAsksAbout) {
  serveEditors();
  for (const Editor& e : kEditors) {
    for (Way way : {Way::CtrlV, Way::ShiftInsert, Way::MenuPaste, Way::Drop, Way::CtrlVPressedAlone}) {
      SCOPED_TRACE(std::string(e.menuItem) + ", " + test::nameOf(way));
      pasteThenCancel(e.menuItem, e.column, way);
    }
  }
}

TEST_F(KeyEditorPastes, ChildHalfUnderXvfbAMiddleButtonPasteIsAChange) {
  if (!std::getenv("VOR_KEYS_XVFB_CHILD")) GTEST_SKIP() << "started on an X server of its own by the case below";
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection()) << "no X selection on this platform";
  serveEditors();
  for (const Editor& e : kEditors) {
    SCOPED_TRACE(e.menuItem);
    pasteThenCancel(e.menuItem, e.column, Way::MiddleButton);
  }
}

// The middle button in the caption boxes of both editors here and in the
// Lyr1 key editor's text (lyr1_config_test.cpp), on one X server.
TEST(KeyEditorPastesOnAnXServer, AMiddleButtonPasteInACellIsAChange) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto run = testsupport::runOnOwnXServer(
      {"env", "QT_QPA_PLATFORM=xcb", "VOR_KEYS_XVFB_CHILD=1", self,
       "--gtest_filter=KeyEditorPastes.ChildHalfUnderXvfbAMiddleButtonPasteIsAChange:"
       "Lyr1ConfigPastes.ChildHalfUnderXvfbAMiddleButtonPasteIsAChange"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("[  PASSED  ] 2 tests")) << run.out << run.err;
}

// ---- what the files hold -----------------------------------------------------------

// Texts whose bytes are no UTF-8 load as the editors show them, one
// replacement character per such byte, held to the field as a save counts
// them, so that Save takes every text it loaded.
class KeyEditorsForeignBytes : public KeyEditorsTest {};

TEST_F(KeyEditorsForeignBytes, TextsThatAreNotUtf8LoadAsShownAndSave) {
  auto sizeOf = [](const char* table, const char* field) {
    return std::stoi(sqlite(fmt::format("SELECT size FROM _vor_fields WHERE table_name = '{}' AND name = '{}';", table, field)));
  };
  struct Editor {
    const char* menuItem;
    const char* table;
    const char* field;
    const char* number;  // the field that numbers the rows
    int column;
  };
  const Editor editors[] = {{"mnuLyr2Func", "FunctionKeys", "FunctionKey_Text", "keycodereference", 2},
                            {"mnuLyr2Button", "Buttons", "ToolTip", "ButtonNumber", 2}};
  serveEditors();
  auto& keyEditors = KeyEditors::instance();
  for (const Editor& e : editors) {
    SCOPED_TRACE(e.menuItem);
    const auto texts = test::ForeignTexts(sizeOf(e.table, e.field));
    auto where = [&](std::size_t i) { return fmt::format(" FROM {} WHERE {} = {};", e.table, e.number, i + 1); };
    for (std::size_t i = 0; i < texts.size(); ++i)
      sqlite(fmt::format("UPDATE {} SET {} = CAST(X'{}' AS TEXT) WHERE {} = {};", e.table, e.field,
                         test::hexDigits(texts[i].stored), e.number, i + 1));
    item(e.menuItem)->trigger();
    QPointer<KeyGridForm> form = keyEditors.ButtonForm();
    if (!form) form = keyEditors.FunctionKeyForm();
    ASSERT_NE(form, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(form->TextMatrix(static_cast<int>(i + 1), e.column).toStdString(), texts[i].read) << texts[i].what;
    EXPECT_EQ(form->StatusText().toStdString(), "1 text was longer than its column holds and was cut to fit");
    ui.answerMessageBox(ui::kAnswerYes);
    Named<QPushButton>(form, "cmdOK")->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !keyEditors.AnyLoaded(); }))
        << (form ? form->StatusText().toStdString() : std::string());
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(sqlite(fmt::format("SELECT hex({})", e.field) + where(i)), test::hexDigits(texts[i].read)) << texts[i].what;
  }
}

class KeyEditorsHugeText : public KeyEditorsTest {};
class KeyEditorsDamagedTable : public KeyEditorsTest {};

TEST_F(KeyEditorsHugeText, AHugeTextLoadsHeldToItsColumnAndCanBeSaved) {
  sqlite("UPDATE FunctionKeys SET FunctionKey_Text = printf('%.*c', 10000000, 'k') WHERE keycodereference = 3;"
         "UPDATE Buttons SET ToolTip = printf('%.*c', 10000000, 't') WHERE ButtonNumber = 4;");
  const int keySize =
      std::stoi(sqlite("SELECT size FROM _vor_fields WHERE table_name = 'FunctionKeys' AND name = 'FunctionKey_Text';"));
  const int tipSize = std::stoi(sqlite("SELECT size FROM _vor_fields WHERE table_name = 'Buttons' AND name = 'ToolTip';"));
  serveEditors();
  auto& editors = KeyEditors::instance();
  item("mnuLyr2Func")->trigger();
  frmConfigFunctionKey* keys = editors.FunctionKeyForm();
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->TextMatrix(3, 2), QString(keySize, QLatin1Char('k')));
  EXPECT_EQ(keys->StatusText(), "1 text was longer than its column holds and was cut to fit");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(keys, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT length(FunctionKey_Text) FROM FunctionKeys WHERE keycodereference = 3;"),
            std::to_string(keySize));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));

  item("mnuLyr2Button")->trigger();
  frmConfigButton* buttons = editors.ButtonForm();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->TextMatrix(4, 2), QString(tipSize, QLatin1Char('t')));
  EXPECT_EQ(buttons->StatusText(), "1 text was longer than its column holds and was cut to fit");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(buttons, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT length(ToolTip) FROM Buttons WHERE ButtonNumber = 4;"), std::to_string(tipSize));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return itemsEnabled() && !editors.AnyLoaded(); }));
}

TEST_F(KeyEditorsDamagedTable, ADamagedTableIsRefusedAndNothingIsWritten) {
  struct Damage {
    const char* what;
    const char* sql;
  };
  const Damage damages[] = {
      {"an index list naming a missing field",
       "INSERT INTO _vor_indexes(table_name, name, is_primary, is_unique, ignore_nulls, required)"
       " VALUES('FunctionKeys', 'ByKey', 0, 0, 0, 0);"
       "INSERT INTO _vor_index_fields(table_name, index_name, position, field_name, descending)"
       " VALUES('FunctionKeys', 'ByKey', 0, 'KeyNumber', 0);"},
      {"a field the table lacks", "UPDATE _vor_fields SET name = 'Gone' WHERE table_name = 'Buttons' AND name = 'ToolTip';"},
      {"a type no field has", "UPDATE _vor_fields SET type = 77 WHERE table_name = 'FunctionKeys' AND name = 'FunctionCode';"},
  };
  serveEditors();
  auto& editors = KeyEditors::instance();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    sqlite(std::string("BEGIN;") + d.sql + "COMMIT;");
    const std::string before = fileBytes(sharedDatabase());
    // As a station opens it, and as the configurator does.
    auto client = bus::Object::create(kLyr2ConfigProgId);
    client.call("SetStartedByLyr2");
    client.call("ShowFKeyConfig", {std::int32_t(200), std::int32_t(240)});
    client.release();
    frmConfigFunctionKey* form = editors.FunctionKeyForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->StatusText().toStdString(),
              "Error Opening DataBase=" + db::errorText(db::err::CorruptDatabase, sharedDatabase()));
    ui.answerMessageBox(ui::kAnswerYes);
    Named<QPushButton>(form, "cmdOK")->click();
    EXPECT_THAT(form->StatusText().toStdString(), ::testing::StartsWith("Error Opening DataBase=Cannot open database"));
    EXPECT_EQ(fileBytes(sharedDatabase()), before);
    form->Unload();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !editors.AnyLoaded(); }));
    // The configurator is refused the database before any editor shows.
    item("mnuLyr2Func")->trigger();
    EXPECT_EQ(editors.FunctionKeyForm(), nullptr);
    EXPECT_TRUE(itemsEnabled());
    EXPECT_THAT(shell->window->MessageListText(), HasSubstr("Cannot open database"));
    EXPECT_EQ(fileBytes(sharedDatabase()), before);
    // Mended for the next case.
    sqlite("DELETE FROM _vor_index_fields WHERE index_name = 'ByKey'; DELETE FROM _vor_indexes WHERE name = 'ByKey';"
           "UPDATE _vor_fields SET name = 'ToolTip' WHERE table_name = 'Buttons' AND name = 'Gone';"
           "UPDATE _vor_fields SET type = 4 WHERE table_name = 'FunctionKeys' AND name = 'FunctionCode';");
  }
}

}  // namespace
}  // namespace vor::keys

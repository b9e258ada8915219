// The device editor driven through its named controls, over an install of
// its own: adding a Lyr-2 station, the colour dialog, the node address book
// and the directive number of a transfer device.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/common/config_access.h"
#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/frm_ft_scheduler.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "platform/print/print.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/masked_edit.h"
#include "executive_services/common/node_query.h"
#include "platform/net/icmp.h"
#include "platform/settings/user_settings.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/run_program.h"
#include "testing/support/drops.h"
#include "testing/support/app_support.h"
#include "testing/support/box_paste.h"
#include "testing/support/list_cases.h"
#include "testing/support/window_clicks.h"

namespace vor::malvor::test {
namespace {

constexpr const char* kAddress = "127.000.077.009";  // the demo node's, from the book

std::string database() { return Install() + "Bin/MalvorDB.mdb"; }

std::string sqlite(const std::string& file, const std::string& query) {
  auto run = testsupport::runProgram("sqlite3", {"-nullvalue", "<null>", file, query});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return run.out;
}

class DeviceEditorTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    print::setSystemPrintersForTesting(std::vector<std::string>{"Office Laser"});
    UseDeviceEditorWindows();
  }
  void TearDown() override {
    SetDeviceEditorFactory({});
    print::setSystemPrintersForTesting(std::nullopt);
  }
  frmAddEdit& editorOf(Shell& shell) { return *dynamic_cast<frmAddEdit*>(shell.m.AddEdit()); }
};

QComboBox* combo(QWidget* w, const char* name) { return Named<QComboBox>(w, name); }
QLineEdit* line(QWidget* w, const char* name) { return Named<QLineEdit>(w, name); }

// Adds a device row with the given columns (SQL literals) and returns its ID.
std::int32_t addRow(const std::string& columns, const std::string& values) {
  sqlite(database(), "INSERT INTO ConfigurationData (" + columns + ") VALUES (" + values + ")");
  return std::stoi(sqlite(database(), "SELECT max(EmulatorID) FROM ConfigurationData"));
}

// A screenshot that shows something: its size, and more than one colour.
void expectDrawn(const QImage& shot, QWidget* window) {
  EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
  const QRgb first = shot.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < shot.height() && !varied; y += 3)
    for (int x = 0; x < shot.width() && !varied; x += 3) varied = shot.pixel(x, y) != first;
  EXPECT_TRUE(varied);
}

TEST_F(DeviceEditorTest, AddALyr2StationStoresTheWholeRowOnce) {
  Shell shell;
  shell.m.CurrentWorkStationID = "WS-T1";
  shell.Load();
  const std::string before = sqlite(database(), "SELECT count(*) FROM ConfigurationData");
  std::string title;
  WhenModal("frmAddEdit", [&](QDialog* d) {
    EXPECT_EQ(combo(d, "combDeviceType")->currentText(), "Lyr-2");
    Named<QLineEdit>(d, "txtDeviceTitle")->setText("Lyr2 Station 3");
    combo(d, "txtNem_ID_Name")->setEditText("demo-nem");  // any letter case finds the node
    EXPECT_EQ(Named<ui::MaskedEdit>(d, "txtNem_IP_Addr")->text().toStdString(), kAddress);
    combo(d, "txtNem_ID_Name")->setEditText("DEMO-NEM");
    combo(d, "txtPortNumber")->setCurrentIndex(6);
    EXPECT_EQ(combo(d, "comboLyr2Chan")->currentText(), "2");
    combo(d, "txtWS_ID")->setCurrentIndex(0);
    EXPECT_EQ(combo(d, "comboLocalPrinter")->count(), 3);  // User Selectable and both printers
    title = Named<QLineEdit>(d, "txtWindowTitle")->text().toStdString();
    expectDrawn(Screenshot(d, "device_editor"), d);
    Named<QPushButton>(d, "cmdOK")->click();
  });
  Named<QPushButton>(shell.window.get(), "cmdAdd")->click();
  EXPECT_EQ(title, std::string("-WS-T1-Lyr2 Station 3-Port:50452- IP:") + kAddress);

  const std::string row = sqlite(
      database(),
      "SELECT Device_Type, Kestra_Nem_IP_Address, Kestra_Nem_ID, Device_Title, Port_Numbers, Screen_Buffer_Size,"
      " Print_Buffer_Size, FileCapture_Path, Workstation_ID, Lyr2_Channel, FormFeed, Startup_Screen_Size,"
      " QRT_Size_Quadrant, Echo_Print, Local_Printer, Auto_Start, User_Close, Hide_Menu_Bar, File_Capture, Tessly,"
      " AlWaysOnTop, ConfiguredWindowTitle, WindowHandle, Lyr2KBD_Function, Lyr2KBD_Type, DirectiveIDReference,"
      " Input_Text_Color, Output_Text_Color, Background_Color, Engineer_KBD_Map_File"
      " FROM ConfigurationData ORDER BY EmulatorID DESC LIMIT 1");
  const std::string golden = std::string("Lyr-2|") + kAddress + "|DEMO-NEM|Lyr2 Station 3|50452|||" +
                             "|WS-T1|2|Ignore All|FULL Size|1-Upper Left|OFF|User Selectable|NO|YES|Enabled|OFF|0|0|" +
                             title + "|0|Standard Orq|Zep|0|Blue|Black|White|<null>";
  EXPECT_EQ(row, golden);
  EXPECT_EQ(std::stoi(sqlite(database(), "SELECT count(*) FROM ConfigurationData")), std::stoi(before) + 1);

  // A second store before the next Add is refused.
  frmAddEdit& editor = editorOf(shell);
  editor.Apply();
  EXPECT_EQ(editor.StatusText(), "Already Added this to DataBase Select Edit to Change");
  EXPECT_EQ(std::stoi(sqlite(database(), "SELECT count(*) FROM ConfigurationData")), std::stoi(before) + 1);
  EXPECT_THAT(shell.window->MessageListText(),
              ::testing::HasSubstr("..Message=Already Added this to DataBase Select Edit to Change"));
}

TEST_F(DeviceEditorTest, ColourOkWritesNothingWhileAddingAndAllThreeWhileEditing) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  // Adding: the dialog's OK leaves the database as it was.
  shell.m.DeviceEditMode = 0;
  shell.m.CurrentDeviceType = "Lyr-2";
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("I/O TYPER");
  const std::string dump = sqlite(database(), ".dump");
  WhenModal("frmAdvColorSelect", [](QDialog* d) {
    combo(d, "comboInputText")->setCurrentIndex(3);
    Named<QPushButton>(d, "cmdOK")->click();
  });
  Named<QPushButton>(&editor, "cmdAdvanced")->click();
  EXPECT_EQ(sqlite(database(), ".dump"), dump);
  EXPECT_EQ(combo(&editor.AdvColorSelect(), "comboInputText")->currentText(), "Green");
  editor.UnloadAdvColorSelect();

  // Editing a typer whose colours are Null: the defaults open, Cancel closes.
  const std::string id = sqlite(database(), "SELECT EmulatorID FROM ConfigurationData WHERE Device_Type='I/O TYPER' LIMIT 1");
  sqlite(database(), "UPDATE ConfigurationData SET Input_Text_Color=NULL, Output_Text_Color=NULL,"
                     " Background_Color=NULL WHERE EmulatorID=" + id);
  shell.m.DeviceEditMode = 1;
  shell.m.CurrentEmulatorID = std::stoi(id);
  shell.m.CurrentDeviceType = "I/O TYPER";
  editor.SetAddEditValues();
  WhenModal("frmAdvColorSelect", [](QDialog* d) {
    EXPECT_EQ(combo(d, "comboInputText")->currentText(), "Blue");
    EXPECT_EQ(combo(d, "comboOutPutText")->currentText(), "Black");
    EXPECT_EQ(combo(d, "comboOutPutBkgd")->currentText(), "White");
    combo(d, "comboOutPutBkgd")->setCurrentText("Black");  // would clash, but Cancel stores nothing
    Named<QPushButton>(d, "cmdCancel")->click();
  });
  Named<QPushButton>(&editor, "cmdAdvanced")->click();
  EXPECT_EQ(sqlite(database(), "SELECT Input_Text_Color FROM ConfigurationData WHERE EmulatorID=" + id), "<null>");

  // OK stores the three texts at once.
  WhenModal("frmAdvColorSelect", [](QDialog* d) {
    combo(d, "comboInputText")->setCurrentIndex(5);
    combo(d, "comboOutPutText")->setCurrentIndex(1);
    combo(d, "comboOutPutBkgd")->setCurrentIndex(7);
    Named<QPushButton>(d, "cmdOK")->click();
  });
  Named<QPushButton>(&editor, "cmdAdvanced")->click();
  EXPECT_EQ(sqlite(database(), "SELECT Input_Text_Color, Output_Text_Color, Background_Color FROM ConfigurationData"
                               " WHERE EmulatorID=" + id),
            "Yellow|Red|Black");
}

TEST_F(DeviceEditorTest, ColourOkRefusesWhatItCannotStore) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  shell.m.DeviceEditMode = 0;
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("RO TYPER");
  frmAdvColorSelect& colors = editor.AdvColorSelect();
  EXPECT_FALSE(combo(&colors, "comboInputText")->isEnabled());
  struct Case {
    int output, background;
    const char* message;
  } cases[] = {
      {8, 0, "A Custom Color for OutPutText is Requested But No Color Selected."},
      {7, 7, "Error in color selection. Check Input/Output to Background colors"},
  };
  for (const auto& c : cases) {
    combo(&colors, "comboOutPutText")->setCurrentIndex(c.output);
    combo(&colors, "comboOutPutBkgd")->setCurrentIndex(c.background);
    const auto n = ui.messageBoxes().size();
    colors.cmdOK_Click();
    ASSERT_EQ(ui.messageBoxes().size(), n + 1);
    EXPECT_EQ(ui.messageBoxes().back().text, c.message);
    EXPECT_EQ(ui.messageBoxes().back().title, "Error in color Selections");
  }
  // Browse: a chosen colour is stored in the custom form; a cancel changes nothing.
  combo(&colors, "comboOutPutBkgd")->setCurrentIndex(8);
  ui.answerColor(0x123456);
  colors.Browse_Click(ColorSelector::Background);
  EXPECT_EQ(combo(&colors, "comboOutPutBkgd")->currentText(), "Custom:1193046");
  ui.cancelColor();
  colors.Browse_Click(ColorSelector::Background);
  EXPECT_EQ(colors.swatch(ColorSelector::Background), 0x123456);
}

TEST_F(DeviceEditorTest, NodeAddressBookAddsEditsAndDeletes) {
  Shell shell;
  shell.Load();
  const std::string book = Install() + "Bin/VorNemidAddrs.mdb";
  frmNem_DB form(shell.m);
  EXPECT_EQ(form.height(), frmNem_DB::kCollapsedTwips / 15);
  form.cmdAdd_Click();
  EXPECT_EQ(form.height(), frmNem_DB::kExpandedTwips / 15);
  Named<QLineEdit>(&form, "txtDescription")->setText("SECOND NODE");
  Named<ui::MaskedEdit>(&form, "IPAddress")->setText("127.000.077.010");
  form.cmdUpdateField_Click();
  EXPECT_EQ(sqlite(book, "SELECT NemidDescription, Nem_IP_Address FROM NemData ORDER BY NemDBid DESC LIMIT 1"),
            "SECOND NODE|127.000.077.010");
  form.show();
  expectDrawn(Screenshot(&form, "device_editor_nem_db"), &form);

  // Edit and UpDate twice: only that row changes.
  const std::string first = sqlite(book, "SELECT NemDBid FROM NemData ORDER BY NemDBid LIMIT 1");
  const std::string others = sqlite(book, "SELECT * FROM NemData WHERE NemDBid<>" + first);
  auto* list = Named<QTreeWidget>(&form, "ListView1");
  list->setCurrentItem(list->topLevelItem(0));
  form.cmdEdit_Click();
  Named<QLineEdit>(&form, "txtDescription")->setText("RENAMED");
  form.cmdUpdateField_Click();
  Named<QLineEdit>(&form, "txtDescription")->setText("RENAMED AGAIN");
  form.cmdUpdateField_Click();
  EXPECT_EQ(sqlite(book, "SELECT NemidDescription FROM NemData WHERE NemDBid=" + first), "RENAMED AGAIN");
  EXPECT_EQ(sqlite(book, "SELECT * FROM NemData WHERE NemDBid<>" + first), others);

  // Delete answered No changes nothing.
  const std::string all = sqlite(book, "SELECT * FROM NemData");
  list->setCurrentItem(list->topLevelItem(0));
  ui.answerMessageBox(ui::kAnswerNo);
  form.cmdDelete_Click();
  EXPECT_EQ(sqlite(book, "SELECT * FROM NemData"), all);
  EXPECT_EQ(ui.messageBoxes().back().text, "Confirm Delete of this Item.");

  // Contact on an address nobody serves keeps the description.
  Named<QLineEdit>(&form, "txtDescription")->setText("KEEP ME");
  Named<ui::MaskedEdit>(&form, "IPAddress")->setText("127.000.077.251");
  form.cmdContact_Click();
  EXPECT_EQ(Named<QLineEdit>(&form, "txtDescription")->text(), "KEEP ME");
  EXPECT_EQ(ui.messageBoxes().back().title, "ERROR Nem Contact");
  form.hide();
}

TEST_F(DeviceEditorTest, AdvancedDrawsOneUnusedDirectiveNumberPerOpening) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  const auto used = [] {
    return sqlite(database(), "SELECT DirectiveIDReference FROM ConfigurationData UNION SELECT AssociatedIDDirective"
                              " FROM FileTransferSchedule");
  }();
  auto twice = [&] {
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 2; ++i) {
      WhenModal("frmFTScheduler", [](QDialog* d) { d->reject(); });
      Named<QPushButton>(&editor, "cmdAdvanced")->click();
      drawn.push_back(shell.m.CurrentDirectiveID);
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_GE(drawn[0], 199999);
    EXPECT_THAT(used, ::testing::Not(::testing::HasSubstr(std::to_string(drawn[0]))));
  };
  shell.m.DeviceEditMode = 0;
  shell.m.DirectiveIdDrawn = 0;
  shell.m.CurrentDirectiveID = 0;
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("FILE TRANSFER");
  twice();

  const std::string id =
      sqlite(database(), "SELECT EmulatorID FROM ConfigurationData WHERE Device_Type='FILE TRANSFER' LIMIT 1");
  sqlite(database(), "UPDATE ConfigurationData SET DirectiveIDReference=0 WHERE EmulatorID=" + id);
  shell.m.DeviceEditMode = 1;
  shell.m.DirectiveIdDrawn = 0;
  shell.m.CurrentEmulatorID = std::stoi(id);
  shell.m.CurrentDeviceType = "FILE TRANSFER";
  editor.SetAddEditValues();
  twice();
}

TEST_F(DeviceEditorTest, EditFillsTheFormFromTheRow) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  struct Case {
    const char* what;
    const char* columns;
    const char* values;
    const char* control;
    const char* shown;  // the control's text
    int index;          // its selection; -2: not checked
  } cases[] = {
      {"beep 2 on an I/O typer", "Device_Type, WindowHandle", "'I/O TYPER', 2", "comboTyperBeep", "Beep when not minimized", 2},
      {"beep 2 on a serial typer", "Device_Type, WindowHandle", "'SIO TYPER', 2", "comboTyperBeep", "Never Beep", 0},
      {"a foreign keyboard kind", "Device_Type, Lyr2KBD_Type", "'Lyr-2', 'Qwerty 9'", "comboKeyType", "Qwerty 9", -2},
      {"a keyboard kind off Lyr-2", "Device_Type, Lyr2KBD_Type", "'I/O TYPER', 'Qwerty 9'", "comboKeyType", "Zep", 0},
      {"an unknown device type", "Device_Type", "'Lyr1EX'", "combDeviceType", "", -1},
      {"a printer not installed", "Device_Type, Local_Printer", "'Lyr-2', 'Gone Printer'", "comboLocalPrinter", "Gone Printer", 3},
      {"an installed printer", "Device_Type, Local_Printer", "'I/O TYPER', 'Office Laser'", "comboLocalPrinter", "Office Laser", 1},
      {"a Lyr-2 port", "Device_Type, Port_Numbers", "'Lyr-2', '50452'", "comboLyr2Chan", "2", 6},
      {"a typer port on a Lyr-2", "Device_Type, Port_Numbers", "'Lyr-2', '50020'", "comboLyr2Chan", "0", 0},
      {"a typer port on a Lyr-2, its port", "Device_Type, Port_Numbers", "'Lyr-2', '50020'", "txtPortNumber", "", -1},
      {"echo print in another case", "Device_Type, Echo_Print", "'I/O TYPER', 'on'", "comboEchoPrint", "OFF", 0},
      {"the book's address wins", "Device_Type, Kestra_Nem_ID, Kestra_Nem_IP_Address", "'I/O TYPER', 'demo-nem', '001.002.003.004'", "txtNem_IP_Addr", kAddress, -2},
  };
  for (const auto& c : cases) {
    const std::int32_t id = addRow(c.columns, c.values);
    shell.m.DeviceEditMode = 1;
    shell.m.CurrentEmulatorID = id;
    shell.m.CurrentDeviceType = sqlite(database(), "SELECT Device_Type FROM ConfigurationData WHERE EmulatorID=" + std::to_string(id));
    editor.SetAddEditValues();
    QWidget* control = Named<QWidget>(&editor, c.control);
    if (auto* box = qobject_cast<QComboBox*>(control)) {
      EXPECT_EQ(box->currentText().toStdString(), c.shown) << c.what;
      if (c.index != -2) {
        EXPECT_EQ(box->currentIndex(), c.index) << c.what;
      }
    } else {
      EXPECT_EQ(static_cast<ui::MaskedEdit*>(control)->text().toStdString(), c.shown) << c.what;
    }
  }
  // Remembered workstation IDs: CW, the computer, then from the third on.
  for (int i = 0; i < 3; ++i)
    settings::writeUserSetting("Malvor", "WorkStationID", "ItemIndex" + std::to_string(i), "Kept" + std::to_string(i));
  shell.m.CurrentWorkStationID = "CW1";
  editor.SetAddEditValues();
  auto* ws = combo(&editor, "txtWS_ID");
  ASSERT_EQ(ws->count(), 3);
  EXPECT_EQ(ws->itemText(0), "CW1");
  EXPECT_EQ(ws->itemText(2), "Kept2");
}

TEST_F(DeviceEditorTest, ApplyCorrectsBuffersAndKeepsTenWorkstations) {
  Shell shell;
  shell.m.CurrentWorkStationID = "CW1";
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  struct Case {
    const char* type;
    const char* box;
    const char* text;
    const char* field;
    const char* stored;
    std::string_view warning;
  } cases[] = {
      {"I/O TYPER", "txtScrnbuffer", "", "Screen_Buffer_Size", "200", kScreenDefaultWarning},
      {"I/O TYPER", "txtScrnbuffer", "40000", "Screen_Buffer_Size", "32000", kScreenMaxWarning},
      {"I/O TYPER", "txtScrnbuffer", "32000", "Screen_Buffer_Size", "32000", ""},
      {"I/O TYPER", "txtScrnbuffer", "-1", "Screen_Buffer_Size", "1000", kScreenNegativeWarning},
      {"I/O TYPER", "txtScrnbuffer", "0", "Screen_Buffer_Size", "0", ""},
      {"I/O TYPER", "txtScrnbuffer", "abc", "Screen_Buffer_Size", "200", kScreenDefaultWarning},
      {"LINE PRINTER", "txtPrintBuffer", "", "Print_Buffer_Size", "1", ""},
      {"RO TYPER", "txtPrintBuffer", "", "Print_Buffer_Size", "60", kPrintDefault60Warning},
      {"RO TYPER", "txtPrintBuffer", "-3", "Print_Buffer_Size", "200", kPrintDefault200Warning},
      {"LINE PRINTER", "txtPrintBuffer", "100000", "Print_Buffer_Size", "100000", ""},
  };
  for (const auto& c : cases) {
    shell.m.DeviceEditMode = 0;
    shell.m.DeviceAdded = false;
    shell.m.CurrentDeviceType = "Lyr-2";
    editor.SetAddEditValues();
    combo(&editor, "combDeviceType")->setCurrentText(c.type);
    line(&editor, c.box)->setText(c.text);
    const auto boxes = ui.messageBoxes().size();
    editor.Apply();
    const std::string stored = sqlite(database(), std::string("SELECT ") + c.field +
                                                      " FROM ConfigurationData ORDER BY EmulatorID DESC LIMIT 1");
    EXPECT_EQ(stored, c.stored) << c.type << " " << c.text;
    if (c.warning.empty()) {
      EXPECT_EQ(ui.messageBoxes().size(), boxes) << c.type << " " << c.text;
    } else {
      ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << c.type << " " << c.text;
      EXPECT_EQ(ui.messageBoxes().back().text, c.warning);
      EXPECT_EQ(ui.messageBoxes().back().title, "Message from Configurator");
      EXPECT_EQ(line(&editor, c.box)->text().toStdString(), c.stored);
    }
  }

  // Twelve workstation IDs in the list: ten keys, CW and the computer first.
  shell.m.DeviceAdded = false;
  editor.SetAddEditValues();
  auto* ws = combo(&editor, "txtWS_ID");
  for (int i = 1; i <= 12; ++i) ws->addItem(QString("WS%1").arg(i));
  ws->setEditText("ws3");  // listed already, in another case
  editor.Apply();
  const auto keys = settings::listUserSettings("Malvor", "WorkStationID");
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[0].second, "CW1");
  EXPECT_EQ(keys[9].first, "ItemIndex9");
  EXPECT_EQ(keys[9].second, "WS8");
}

TEST_F(DeviceEditorTest, AddressBoxChecksWhenLeftAndRetryRestores) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  shell.m.DeviceEditMode = 0;
  editor.SetAddEditValues();
  auto* box = Named<ui::MaskedEdit>(&editor, "txtNem_IP_Addr");
  auto focus = [box](QEvent::Type type) {
    QFocusEvent e(type, Qt::OtherFocusReason);
    QApplication::sendEvent(box, &e);
  };
  box->setText("10_.1__.2__.3__");
  focus(QEvent::FocusIn);
  focus(QEvent::FocusOut);
  EXPECT_EQ(box->text(), "010.001.002.003");
  // The title is not composed again by the check.
  EXPECT_THAT(line(&editor, "txtWindowTitle")->text().toStdString(), ::testing::HasSubstr("IP:___.___.___.___"));

  struct Case {
    const char* typed;
    int answer;
    const char* left;
  } cases[] = {
      {"224.0__.0__.0__", ui::kAnswerRetry, "010.001.002.003"},
      {"1__.2__.3__.256", ui::kAnswerCancel, "1__.2__.3__.256"},
      {"10_.___.2__.3__", ui::kAnswerRetry, "010.001.002.003"},
  };
  for (const auto& c : cases) {
    focus(QEvent::FocusIn);
    box->setText(c.typed);
    ui.answerMessageBox(c.answer);
    focus(QEvent::FocusOut);
    EXPECT_EQ(ui.messageBoxes().back().title, "IP Address Error Message") << c.typed;
    EXPECT_EQ(box->text().toStdString(), c.left) << c.typed;
    if (c.answer == ui::kAnswerCancel) box->setText("010.001.002.003");
  }
}

// A paste into the device's title is undone alone, the typing before it
// kept, by the keys and by the menu alike; in the node address box too.
TEST_F(DeviceEditorTest, APasteIntoTheTitleIsUndoneAlone) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  shell.m.DeviceEditMode = 0;
  editor.SetAddEditValues();
  editor.show();
  testsupport::expectPasteUndoneAlone(line(&editor, "txtDeviceTitle"));

  auto* address = Named<ui::MaskedEdit>(&editor, "txtNem_IP_Addr");
  address->setText("");
  address->setCursorPosition(0);
  testsupport::putOnClipboard(QStringLiteral("77"));
  QTest::keyClicks(address, QStringLiteral("127"));
  testsupport::pasteBy(address, testsupport::BoxPaste::CtrlV);
  EXPECT_EQ(address->text().toStdString(), "127.77_.___.___");
  testsupport::undoKey(address);
  EXPECT_EQ(address->text().toStdString(), "127.___.___.___") << "undo took back more or less than the paste";
  testsupport::redoKey(address);
  EXPECT_EQ(address->text().toStdString(), "127.77_.___.___") << "redo did not bring the paste back";
  QApplication::clipboard()->clear();
}

// The device editor's echo file path and the transfer scheduler's
// directive file path take a dropped file's path.
TEST_F(DeviceEditorTest, AFileDroppedOnAPathBoxGivesItsPath) {
  Shell shell;
  shell.Load();
  const struct {
    QWidget* form;
    const char* box;
  } cases[] = {{&editorOf(shell), "txtFilePath"}, {&shell.m.Scheduler(), "txtDirectivePath"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    testsupport::expectPathDrops(*line(c.form, c.box), Install() + "EchoPrint/dropped.txt");
  }
  shell.m.UnloadScheduler();
}

TEST_F(DeviceEditorTest, EchoFolderBrowseAndTooLongTexts) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  shell.m.DeviceEditMode = 0;
  shell.m.DeviceAdded = false;
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("I/O TYPER");
  ui.cancelFile();
  editor.cmdBrowse_Click();
  EXPECT_EQ(line(&editor, "txtFilePath")->text().toStdString(), Install() + "EchoPrint/");
  ui.answerFile(Install() + "EchoPrint/sub/FileReferenceOnly.txt");
  editor.cmdBrowse_Click();
  EXPECT_EQ(line(&editor, "txtFilePath")->text().toStdString(), Install() + "EchoPrint/sub/");

  // A title longer than its column is refused in the failure box, never cut;
  // the other columns are stored.
  const std::string count = sqlite(database(), "SELECT count(*) FROM ConfigurationData");
  line(&editor, "txtDeviceTitle")->setText(QString(300, 'T'));
  editor.Apply();
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().title, "Add Edit Apply Error");
  EXPECT_THAT(editor.StatusText(), ::testing::StartsWith("Err On Data Apply Function="));
  EXPECT_EQ(std::stoi(sqlite(database(), "SELECT count(*) FROM ConfigurationData")), std::stoi(count) + 1);
  EXPECT_EQ(sqlite(database(), "SELECT Device_Title, Device_Type FROM ConfigurationData ORDER BY EmulatorID DESC LIMIT 1"),
            "<null>|I/O TYPER");
}

TEST_F(DeviceEditorTest, ContactAsksTheNodeForItsName) {
  {
    net::IcmpSocket probe;
    if (probe.open(1) != 0) GTEST_SKIP() << "this user may open no ICMP socket";
  }
  nemsim::QueryService node("127.0.77.9");
  std::string error;
  ASSERT_TRUE(node.start(&error)) << error;
  node.setStatusBody(nodequery::StatusBodyBuilder().node(1, "NEM-57").body());
  Shell shell;
  shell.Load();
  frmNem_DB form(shell.m);
  form.cmdAdd_Click();
  line(&form, "txtDescription")->setText("old");
  Named<ui::MaskedEdit>(&form, "IPAddress")->setText(kAddress);
  form.cmdContact_Click();
  EXPECT_EQ(line(&form, "txtDescription")->text(), "NEM-57");
}

// ---- the node address boxes as an operator uses them -----------------------------------

constexpr const char* kRowAddress = "127.000.077.020";

std::string book() { return Install() + "Bin/VorNemidAddrs.mdb"; }

using testsupport::rightClickMenu;
void click(QWidget* widget) { testsupport::clickThroughWindow(widget); }

// Clicks the command `text` ("&Paste") of an open menu.
void choose(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions()) {
    if (a->text().section(QLatin1Char('\t'), 0, 0) != QLatin1String(text)) continue;
    ASSERT_TRUE(a->isEnabled()) << text << " is not enabled";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    return;
  }
  menu->close();
  FAIL() << "the menu offers no " << text;
}

// The operator goes into `box` and selects all of it.
void selectAllOf(QWidget* box) {
  click(box);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
}

// The operator goes into `box`, selects all of it and types `keys`.
void typeOverAll(QWidget* box, const QString& keys) {
  selectAllOf(box);
  QTest::keyClicks(box, keys);
}

// A form with a node address box, shown and active, editing a record whose
// address is kRowAddress: the device editor on an I/O typer of its own, or
// the node address book on a row of its own.
class AddressForm {
 public:
  enum Kind { DeviceEditor, NodeBook };
  AddressForm(Kind kind, Shell& shell, frmAddEdit& editor) : kind_(kind) {
    if (kind == DeviceEditor) {
      id_ = addRow("Device_Type, Kestra_Nem_IP_Address", std::string("'I/O TYPER', '") + kRowAddress + "'");
      shell.m.DeviceEditMode = 1;
      shell.m.CurrentEmulatorID = id_;
      shell.m.CurrentDeviceType = "I/O TYPER";
      editor.SetAddEditValues();
      window_ = &editor;
      box_ = Named<ui::MaskedEdit>(window_, "txtNem_IP_Addr");
    } else {
      sqlite(book(), std::string("INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('ADDRESS TEST', '") +
                         kRowAddress + "')");
      id_ = std::stoi(sqlite(book(), "SELECT max(NemDBid) FROM NemData"));
      book_ = std::make_unique<frmNem_DB>(shell.m);
      window_ = book_.get();
      box_ = Named<ui::MaskedEdit>(window_, "IPAddress");
    }
    window_->show();
    EXPECT_EQ(testsupport::pumpUntilActive(*window_), "");
    if (kind == NodeBook) {
      auto* list = Named<QTreeWidget>(window_, "ListView1");
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(2).toInt() == id_) list->setCurrentItem(list->topLevelItem(i));
      click(Named<QPushButton>(window_, "cmdEdit"));
    }
    EXPECT_EQ(box_->text().toStdString(), kRowAddress) << name();
  }
  ~AddressForm() { window_->hide(); }
  const char* name() const { return kind_ == DeviceEditor ? "the device editor" : "the node address book"; }
  Kind kind() const { return kind_; }
  QWidget* window() const { return window_; }
  ui::MaskedEdit* box() const { return box_; }
  // The record's address in its database.
  std::string stored() const {
    if (kind_ == DeviceEditor)
      return sqlite(database(), "SELECT Kestra_Nem_IP_Address FROM ConfigurationData WHERE EmulatorID=" + std::to_string(id_));
    return sqlite(book(), "SELECT Nem_IP_Address FROM NemData WHERE NemDBid=" + std::to_string(id_));
  }
  // The command that stores the record: OK, or UpDate Data Field.
  void save() const { click(Named<QPushButton>(window_, kind_ == DeviceEditor ? "cmdOK" : "cmdUpdateField")); }

 private:
  Kind kind_;
  std::int32_t id_ = 0;
  std::unique_ptr<frmNem_DB> book_;
  QWidget* window_ = nullptr;
  ui::MaskedEdit* box_ = nullptr;
};

class NodeAddressBoxes : public DeviceEditorTest {
 protected:
  // Runs `check` on the device editor's form, then on the book's.
  void inEachForm(Shell& shell, const std::function<void(AddressForm&)>& check) {
    for (auto kind : {AddressForm::DeviceEditor, AddressForm::NodeBook}) {
      AddressForm form(kind, shell, editorOf(shell));
      SCOPED_TRACE(form.name());
      check(form);
    }
  }
};

// A right click in an emptied or a half-typed address box opens its menu, no
// address check; the menu's Paste fills the box and leaving it checks what
// it holds. Retry goes back to the text the box had when the operator
// entered it, not to the one it had when the menu closed.
TEST_F(NodeAddressBoxes, ARightClickOpensTheMenuUnchecked) {
  Shell shell;
  shell.Load();
  inEachForm(shell, [&](AddressForm& form) {
    ui::MaskedEdit* box = form.box();
    const auto boxes = ui.messageBoxes().size();
    selectAllOf(box);
    QTest::keyClick(box, Qt::Key_Delete);
    ASSERT_EQ(box->text().toStdString(), kEmptyNodeAddress);
    testsupport::putOnClipboard(QStringLiteral("10.1.2.3"));
    QMenu* menu = rightClickMenu(box);
    ASSERT_NE(menu, nullptr) << "a right click in the emptied box opened no menu";
    EXPECT_EQ(ui.messageBoxes().size(), boxes) << "the menu's opening was taken for leaving the box";
    choose(menu, "&Paste");
    EXPECT_EQ(box->text().toStdString(), "10_.1__.2__.3__");
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(box->text().toStdString(), "010.001.002.003");
    EXPECT_EQ(ui.messageBoxes().size(), boxes) << "an address check refused the pasted address";

    typeOverAll(box, QStringLiteral("12"));
    ASSERT_EQ(box->text().toStdString(), "12_.___.___.___");
    menu = rightClickMenu(box);
    ASSERT_NE(menu, nullptr) << "a right click in the half-typed box opened no menu";
    EXPECT_EQ(ui.messageBoxes().size(), boxes) << "the menu's opening was taken for leaving the box";
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "Escape left the menu open";
    EXPECT_EQ(box->text().toStdString(), "12_.___.___.___");
    ui.answerMessageBox(ui::kAnswerRetry);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << "leaving the half-typed box was not checked";
    EXPECT_EQ(ui.messageBoxes().back().text, "Byte3 greater Not a valid data entry");
    EXPECT_EQ(box->text().toStdString(), "010.001.002.003") << "Retry did not give back the text from entering";
  });
  QApplication::clipboard()->clear();
}

// Switching to another program is not leaving the address box. Emptied, the
// program's losing the activation checks nothing and shows nothing; an
// address dragged from the other program into the box meanwhile goes in;
// the program activated again gives the box the focus back, and Tab checks
// what it holds. Half-typed, away and back is neither leaving nor entering:
// nothing is checked, and Retry on Tab's check still gives back the text
// the box had when the operator entered it. Activating another window of
// the configurator leaves the box, and checks it.
TEST_F(NodeAddressBoxes, AnotherProgramsActivationChecksNothingAndADropFromItGoesIn) {
  Shell shell;
  shell.Load();
  QWidget other;
  other.setWindowTitle(QStringLiteral("another window of the configurator"));
  auto* otherBox = new QLineEdit(&other);
  other.show();
  inEachForm(shell, [&](AddressForm& form) {
    ui::MaskedEdit* box = form.box();
    const auto before = ui.messageBoxes().size();
    const auto checksShown = [&] { return ui.messageBoxes().size() - before; };

    selectAllOf(box);
    QTest::keyClick(box, Qt::Key_Delete);
    ASSERT_EQ(box->text().toStdString(), kEmptyNodeAddress);
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(checksShown(), 0u) << "another application's activation checked the emptied box";
    EXPECT_NE(testsupport::dropOn(box, testsupport::caretPoint(box), *testsupport::textData(QStringLiteral("10.1.2.3"))),
              Qt::IgnoreAction)
        << "the box refused the drop";
    EXPECT_EQ(box->text().toStdString(), "10_.1__.2__.3__") << "the dropped address did not go in";
    QApplication::setActiveWindow(form.window());
    ASSERT_TRUE(box->hasFocus()) << "the focus did not come back to the box";
    EXPECT_EQ(checksShown(), 0u);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(box->text().toStdString(), "010.001.002.003") << "Tab did not check the dropped address";
    EXPECT_EQ(checksShown(), 0u) << "the check refused the dropped address";

    typeOverAll(box, QStringLiteral("12"));
    ASSERT_EQ(box->text().toStdString(), "12_.___.___.___");
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(form.window());
    ASSERT_TRUE(box->hasFocus()) << "the focus did not come back to the box";
    EXPECT_EQ(checksShown(), 0u) << "another application's activation checked the half-typed box";
    ui.answerMessageBox(ui::kAnswerRetry);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_EQ(checksShown(), 1u) << "Tab did not check the half-typed box";
    EXPECT_EQ(ui.messageBoxes().back().text, "Byte3 greater Not a valid data entry");
    EXPECT_EQ(box->text().toStdString(), "010.001.002.003") << "Retry did not give back the text from entering";

    typeOverAll(box, QStringLiteral("12"));
    ui.answerMessageBox(ui::kAnswerCancel);
    other.activateWindow();
    ASSERT_EQ(testsupport::pumpUntilActive(other), "");
    ASSERT_TRUE(otherBox->hasFocus());
    EXPECT_EQ(checksShown(), 2u) << "activating another window of the configurator did not check the box";
    form.window()->activateWindow();
    ASSERT_EQ(testsupport::pumpUntilActive(*form.window()), "");
    typeOverAll(box, QStringLiteral("10.1.2.3"));
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(checksShown(), 2u) << "the valid address was refused";
  });
}

// Storing after Cancel on the check's message stores nothing: the record
// keeps its address and the form says so, as it says its other refusals;
// the address mended, the same command stores it in the three-digit form.
TEST_F(NodeAddressBoxes, AnAddressTheCheckRefusesIsNeverStored) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  inEachForm(shell, [&](AddressForm& form) {
    const AddressForm::Kind kind = form.kind();
    ui::MaskedEdit* box = form.box();
    typeOverAll(box, QStringLiteral("1.2.3.256"));
    ASSERT_EQ(box->text().toStdString(), "1__.2__.3__.256");
    ui.answerMessageBox(ui::kAnswerCancel);
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_FALSE(ui.messageBoxes().empty());
    EXPECT_EQ(ui.messageBoxes().back().text, "Byte1 is greater than 255");
    ASSERT_EQ(box->text().toStdString(), "1__.2__.3__.256") << "Cancel left the box as typed";

    const auto boxes = ui.messageBoxes().size();
    form.save();
    EXPECT_EQ(form.stored(), kRowAddress);
    const std::string said = std::string("Nem IP Address Not Stored: Byte1 is greater than 255. ") +
                             (kind == AddressForm::DeviceEditor ? "The Device Keeps " : "The Row Keeps ") + kRowAddress;
    if (kind == AddressForm::DeviceEditor) {
      EXPECT_EQ(ui.messageBoxes().size(), boxes);
      EXPECT_EQ(editor.StatusText(), "****" + said + "****");
      EXPECT_THAT(shell.window->MessageListText(), ::testing::HasSubstr("..Message=****" + said + "****"));
      EXPECT_TRUE(editor.isVisible()) << "the form did not stay with the operator's edit";
    } else {
      ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
      EXPECT_EQ(ui.messageBoxes().back().text, said);
      EXPECT_EQ(ui.messageBoxes().back().title, "Message From IPAddress DataBase Edit Update");
    }

    // Mended, and stored without leaving the box first.
    typeOverAll(box, QStringLiteral("1.2.3.4"));
    form.save();
    EXPECT_EQ(form.stored(), "001.002.003.004");
  });

  // Adding: nothing is added, and the next OK adds the device once.
  shell.m.DeviceEditMode = 0;
  shell.m.DeviceAdded = false;
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("I/O TYPER");
  Named<ui::MaskedEdit>(&editor, "txtNem_IP_Addr")->setText("224.001.002.003");
  const std::string count = sqlite(database(), "SELECT count(*) FROM ConfigurationData");
  EXPECT_FALSE(editor.Apply());
  EXPECT_EQ(editor.StatusText(), "****Nem IP Address Not Stored: Byte4 is greater than 223. The Device Is Not Added****");
  EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ConfigurationData"), count);
  Named<ui::MaskedEdit>(&editor, "txtNem_IP_Addr")->setText("223.001.002.003");
  EXPECT_TRUE(editor.Apply());
  EXPECT_EQ(std::stoi(sqlite(database(), "SELECT count(*) FROM ConfigurationData")), std::stoi(count) + 1);
  EXPECT_EQ(sqlite(database(), "SELECT Kestra_Nem_IP_Address FROM ConfigurationData ORDER BY EmulatorID DESC LIMIT 1"),
            "223.001.002.003");
}

// An address typed with its dots, or the box's own form pasted over all of
// it, as people give them, in both boxes. Relies on the masked box taking a
// dot typed after a full group where it stands; enabled once that lands.
TEST_F(NodeAddressBoxes, AnAddressTypedOrPastedAsPeopleGiveIt) {
  Shell shell;
  shell.Load();
  const struct {
    const char* typed;
    const char* left;  // the box's text after Tab
  } cases[] = {
      {"127.0.77.131", "127.000.077.131"},    {"192.168.1.10", "192.168.001.010"},
      {"10.200.30.4", "010.200.030.004"},     {"010.001.002.003", "010.001.002.003"},
      {"127.000.077.130", "127.000.077.130"}, {"10.1.2.3", "010.001.002.003"},
  };
  inEachForm(shell, [&](AddressForm& form) {
    ui::MaskedEdit* box = form.box();
    const auto boxes = ui.messageBoxes().size();

    // The box's own form pasted over all of it: one undo step.
    selectAllOf(box);
    testsupport::putOnClipboard(QStringLiteral("127.000.077.130"));
    testsupport::pasteBy(box, testsupport::BoxPaste::CtrlV);
    EXPECT_EQ(box->text().toStdString(), "127.000.077.130");
    testsupport::undoKey(box);
    EXPECT_EQ(box->text().toStdString(), kRowAddress) << "Ctrl+Z did not give the text before the paste";
    testsupport::redoKey(box);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(box->text().toStdString(), "127.000.077.130");

    for (const auto& c : cases) {
      typeOverAll(box, QString::fromLatin1(c.typed));
      QTest::keyClick(box, Qt::Key_Tab);
      EXPECT_EQ(box->text().toStdString(), c.left) << "typed " << c.typed;
    }
    EXPECT_EQ(ui.messageBoxes().size(), boxes) << "an address check refused an address";

    // Key by key and step by step as an ordinary masked box of the same shape.
    testsupport::expectEditedAsAnOrdinaryBox(box, QStringLiteral("999.999.999.999;_"),
                                             testsupport::addressEditCases());
    box->setText(QString::fromLatin1(kRowAddress));
  });
  QApplication::clipboard()->clear();
}

// An address pasted from another program with a blank, a tab, a line end
// or words before it, by each way of pasting and a drop, over all of the
// box: Tab leaves the whole address, and OK or UpDate Data Field stores it.
TEST_F(NodeAddressBoxes, AnAddressPastedWithBlanksOrWordsAroundItIsStoredWhole) {
  using testsupport::BoxPaste;
  Shell shell;
  shell.Load();
  const struct {
    BoxPaste way;
    const char* pasted[2];  // into the device editor's box, the book's
    const char* stored[2];
  } cases[] = {
      {BoxPaste::CtrlV, {" 127.000.077.131", " 127.000.077.139"}, {"127.000.077.131", "127.000.077.139"}},
      {BoxPaste::ShiftInsert, {"\t192.168.100.200", "\t192.168.100.201"}, {"192.168.100.200", "192.168.100.201"}},
      {BoxPaste::MenuPaste, {"\n127.000.077.132\n", "\n127.000.077.133\n"}, {"127.000.077.132", "127.000.077.133"}},
      {BoxPaste::CtrlV, {"IP: 127.0.77.131", "IP: 127.0.77.134"}, {"127.000.077.131", "127.000.077.134"}},
      {BoxPaste::ShiftInsert, {"127.0.77.150 ", "127.0.77.151 "}, {"127.000.077.150", "127.000.077.151"}},
      {BoxPaste::Drop, {" 127.000.077.135\r\n", " 127.000.077.136\r\n"}, {"127.000.077.135", "127.000.077.136"}},
  };
  for (const auto& c : cases) {
    inEachForm(shell, [&](AddressForm& form) {
      const int k = form.kind() == AddressForm::DeviceEditor ? 0 : 1;
      SCOPED_TRACE(std::string(testsupport::nameOf(c.way)) + " \"" + c.pasted[k] + "\"");
      ui::MaskedEdit* box = form.box();
      const auto boxes = ui.messageBoxes().size();
      selectAllOf(box);
      // A drop goes in where it falls: into the emptied box.
      if (c.way == BoxPaste::Drop) QTest::keyClick(box, Qt::Key_Delete);
      testsupport::putOnClipboard(QString::fromLatin1(c.pasted[k]));
      testsupport::pasteBy(box, c.way);
      QTest::keyClick(box, Qt::Key_Tab);
      EXPECT_EQ(box->text().toStdString(), c.stored[k]) << "after Tab";
      EXPECT_EQ(ui.messageBoxes().size(), boxes) << "an address check refused the pasted address";
      form.save();
      EXPECT_EQ(form.stored(), c.stored[k]);
    });
  }
  QApplication::clipboard()->clear();
}

// ---- the print buffer's bounds -------------------------------------------------------

// A print buffer the typers cannot read as a Long is refused on OK, as an
// address the save cannot store is: the record keeps its buffer, the form
// stays with the operator's edit and says why in its status line and the
// message list; the numbers at the Long's end are stored as typed.
TEST_F(DeviceEditorTest, APrintBufferBeyondALongIsRefusedOnOkWithNothingStored) {
  Shell shell;
  shell.Load();
  frmAddEdit& editor = editorOf(shell);
  const std::int32_t id = addRow("Device_Type, Kestra_Nem_IP_Address, Screen_Buffer_Size, Print_Buffer_Size",
                                 "'I/O TYPER', '127.000.077.020', '100', '60'");
  const auto open = [&] {
    shell.m.DeviceEditMode = 1;
    shell.m.CurrentEmulatorID = id;
    shell.m.CurrentDeviceType = "I/O TYPER";
    editor.SetAddEditValues();
    editor.show();
    EXPECT_EQ(testsupport::pumpUntilActive(editor), "");
  };
  const auto stored = [&] {
    return sqlite(database(), "SELECT Print_Buffer_Size FROM ConfigurationData WHERE EmulatorID=" + std::to_string(id));
  };
  const struct {
    const char* typed;
    bool kept;  // stored as typed; refused otherwise
  } cases[] = {
      {"2147483648", false}, {"2147483647", true},   {"2147483647.5", false}, {"2147483647.4", true},
      {"4294967296", false}, {"99999999999", false}, {"0", true},             {"1E10", false},
  };
  std::string had = "60";
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* box = line(&editor, "txtPrintBuffer");
    typeOverAll(box, QString::fromLatin1(c.typed));
    const auto boxes = ui.messageBoxes().size();
    click(Named<QPushButton>(&editor, "cmdOK"));
    EXPECT_EQ(ui.messageBoxes().size(), boxes) << "a box was shown: " << ui.messageBoxes().back().text;
    if (c.kept) {
      EXPECT_EQ(stored(), c.typed);
      EXPECT_FALSE(editor.isVisible()) << "OK did not close the form";
      had = c.typed;
      open();
      continue;
    }
    const std::string said = std::string("****Print Buffer Not Stored: ") + c.typed +
                             " is more lines than a print buffer holds (at most 2147483647). The Device Keeps " + had +
                             "****";
    EXPECT_EQ(stored(), had);
    EXPECT_EQ(editor.StatusText(), said);
    EXPECT_THAT(shell.window->MessageListText(), ::testing::HasSubstr("..Message=" + said));
    EXPECT_TRUE(editor.isVisible()) << "the form did not stay with the operator's edit";
    EXPECT_EQ(box->text().toStdString(), c.typed) << "the box lost the operator's edit";
  }
  editor.hide();

  // Adding: nothing is added, and the next OK adds the device once.
  shell.m.DeviceEditMode = 0;
  shell.m.DeviceAdded = false;
  editor.SetAddEditValues();
  combo(&editor, "combDeviceType")->setCurrentText("RO TYPER");
  line(&editor, "txtPrintBuffer")->setText("2147483648");
  const std::string count = sqlite(database(), "SELECT count(*) FROM ConfigurationData");
  EXPECT_FALSE(editor.Apply());
  EXPECT_EQ(editor.StatusText(), "****Print Buffer Not Stored: 2147483648 is more lines than a print buffer holds (at most "
                                 "2147483647). The Device Is Not Added****");
  EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM ConfigurationData"), count);
  line(&editor, "txtPrintBuffer")->setText("2147483647");
  EXPECT_TRUE(editor.Apply());
  EXPECT_EQ(std::stoi(sqlite(database(), "SELECT count(*) FROM ConfigurationData")), std::stoi(count) + 1);
  EXPECT_EQ(sqlite(database(), "SELECT Print_Buffer_Size FROM ConfigurationData ORDER BY EmulatorID DESC LIMIT 1"),
            "2147483647");
}

// ---- the node address book's sort and a damaged book ---------------------------------

class NodeBookSortOrder : public DeviceEditorTest {};

TEST_F(NodeBookSortOrder, EveryColumnClickReversesTheSortOrder) {
  const std::string book = Install() + "Bin/VorNemidAddrs.mdb";
  sqlite(book, "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('AAA FIRST', '223.255.255.254');"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('ZZZ LAST', '001.000.000.001');");
  Shell shell;
  shell.Load();
  frmNem_DB form(shell.m);
  auto* list = Named<QTreeWidget>(&form, "ListView1");
  ASSERT_GE(list->topLevelItemCount(), 2);
  struct Click {
    int column;
    const char* first;  // the first row's text in that column afterwards
  };
  // One order for the list: each click turns it, on the same column or another.
  const Click clicks[] = {
      {0, "ZZZ LAST"}, {0, "AAA FIRST"}, {1, "223.255.255.254"}, {1, "001.000.000.001"}, {0, "ZZZ LAST"},
  };
  for (const Click& c : clicks) {
    emit list->header()->sectionClicked(c.column);
    EXPECT_EQ(list->topLevelItem(0)->text(c.column).toStdString(), c.first) << "column " << c.column;
  }
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NodeBookDamagedFile : public DeviceEditorTest {};

TEST_F(NodeBookDamagedFile, ADamagedBookIsRefusedAndStaysAsItWas) {
  const std::string book = Install() + "Bin/VorNemidAddrs.mdb";
  sqlite(book, "UPDATE _vor_index_fields SET field_name = 'Gone' WHERE table_name = 'NemData';");
  const std::string before = fileBytes(book);
  Shell shell;
  shell.Load();
  {
    frmNem_DB form(shell.m);
    EXPECT_TRUE(form.OpenFailed());
    EXPECT_EQ(form.exec(), QDialog::Rejected);
  }
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().title, "Message From IPAddress DataBase OpenDB function");
  EXPECT_EQ(ui.messageBoxes().back().text, db::errorText(db::err::CorruptDatabase, book));
  EXPECT_EQ(fileBytes(book), before);
}

class NodeBookChoice : public DeviceEditorTest {};

// Edit, a double click and Delete act on the node the list highlights when
// they are given, whatever put the highlight there, and on none when no
// node is highlighted; an UpDate leaves the node highlighted that was
// highlighted, found again by its ID in the list read afresh.
TEST_F(NodeBookChoice, CommandsActOnTheNodeHighlighted) {
  const std::string book = Install() + "Bin/VorNemidAddrs.mdb";
  // The book as the other cases left it comes back at the end.
  const std::string kept = book + ".kept";
  std::filesystem::copy_file(book, kept, std::filesystem::copy_options::overwrite_existing);
  struct PutBack {
    std::string book, kept;
    ~PutBack() { std::filesystem::rename(kept, book); }
  } putBack{book, kept};
  sqlite(book, "DELETE FROM NemData;"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('NODE C', '127.000.077.003');"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('NODE A', '127.000.077.001');"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('NODE E', '127.000.077.005');"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('NODE B', '127.000.077.002');"
               "INSERT INTO NemData (NemidDescription, Nem_IP_Address) VALUES ('NODE D', '127.000.077.004');");
  Shell shell;
  shell.Load();
  {
    frmNem_DB form(shell.m);
    form.show();
    ASSERT_EQ(testsupport::pumpUntilActive(form), "");
    auto* list = Named<QTreeWidget>(&form, "ListView1");
    auto* description = Named<QLineEdit>(&form, "txtDescription");
    const auto press = [&](const char* button) { Named<QPushButton>(&form, button)->click(); };
    // The node Edit loaded into the boxes; "" when it loaded none.
    const auto edited = [&] {
      description->setText(QStringLiteral("NONE LOADED"));
      press("cmdEdit");
      const std::string loaded = description->text().toStdString();
      return loaded == "NONE LOADED" ? std::string() : loaded;
    };
    testsupport::ListUnderTest cases;
    cases.view = list;
    cases.keyOf = [](const QModelIndex& row) { return row.data().toString().toStdString(); };
    cases.command = edited;
    cases.sort = [&] {
      QHeaderView* header = list->header();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(0) + 4, header->height() / 2));
    };
    // Edit, then UpDate with what it loaded: the book is read afresh.
    cases.commandThatEnds = [&] {
      press("cmdEdit");
      press("cmdUpdateField");
    };
    testsupport::runListCases(cases);

    // A double click edits the node it was given on.
    const auto rowOf = [&](const char* name) { return list->findItems(QLatin1String(name), Qt::MatchExactly, 0).value(0); };
    ASSERT_NE(rowOf("NODE B"), nullptr);
    description->clear();
    // A double click: a click, then the second press the toolkit gives as a double click.
    const QPoint onB = list->visualItemRect(rowOf("NODE B")).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onB);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onB);
    EXPECT_EQ(description->text(), "NODE B");

    // Delete asks of the node highlighted and deletes it; with none
    // highlighted it asks nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(rowOf("NODE B")).center());
    ASSERT_EQ(ui::highlightedItem(list), nullptr) << "Ctrl+click left NODE B highlighted";
    const auto asked = ui.messageBoxes().size();
    press("cmdDelete");
    EXPECT_EQ(ui.messageBoxes().size(), asked) << "Delete asked with no node highlighted";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rowOf("NODE D")).center());
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(rowOf("NODE A")).center());
    ui.answerMessageBox(ui::kAnswerYes);
    press("cmdDelete");
    EXPECT_EQ(sqlite(book, "SELECT NemidDescription FROM NemData ORDER BY NemidDescription"),
              "NODE B\nNODE C\nNODE D\nNODE E");
    EXPECT_EQ(ui::highlightedItem(list), nullptr) << "a node is highlighted once the one highlighted is deleted";
    form.hide();
  }
}

}  // namespace
}  // namespace vor::malvor::test

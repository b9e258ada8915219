// The device editor driven through its named controls, over an install of
// its own: adding a Lyr-2 station, the colour dialog, the node address book
// and the directive number of a transfer device.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/common/config_access.h"
#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "platform/print/print.h"
#include "platform/ui/masked_edit.h"
#include "testing/support/run_program.h"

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
    Screenshot(d, "device_editor");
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
    const auto n = ui.msgBoxes().size();
    colors.cmdOK_Click();
    ASSERT_EQ(ui.msgBoxes().size(), n + 1);
    EXPECT_EQ(ui.msgBoxes().back().text, c.message);
    EXPECT_EQ(ui.msgBoxes().back().title, "Error in color Selections");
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
  Screenshot(&form, "device_editor_nem_db");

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
  ui.answerMsgBox(ui::vbNo);
  form.cmdDelete_Click();
  EXPECT_EQ(sqlite(book, "SELECT * FROM NemData"), all);
  EXPECT_EQ(ui.msgBoxes().back().text, "Confirm Delete of this Item.");

  // Contact on an address nobody serves keeps the description.
  Named<QLineEdit>(&form, "txtDescription")->setText("KEEP ME");
  Named<ui::MaskedEdit>(&form, "IPAddress")->setText("127.000.077.251");
  form.cmdContact_Click();
  EXPECT_EQ(Named<QLineEdit>(&form, "txtDescription")->text(), "KEEP ME");
  EXPECT_EQ(ui.msgBoxes().back().title, "ERROR Nem Contact");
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

}  // namespace
}  // namespace vor::malvor::test

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStyleFactory>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/change_events.h"
#include "platform/ui/clipboard_offer.h"
#include "platform/ui/column_widths.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/file_lists.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/ui/keys.h"
#include "platform/ui/line_edit_menu.h"
#include "platform/ui/masked_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/standard_icon.h"
#include "platform/ui/status_lamp.h"
#include "platform/paths/paths.h"
#include "platform/ui/tests/file_choice_driver.h"
#include "platform/ui/text_pane.h"
#include "platform/ui/traffic_lights.h"
#include "platform/values/errors.h"
#include "testing/support/app_support.h"
#include "testing/support/big_pastes.h"
#include "testing/support/box_paste.h"
#include "testing/support/ways_in.h"
#include "testing/support/window_clicks.h"

using namespace vor::ui;

// Requests are written with designated initializers, naming only what each
// case sets; GCC 12 warns about the members left to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : "/tmp";
}

// Runs `inspect` on the modal dialog that the code under test opens next,
// from inside that dialog's event loop. A dialog that `inspect` leaves open
// is closed, so a failing test cannot hang.
template <class Dialog>
void onNextModal(std::function<void(Dialog*)> inspect) {
  QTimer::singleShot(0, [inspect] {
    auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dlg) {
      ADD_FAILURE() << "no modal dialog of the expected kind";
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->done(0);
      return;
    }
    inspect(dlg);
    if (dlg->isVisible()) static_cast<QDialog*>(dlg)->done(0);
  });
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text().remove(QLatin1Char('&')) == text) return b;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- message boxes

TEST(ShowMessageBox, HookRecordsTheBoxAndGivesTheScriptedAnswer) {
  ScriptedUi ui;
  setAppTitle("Kestra Vor Executive");
  ui.answerMessageBox(kAnswerYes);
  EXPECT_EQ(showMessageBox("Are you sure ?", kYesNo | kIconQuestion | kDefaultButton2, "Clear Vor Message Log"), kAnswerYes);
  // Nothing scripted: the default button answers.
  EXPECT_EQ(showMessageBox("Are you sure ?", kYesNo | kIconQuestion | kDefaultButton2, "Clear Vor Message Log"), kAnswerNo);
  EXPECT_EQ(showMessageBox("Error Finding Record=x"), kAnswerOk);

  const auto boxes = ui.messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Are you sure ?");
  EXPECT_EQ(boxes[0].title, "Clear Vor Message Log");
  EXPECT_EQ(boxes[0].style, 292);
  EXPECT_EQ(boxes[2].title, "Kestra Vor Executive") << "no title: the program's title";
  EXPECT_EQ(boxes[2].style, kOkOnly);
}

TEST(ShowMessageBox, DefaultAnswerFollowsButtonSetAndDefaultButton) {
  struct Case {
    int style;
    std::vector<int> buttons;
    int answer;
  };
  const std::vector<Case> cases = {
      {kOkOnly, {kAnswerOk}, kAnswerOk},
      {0x10040, {kAnswerOk}, kAnswerOk},
      {kOkCancel | kDefaultButton2, {kAnswerOk, kAnswerCancel}, kAnswerCancel},
      {kAbortRetryIgnore | kDefaultButton2, {kAnswerAbort, kAnswerRetry, kAnswerIgnore}, kAnswerRetry},
      {kYesNoCancel | kDefaultButton3, {kAnswerYes, kAnswerNo, kAnswerCancel}, kAnswerCancel},
      {kYesNo | kIconExclamation | kSetForeground | kDefaultButton2, {kAnswerYes, kAnswerNo}, kAnswerNo},
      {kYesNo | kDefaultButton3, {kAnswerYes, kAnswerNo}, kAnswerYes},  // beyond the set: the first
      {kRetryCancel | kDefaultButton2 | kSystemModal, {kAnswerRetry, kAnswerCancel}, kAnswerCancel},
      {6, {kAnswerOk}, kAnswerOk},
      {7 | kDefaultButton2, {kAnswerOk}, kAnswerOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buttonsOf(c.style), c.buttons) << c.style;
    EXPECT_EQ(defaultAnswer(c.style), c.answer) << c.style;
  }
}

TEST(ShowMessageBox, HeadlessBoxIsLoggedAndAnsweredByItsDefaultButton) {
  ASSERT_TRUE(headless()) << "tests run on the offscreen platform";
  std::vector<std::string> lines;
  setHeadlessLog([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(showMessageBox("Malvor Already Running", kIconInformation | kSetForeground, "Configuration Message"), kAnswerOk);
  EXPECT_EQ(showMessageBox("This file transfer already running.\r\nWould you like to start another?",
                   kYesNo | kDefaultButton2 | kSetForeground, "FT Warning"),
            kAnswerNo);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Configuration Message: Malvor Already Running -> OK");
  EXPECT_EQ(lines[1], "FT Warning: This file transfer already running. | Would you like to start another? -> No");

  // Off the user-interface thread no box is shown even where one could be.
  setHeadlessOverride(false);
  int answer = 0;
  std::thread([&] { answer = showMessageBox("Exception error generated in WindowProc", kRetryCancel, "Brimso"); }).join();
  EXPECT_EQ(answer, kAnswerRetry);
  EXPECT_EQ(lines.size(), 3u);
  setHeadlessOverride(std::nullopt);
  setHeadlessLog(nullptr);
}

TEST(ShowMessageBox, RealBoxShowsTheStyleAndReturnsTheClickedButton) {
  setHeadlessOverride(false);
  onNextModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "IP Address Error Message");
    EXPECT_EQ(box->text(), "Byte1 is greater than 255");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->defaultButton(), buttonNamed(box, "Cancel"));
    buttonNamed(box, "Retry")->click();
  });
  EXPECT_EQ(showMessageBox("Byte1 is greater than 255", kRetryCancel | kIconCritical | kDefaultButton2, "IP Address Error Message"),
            kAnswerRetry);

  // Yes/No has no Cancel: Esc does not end it.
  onNextModal<QMessageBox>([](QMessageBox* box) {
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(box->isVisible());
    buttonNamed(box, "Yes")->click();
  });
  EXPECT_EQ(showMessageBox("Are you sure you want to save?", 292, "Exit Function Key Configuration"), kAnswerYes);

  // Lines of the text are shown as lines.
  onNextModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), "Data Base Set as Read Only\nUse Windows NT Explorer Properties");
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(showMessageBox("Data Base Set as Read Only\r\nUse Windows NT Explorer Properties", kIconInformation, "Open Data Base Error"),
            kAnswerOk);
  setHeadlessOverride(std::nullopt);
}

TEST(ShowMessageBox, BoxesFromOtherThreadsAndModelessBoxesReachTheUserInterfaceThread) {
  // A hook answers a modeless box at once, on the calling thread.
  {
    ScriptedUi ui;
    ui.answerMessageBox(kAnswerCancel);
    int answer = 0;
    showMessageBoxModeless("Log full", kOkCancel, "YOL", [&](int a) { answer = a; });
    EXPECT_EQ(answer, kAnswerCancel);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].title, "YOL");
  }
  setHeadlessOverride(false);
  auto visibleBox = [](bool modal) -> QMessageBox* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible() && box->isModal() == modal) return box;
    }
    return nullptr;
  };
  auto pumpFor = [](const std::function<bool()>& done) { return vor::testsupport::pumpUntil(done, 60); };

  // Modeless, asked from a worker thread: shown later on this thread, and
  // the caller has long gone on when the user closes it.
  std::atomic<int> closedWith{0};
  std::thread([&] {
    showMessageBoxModeless("Disk nearly full", kIconExclamation | kSetForeground, "VORTEST:caller",
                   [&](int a) { closedWith = a; });
  }).join();
  ASSERT_TRUE(pumpFor([&] { return visibleBox(false) != nullptr; })) << "no modeless box within 60 s";
  QMessageBox* box = visibleBox(false);
  EXPECT_EQ(box->windowTitle(), "VORTEST:caller");
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(closedWith, 0);
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(pumpFor([&] { return closedWith == kAnswerOk; })) << "the box's OK was not reported within 60 s";

  // Modal, from a worker thread: the worker waits for the user's answer.
  std::atomic<int> answer{0};
  // The box runs its own loop on this thread, so the click comes from a timer.
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (QMessageBox* modal = visibleBox(true)) {
      EXPECT_EQ(modal->windowTitle(), "Transfer");
      buttonNamed(modal, "Retry")->click();
    }
  });
  clicker.start(5);
  std::thread worker([&] { answer = showMessageBoxFromAnyThread("Retry the transfer?", kRetryCancel, "Transfer"); });
  EXPECT_TRUE(pumpFor([&] { return answer == kAnswerRetry; })) << "the worker had no Retry within 60 s";
  worker.join();
  setHeadlessOverride(std::nullopt);
}

// ---------------------------------------------------------------- filters

TEST(FileFilter, ParsesThePipeSeparatedSyntax) {
  struct Case {
    std::string filter;
    std::vector<FilterEntry> entries;
  };
  const std::vector<Case> cases = {
      {"Text Files (*.txt)|*.txt|All Files (*.*)|*.*",
       {{"Text Files (*.txt)", {"*.txt"}}, {"All Files (*.*)", {"*"}}}},
      {"All Ferrule (*.bin;*.lld;*.mem;*.txt)|*.bin;*.lld;*.mem; *.txt|Binary Files (*.bin)|*.bin|Link Load Files "
       "(*.lld)|*.lld|Memory Files(*.mem)|*.mem|Text Files (*.txt)|*.txt",
       {{"All Ferrule (*.bin;*.lld;*.mem;*.txt)", {"*.bin", "*.lld", "*.mem", "*.txt"}},
        {"Binary Files (*.bin)", {"*.bin"}},
        {"Link Load Files (*.lld)", {"*.lld"}},
        {"Memory Files(*.mem)", {"*.mem"}},
        {"Text Files (*.txt)", {"*.txt"}}}},
      {"All(*.*)|*.*| Text Files (*.txt)|*.txt", {{"All(*.*)", {"*"}}, {"Text Files (*.txt)", {"*.txt"}}}},
      {"CatalogDB Files (*.mdb*)|*.mdb*", {{"CatalogDB Files (*.mdb*)", {"*.mdb*"}}}},
      {"Nem hex files(*.hex)|*.hex| All files (*.*)|*.*", {{"Nem hex files(*.hex)", {"*.hex"}}, {"All files (*.*)", {"*"}}}},
      {"Text (*.txt)|*.txt|", {{"Text (*.txt)", {"*.txt"}}}},
      {"|*.txt;*.TXT", {{"*.txt;*.TXT", {"*.txt", "*.TXT"}}}},
      {"Dateien für Text|*.txt", {{"Dateien für Text", {"*.txt"}}}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    const ParsedFilter p = parseFilter(c.filter);
    EXPECT_EQ(p.entries, c.entries) << c.filter;
    EXPECT_EQ(p.error, "") << c.filter;
  }
}

TEST(FileFilter, MalformedFiltersKeepTheSoundEntriesAndSayWhatIsWrong) {
  struct Case {
    std::string filter;
    size_t entries;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"Text Files", 0, "entry 1 (\"Text Files\") has no pattern"},
      {"A|*.a|B", 1, "entry 2 (\"B\") has no pattern"},
      {"A||B|*.b", 1, "entry 1 (\"A\") has no usable pattern"},
      {"A|;; ;|B|*.b", 1, "entry 1 (\"A\") has no usable pattern"},
      {"A|my file.txt", 0, "pattern \"my file.txt\" cannot match"},
      {"A|../*.txt;*.a", 1, "pattern \"../*.txt\" cannot match"},
      {"A|*.(x)", 0, "cannot match"},
      {"|||", 0, "no usable pattern"},
      {"||||||||", 0, "no usable pattern"},
      {"A|\x01\x02", 0, "cannot match"},
      {"A|*.\xc3\xa9", 0, "cannot match"},
      {std::string("A|*.a\0b", 7), 0, "cannot match"},
      {"|", 0, "entry 1 (\"\") has no usable pattern"},
  };
  for (const auto& c : cases) {
    const ParsedFilter p = parseFilter(c.filter);
    EXPECT_EQ(p.entries.size(), c.entries) << c.filter;
    EXPECT_NE(p.error.find(c.says), std::string::npos) << c.filter << " -> " << p.error;
  }
}

// ---------------------------------------------------------------- common dialogs

TEST(CommonDialogs, CancelRaises32755OnlyWhenAsked) {
  ScriptedUi ui;  // nothing scripted: every dialog is cancelled
  const std::vector<std::pair<std::string, std::function<void(bool)>>> kinds = {
      {"open", [](bool e) { showOpen({.filter = "Text|*.txt", .cancelError = e}); }},
      {"save", [](bool e) { showSave({.cancelError = e}); }},
      {"printer", [](bool e) { showPrinter({.printers = {"PDF"}, .cancelError = e}); }},
      {"colour", [](bool e) { showColor({.color = 0xFF, .cancelError = e}); }},
      {"font", [](bool e) { showFont({.fontName = "Courier New", .cancelError = e}); }},
  };
  for (const auto& [name, show] : kinds) {
    EXPECT_NO_THROW(show(false)) << name;
    try {
      show(true);
      ADD_FAILURE() << name << ": no error on cancel";
    } catch (const vor::values::RuntimeError& e) {
      EXPECT_EQ(e.number(), 32755) << name;
      EXPECT_EQ(e.description(), "The dialog was cancelled");
    }
  }
}

TEST(CommonDialogs, CancelledResultsAreEmptyOrKeepTheRequest) {
  ScriptedUi ui;
  const auto file = showOpen({.filter = "A|*.a|B|*.b", .filterIndex = 2, .fileName = "FILE NAME"});
  EXPECT_TRUE(file.cancelled);
  EXPECT_EQ(file.fileName, "");
  EXPECT_EQ(file.fileTitle, "");
  EXPECT_EQ(showPrinter({.printers = {"PDF"}, .printer = "PDF"}).printer, "");
  EXPECT_EQ(showColor({.color = 0x00FFFF}).color, 0x00FFFF);
  const auto font = showFont({.fontName = "Courier New", .fontSize = 10, .bold = true});
  EXPECT_TRUE(font.cancelled);
  EXPECT_EQ(font.fontName, "Courier New");
  EXPECT_EQ(font.fontSize, 10);
  EXPECT_TRUE(font.bold);
}

TEST(CommonDialogs, HookAnswersFileDialogsAndSeesTheRequest) {
  ScriptedUi ui;
  ui.answerFile("/install/ZepCatalogs/KestraCatalog.mdb");
  ui.answerFile("/echo/paste.txt", 2);
  ui.cancelFile();
  ui.answerFile("/echo/other.txt", 9);

  const auto a = showOpen({.title = "Select folder",
                           .filter = "CatalogDB Files (*.mdb*)|*.mdb*",
                           .initDir = "/install/ZepCatalogs",
                           .fileName = "KestraCatalog.mdb",
                           .flags = cdl::OFNExplorer,
                           .cancelError = true});
  EXPECT_FALSE(a.cancelled);
  EXPECT_EQ(a.fileName, "/install/ZepCatalogs/KestraCatalog.mdb");
  EXPECT_EQ(a.fileTitle, "KestraCatalog.mdb");
  EXPECT_EQ(a.filterIndex, 1) << "index 0 is the first entry";

  const auto b = showSave({.title = "Save", .filter = "All(*.*)|*.*| Text Files (*.txt)|*.txt", .filterIndex = 2});
  EXPECT_EQ(b.fileTitle, "paste.txt");
  EXPECT_EQ(b.filterIndex, 2);
  EXPECT_TRUE(showOpen({.filter = "A|*.a"}).cancelled);
  EXPECT_EQ(showOpen({.filter = "A|*.a|B|*.b"}).filterIndex, 1) << "an index the filter lacks is the first";

  const auto requests = ui.fileDialogs();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].kind, FileDialogKind::Open);
  EXPECT_EQ(requests[0].title, "Select folder");
  EXPECT_EQ(requests[0].initDir, "/install/ZepCatalogs");
  EXPECT_TRUE(requests[0].cancelError);
  EXPECT_EQ(requests[1].kind, FileDialogKind::Save);
}

TEST(CommonDialogs, HookAnswersPrinterColourAndFont) {
  ScriptedUi ui;
  ui.answerPrinter("Vor PDF");
  ui.answerColor(0x00FF00);
  FontDialogResult chosen;
  chosen.fontName = "Lucida Console";
  chosen.fontSize = 8.5f;
  chosen.bold = true;
  ui.answerFont(chosen);

  EXPECT_EQ(showPrinter({.printers = {"Vor PDF", "Laser"}}).printer, "Vor PDF");
  const auto colour = showColor({.color = 0xFF, .flags = cdl::CCRGBInit});
  EXPECT_FALSE(colour.cancelled);
  EXPECT_EQ(colour.color, 0x00FF00);
  const auto font = showFont({.fontName = "Courier New", .fontSize = 10, .flags = 0x10003});
  EXPECT_EQ(font.fontName, "Lucida Console");
  EXPECT_FLOAT_EQ(font.fontSize, 8.5f);
  EXPECT_TRUE(font.bold);
  EXPECT_EQ(ui.fontDialogs().at(0).flags, 0x10003);
  EXPECT_EQ(ui.colorDialogs().at(0).color, 0xFF);
  EXPECT_EQ(ui.printerDialogs().at(0).printers.size(), 2u);
}

TEST(CommonDialogs, ColoursAreBgrLongs) {
  EXPECT_EQ(toBgr(QColor(255, 0, 0)), 0x0000FF);
  EXPECT_EQ(toBgr(QColor(0, 255, 0)), 0x00FF00);
  EXPECT_EQ(toBgr(QColor(0x12, 0x34, 0x56)), 0x563412);
  EXPECT_EQ(fromBgr(0x563412), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(fromBgr(static_cast<std::int32_t>(0x8000000F)), QColor(0x0F, 0, 0));
}

TEST(CommonDialogs, RealFileDialogTakesTheFilterFolderAndName) {
  setHeadlessOverride(false);
  const QString dir = QString::fromStdString(scratch());
  onNextModal<QFileDialog>([&](QFileDialog* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Save");
    EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dlg->nameFilters(), (QStringList{"All(*.*) (*)", "Text Files (*.txt) (*.txt)"}));
    EXPECT_TRUE(dlg->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_FALSE(dlg->filter() & QDir::CaseSensitive) << "patterns match without regard to case";
    EXPECT_EQ(QFileInfo(dlg->directory().absolutePath()).canonicalFilePath(), QFileInfo(dir).canonicalFilePath());
    static_cast<QDialog*>(dlg)->accept();
  });
  const auto r = showSave({.title = "Save",
                           .filter = "All(*.*)|*.*| Text Files (*.txt)|*.txt",
                           .filterIndex = 2,
                           .initDir = scratch(),
                           .fileName = "LPPrintTmp.txt"});
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(QFileInfo(QFileInfo(QString::fromStdString(r.fileName)).absolutePath()).canonicalFilePath(),
            QFileInfo(dir).canonicalFilePath());
  EXPECT_EQ(r.fileTitle, "LPPrintTmp.txt");
  EXPECT_EQ(r.filterIndex, 2);

  onNextModal<QFileDialog>([](QFileDialog* dlg) { static_cast<QDialog*>(dlg)->reject(); });
  EXPECT_THROW(showOpen({.filter = "Text|*.txt", .initDir = scratch(), .cancelError = true}), vor::values::RuntimeError);
  setHeadlessOverride(std::nullopt);
}

// The file choice's own delete (Delete in its list's context menu) deletes
// a file only on an explicit Yes: a question answered No, or ended without
// a button (done by code, hidden), keeps the file.
TEST(CommonDialogs, TheFileChoicesOwnDeleteDeletesOnlyOnYes) {
  setHeadlessOverride(false);
  const std::filesystem::path dir = std::filesystem::path(scratch()) / "delete-only-on-yes";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "echo.txt").string();
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> answer;
    bool deleted;
  };
  const Case cases[] = {
      {"Yes", [](QMessageBox* q) { q->button(QMessageBox::Yes)->click(); }, true},
      {"No", [](QMessageBox* q) { q->button(QMessageBox::No)->click(); }, false},
      {"ended by code without a button", [](QMessageBox* q) { q->done(QDialog::Rejected); }, false},
      {"hidden", [](QMessageBox* q) { q->hide(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << "kept\r\n";
    QString asked;
    // Once the file shows in the choice's list: selected, Delete, the
    // question answered, the choice cancelled.
    QTimer drive;
    vor::uitest::whenFileListed(drive, QString::fromStdString(file), [&](QFileDialog* choice, QAction* remove) {
      QTimer::singleShot(0, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question) return;
        asked = question->text();
        c.answer(question);
      });
      remove->trigger();
      choice->reject();
    });
    const auto r = showOpen({.filter = "Text|*.txt", .initDir = dir.string()});
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(asked.toStdString(), "Are you sure you want to delete 'echo.txt'?");
    EXPECT_EQ(std::filesystem::exists(file), !c.deleted);
  }
  setHeadlessOverride(std::nullopt);
}

TEST(CommonDialogs, RealPrinterDialogChoosesByName) {
  setHeadlessOverride(false);
  onNextModal<QDialog>([](QDialog* dlg) {
    auto* list = dlg->findChild<QComboBox*>("cboPrinters");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), "Laser");
    list->setCurrentIndex(0);
    dlg->accept();
  });
  EXPECT_EQ(showPrinter({.printers = {"Vor PDF", "Laser"}, .printer = "Laser"}).printer, "Vor PDF");
  setHeadlessOverride(std::nullopt);
}

// ---------------------------------------------------------------- masked edit

TEST(MaskRules, AssignedTextTakesTheMasksShapeOrIsRefused) {
  struct Case {
    QString mask;
    QString value;
    std::optional<QString> text;
    QString clip;
  };
  const QString ip = "###.###.###.###";
  const std::vector<Case> cases = {
      {ip, "", "___.___.___.___", ""},
      {ip, "010.001.002.003", "010.001.002.003", "010001002003"},
      {ip, "010001002003", "010.001.002.003", "010001002003"},
      {ip, "10", "10_.___.___.___", "10"},
      {ip, "10.", "10_.___.___.___", "10"},
      {ip, "___.___.___.___", "___.___.___.___", ""},
      {ip, "1__.2__.3__.4__", "1__.2__.3__.4__", "1234"},
      {ip, "  1.  2.  3.  4", "__1.__2.__3.__4", "1234"},
      {ip, "XXXXXXXXXXXX", std::nullopt, ""},
      {ip, "10.1.2.3", "10_.1__.2__.3__", "10123"},
      {ip, "127.0.77.131", "127.0__.77_.131", "127077131"},
      {ip, "192.168.1.10", "192.168.1__.10_", "192168110"},
      {ip, "1.2", "1__.2__.___.___", "12"},
      {ip, "1-2", std::nullopt, ""},
      {ip, "0100010020031", std::nullopt, ""},
      {ip, "010.001.002.0034", std::nullopt, ""},
      {"###-###-###-###", "010.001.002.003", "010-001-002-003", "010001002003"},
      {"###-###-###-###", "010001002003", "010-001-002-003", "010001002003"},
      {"AAA", "a1_", "a1_", "a1"},
      {"AAA", "a-1", std::nullopt, ""},
      {"a??", "1bc", "1bc", "1bc"},
      {"??", "a1", std::nullopt, ""},
      {"&&&", "a 1", "a 1", "a 1"},
      {"9\\#9", "1#2", "1#2", "12"},
      {"9\\#9", "12", "1#2", "12"},
      {"#\\", "5", "5\\", "5"},
      {"", "anything at all", "anything at all", "anything at all"},
  };
  for (const auto& c : cases) {
    const Mask m(c.mask);
    EXPECT_EQ(m.fit(c.value), c.text) << c.mask.toStdString() << " <- " << c.value.toStdString();
    if (c.text) {
      EXPECT_EQ(m.clipText(*c.text), c.clip) << c.mask.toStdString() << " <- " << c.value.toStdString();
    }
  }
  EXPECT_EQ(Mask("##/##", QLatin1Char('*')).emptyText(), "**/**");
}

TEST(MaskedEdit, CodeSetTextRaisesChangeAndBadTextIs380) {
  MaskedEdit box;
  box.setObjectName("txtNem_IP_Addr");
  box.setMask("###.###.###.###");
  EXPECT_EQ(box.text(), "___.___.___.___");
  int changes = 0;
  onChange(&box, [&] { ++changes; });

  box.setText("010001002003");
  EXPECT_EQ(box.text(), "010.001.002.003");
  EXPECT_EQ(box.clipText(), "010001002003");
  EXPECT_EQ(changes, 1);
  box.setText("010.001.002.003");
  EXPECT_EQ(changes, 1) << "no change, no event";
  try {
    box.setText("XXXXXXXXXXXX");
    ADD_FAILURE() << "no error";
  } catch (const vor::values::RuntimeError& e) {
    EXPECT_EQ(e.number(), 380);
  }
  EXPECT_EQ(box.text(), "010.001.002.003");
  EXPECT_EQ(changes, 1);
}

TEST(MaskedEdit, TypingFillsPlacesSkipsLiteralsAndRefusesWrongCharacters) {
  MaskedEdit box;
  box.setMask("###.###.###.###");
  box.show();
  box.setFocus();
  box.setCursorPosition(0);
  QTest::keyClicks(&box, "10.1.2.3");
  EXPECT_EQ(box.text(), "10_.1__.2__.3__");
  EXPECT_EQ(box.clipText(), "10123");

  box.setText("");
  box.setCursorPosition(0);
  QTest::keyClicks(&box, "192168");
  EXPECT_EQ(box.text(), "192.168.___.___");
  QTest::keyClicks(&box, "x");
  EXPECT_EQ(box.text(), "192.168.___.___") << "a letter has no place here";
  QTest::keyClick(&box, Qt::Key_Backspace);
  EXPECT_EQ(box.text(), "192.16_.___.___");
  box.setCursorPosition(0);
  QTest::keyClick(&box, Qt::Key_Delete);
  EXPECT_EQ(box.text(), "_92.16_.___.___");
  box.selectAll();
  QTest::keyClick(&box, Qt::Key_Delete);
  EXPECT_EQ(box.text(), "___.___.___.___");

  // QLineEdit's own edits (a paste from the context menu, a drop) cannot
  // break the shape.
  box.QLineEdit::insert("abc");
  EXPECT_EQ(box.text(), "___.___.___.___");
}

// Reached by Tab, a box holding an address has it selected, as a plain box
// has, and an address typed then replaces it whole.
TEST(MaskedEdit, ReachedByTabItsTextIsSelectedAndTypingReplacesIt) {
  QWidget window;
  auto* before = new QLineEdit(&window);
  auto* box = new MaskedEdit(&window);
  box->setMask(QStringLiteral("###.###.###.###"));
  box->setText(QStringLiteral("127.000.077.130"));
  box->move(0, 40);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never became active";
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(box->hasFocus()) << "Tab did not reach the masked box";
  EXPECT_EQ(box->selectedText().toStdString(), "127.000.077.130");
  QTest::keyClicks(box, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(box->text().toStdString(), "10_.1__.2__.3__");
}

// Addresses typed with their dots and pasted in every usual form, over all
// and over a selection, then undone, redone and typed after, go place by
// place and caret by caret as in an ordinary box with the same input mask;
// so do dates under another mask.
TEST(MaskedEdit, TypedAndPastedTextGoesAsInAnOrdinaryMaskedBox) {
  {
    SCOPED_TRACE("###.###.###.###");
    MaskedEdit box;
    box.setMask(QStringLiteral("###.###.###.###"));
    box.show();
    vor::testsupport::expectEditedAsAnOrdinaryBox(&box, QStringLiteral("999.999.999.999;_"),
                                                  vor::testsupport::addressEditCases());
  }
  {
    SCOPED_TRACE("##/##/####");
    using W = vor::testsupport::MaskedEditWay;
    MaskedEdit box;
    box.setMask(QStringLiteral("##/##/####"));
    box.show();
    vor::testsupport::expectEditedAsAnOrdinaryBox(
        &box, QStringLiteral("99/99/9999;_"),
        {{"a short date typed", {}, W::Type, QStringLiteral("1/2/2024"), -1, 0, QStringLiteral("1_/2_/2024")},
         {"a date pasted over all", QStringLiteral("1/2"), W::Paste, QStringLiteral("31/12/1999"), 0, -1,
          QStringLiteral("31/12/1999")},
         {"a month typed over its selection", QStringLiteral("31/12/1999"), W::Type, QStringLiteral("1/"), 3, 2,
          QStringLiteral("31/1_/1999")}});
  }
}

// A paste gives a masked box the whole text, as an ordinary masked box takes
// it, up to the paste bound; a box without a mask keeps what it can hold.
TEST(MaskedEdit, APasteLongerThanTheMaskIsPlacedWholeWithinThePasteBound) {
  using vor::testsupport::BoxPaste;
  MaskedEdit box;
  box.setMask(QStringLiteral("###.###.###.###"));
  box.show();
  QLineEdit plain;
  plain.setMaxLength(5);
  plain.show();
  const QString address = QStringLiteral("127.000.077.131");
  const struct {
    const char* what;
    QString pasted;
    const char* masked;  // the masked box's text after, pasted over all
  } cases[] = {
      {"a blank first", QLatin1Char(' ') + address, "127.000.077.131"},
      {"blanks filling the paste bound but the address",
       QString(vor::ui::kPasteCharacters - address.size(), QLatin1Char(' ')) + address, "127.000.077.131"},
      {"the address past the paste bound", QString(vor::ui::kPasteCharacters, QLatin1Char(' ')) + address,
       "___.___.___.___"},
  };
  for (const auto& c : cases) {
    for (BoxPaste way : {BoxPaste::CtrlV, BoxPaste::ShiftInsert, BoxPaste::MenuPaste}) {
      SCOPED_TRACE(std::string(c.what) + ", " + vor::testsupport::nameOf(way));
      box.setText(QStringLiteral("10.1.2.3"));
      box.selectAll();
      vor::testsupport::putOnClipboard(c.pasted);
      vor::testsupport::pasteBy(&box, way);
      EXPECT_EQ(box.text().toStdString(), c.masked);
      plain.clear();
      vor::testsupport::pasteBy(&plain, way);
      EXPECT_EQ(plain.text().toStdString(), c.pasted.left(5).toStdString()) << "the plain box";
    }
  }
  QApplication::clipboard()->clear();
}

// ---------------------------------------------------------------- change events

TEST(ChangeEvents, TextBoxChangeFiresForTypingAndForCode) {
  QLineEdit edit;
  int changes = 0;
  onChange(&edit, [&] { ++changes; });
  edit.setText("D00012");
  EXPECT_EQ(changes, 1);
  edit.setText("D00012");
  EXPECT_EQ(changes, 1);
  QTest::keyClicks(&edit, "3");
  EXPECT_EQ(changes, 2);
  edit.clear();
  EXPECT_EQ(changes, 3);
}

TEST(ChangeEvents, ComboChangeIsTheTextAndClickIsTheListChoice) {
  QComboBox combo;
  combo.setEditable(true);
  combo.addItems({"D00012", "V00003"});
  int changes = 0, clicks = 0;
  onChange(&combo, [&] { ++changes; });
  onClick(&combo, [&] { ++clicks; });

  combo.setEditText("d12");
  EXPECT_EQ(changes, 1);
  QTest::keyClicks(combo.lineEdit(), "3");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(clicks, 0);

  combo.setCurrentIndex(1);
  EXPECT_EQ(combo.currentText(), "V00003");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(changes, 2) << "choosing from the list is a Click, not a Change";
  combo.setCurrentText("V00003");
  EXPECT_EQ(changes, 2);
  combo.setCurrentText("D");
  EXPECT_EQ(changes, 3);
}

TEST(ChangeEvents, CheckBoxesMirroredThroughTheirHandlersStopAfterOneStep) {
  // Two boxes that copy their value into each other, as partner boxes on two
  // tabs do: a value set by code reaches the partner, and the copy back
  // changes nothing, so it raises nothing.
  QCheckBox sendReceive, memoryRead;
  int a = 0, b = 0;
  onClick(&sendReceive, [&] {
    ++a;
    memoryRead.setChecked(sendReceive.isChecked());
  });
  onClick(&memoryRead, [&] {
    ++b;
    sendReceive.setChecked(memoryRead.isChecked());
  });
  sendReceive.setChecked(true);
  EXPECT_TRUE(memoryRead.isChecked());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  memoryRead.setChecked(false);
  EXPECT_FALSE(sendReceive.isChecked());
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);

  QWidget group;
  auto* one = new QRadioButton(&group);
  auto* two = new QRadioButton(&group);
  int oneClicks = 0, twoClicks = 0;
  onClick(one, [&] { ++oneClicks; });
  onClick(two, [&] { ++twoClicks; });
  one->setChecked(true);
  two->setChecked(true);
  EXPECT_EQ(oneClicks, 1) << "an option button's Click is its becoming the chosen one";
  EXPECT_EQ(twoClicks, 1);
}

// ---------------------------------------------------------------- status lamp

TEST(StatusLamp, StatesLightOneLampOrNone) {
  StatusLamp lamp;
  lamp.resize(lamp.sizeHint());
  EXPECT_EQ(lamp.sizeHint(), QSize(62, 20));
  const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 255, 0);
  const QColor darkRed(85, 0, 0), darkYellow(85, 85, 0), darkGreen(0, 85, 0);
  struct Case {
    int state;
    QColor r, y, g;
  };
  for (const Case c : {Case{1, darkRed, darkYellow, green}, Case{2, red, darkYellow, darkGreen},
                       Case{3, darkRed, yellow, darkGreen}, Case{4, darkRed, darkYellow, darkGreen}}) {
    ASSERT_TRUE(lamp.setState(c.state));
    EXPECT_EQ(lamp.lampColor(StatusLamp::Red), c.r) << c.state;
    EXPECT_EQ(lamp.lampColor(StatusLamp::Yellow), c.y) << c.state;
    EXPECT_EQ(lamp.lampColor(StatusLamp::Green), c.g) << c.state;
    // What is drawn: the centres of the three lamps.
    const QImage image = lamp.grab().toImage();
    EXPECT_EQ(image.pixelColor(14, 10), c.r) << c.state;
    EXPECT_EQ(image.pixelColor(32, 10), c.y) << c.state;
    EXPECT_EQ(image.pixelColor(50, 10), c.g) << c.state;
  }
  lamp.setState(2);
  EXPECT_FALSE(lamp.setState(0));
  EXPECT_FALSE(lamp.setState(5));
  EXPECT_EQ(lamp.state(), 2);
  EXPECT_EQ(lamp.lampColor(StatusLamp::Red), red);
}

TEST(TrafficLights, LampsByStateAndIconsByPlan) {
  QWidget window;
  auto* lights = new TrafficLights(&window);
  const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 255, 0);
  const QColor darkRed(85, 0, 0), darkYellow(85, 85, 0), darkGreen(0, 85, 0);
  struct Case {
    int state;
    QColor r, y, g;
    int icon;  // the state whose icon the window shows after it
  };
  // 3 and 4 leave the icon of the state before them.
  for (const Case c : {Case{2, red, darkYellow, darkGreen, 2}, Case{3, darkRed, yellow, darkGreen, 2},
                       Case{1, darkRed, darkYellow, green, 1}, Case{4, darkRed, darkYellow, darkGreen, 1}}) {
    ASSERT_TRUE(SetTrafficLights(c.state, *lights, &window));
    EXPECT_EQ(window.findChild<LampShape*>("RedLite")->fillColor(), c.r) << c.state;
    EXPECT_EQ(window.findChild<LampShape*>("YellowLite")->fillColor(), c.y) << c.state;
    EXPECT_EQ(window.findChild<LampShape*>("GreenLite")->fillColor(), c.g) << c.state;
    EXPECT_EQ(window.property("trafficIcon").toInt(), c.icon) << c.state;
  }
  EXPECT_EQ(window.windowIcon().cacheKey(), connectedIcon().cacheKey());
  for (int bad : {0, 5, -1}) EXPECT_FALSE(SetTrafficLights(bad, *lights, &window));
  EXPECT_EQ(lights->GreenLite()->fillColor(), darkGreen);
  // A caller's own plan: an icon at 3, none at 1.
  IconPlan plan;
  plan.icons[3] = notConnectedIcon();
  ASSERT_TRUE(SetTrafficLights(1, *lights, &window, plan));
  EXPECT_EQ(window.property("trafficIcon").toInt(), 1);
  EXPECT_EQ(window.windowIcon().cacheKey(), connectedIcon().cacheKey());
  ASSERT_TRUE(SetTrafficLights(3, *lights, &window, plan));
  EXPECT_EQ(window.property("trafficIcon").toInt(), 3);
}

// ---------------------------------------------------------------- standard icons

// Every pixmap, size and painting of the cheap icon equals the style's own
// standard icon's, whichever image each request needs: requests within the
// smallest image, beyond it (the full icon made late), scaled screens, every
// mode and state, and sizes that are not square. Each icon is fresh for its
// scale, so both the small-first and the large-first orders occur.
TEST(StandardIcons, EveryPixmapSizeAndPaintingIsTheStyleIcons) {
  for (const QString& styleName : QStyleFactory::keys()) {
    std::unique_ptr<QStyle> made(QStyleFactory::create(styleName));
    QStyle& style = *made;
    const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DialogOpenButton,   QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogInfoView,
        QStyle::SP_DialogCloseButton,  QStyle::SP_BrowserStop,            QStyle::SP_DriveHDIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_BrowserReload,      QStyle::SP_FileIcon,
        QStyle::SP_ComputerIcon,       QStyle::SP_MessageBoxWarning,      QStyle::SP_ToolBarHorizontalExtensionButton,
        QStyle::SP_FileDialogListView, QStyle::SP_DirOpenIcon,            QStyle::SP_DriveNetIcon,
        QStyle::SP_DesktopIcon,        QStyle::SP_DriveFDIcon,            QStyle::SP_DialogCancelButton,
        QStyle::SP_DialogSaveButton};
    const QSize sizes[] = {QSize(14, 14), QSize(16, 16), QSize(8, 5),   QSize(16, 10),
                           QSize(10, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32),
                           QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(200, 150)};
    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};
    const auto same = [](const QPixmap& a, const QPixmap& b) {
      return a.size() == b.size() && a.devicePixelRatio() == b.devicePixelRatio() &&
             a.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                 b.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto painted = [](const QIcon& icon, QSize size, qreal scale, QIcon::Mode mode, QIcon::State state) {
      QImage canvas(QSize(size.width() + 8, size.height() + 8) * scale, QImage::Format_ARGB32_Premultiplied);
      canvas.setDevicePixelRatio(scale);
      canvas.fill(Qt::transparent);
      QPainter p(&canvas);
      icon.paint(&p, QRect(QPoint(3, 2), size), Qt::AlignCenter, mode, state);
      return canvas;
    };
    for (const auto picture : pictures)
      for (const qreal scale : {1.0, 1.5, 2.0}) {
        const QIcon theirs = style.standardIcon(picture);
        const QIcon ours = standardIcon(style, picture);
        ASSERT_FALSE(ours.isNull()) << picture;
        for (const QSize size : sizes)
          for (const auto mode : modes)
            for (const auto state : {QIcon::Off, QIcon::On}) {
              SCOPED_TRACE(testing::Message() << styleName.toStdString() << " picture " << picture << " scale "
                                              << scale << " size " << size.width() << "x" << size.height()
                                              << " mode " << mode << " state " << state);
              EXPECT_TRUE(same(ours.pixmap(size, scale, mode, state), theirs.pixmap(size, scale, mode, state)));
              EXPECT_EQ(ours.actualSize(size, mode, state), theirs.actualSize(size, mode, state));
              EXPECT_EQ(painted(ours, size, scale, mode, state), painted(theirs, size, scale, mode, state));
            }
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes()) << picture;
        EXPECT_EQ(ours.name(), theirs.name()) << picture;
      }
  }
}

// ---------------------------------------------------------------- editable combo boxes

// A box made editable without its drop-down looks, sizes and drops down as
// one made with setEditable(true): with and without a size of its own,
// focused or not, its drop-down opened and drawn.
TEST(EditableCombo, LooksSizesAndDropsDownAsSetEditable) {
  struct Seen {
    QImage window, dropDown;
    QRect dropDownAt;
    QSize size, hint, minimumHint;
    int focusPolicy;
    bool frame;
    QString delegate;
    int verticalScrollBars;
  };
  const auto run = [](bool cheap, bool placed, bool focused) {
    QWidget window;
    window.resize(300, 240);
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 200, 100, 24);
    auto* box = new QComboBox(&window);
    if (placed) box->setGeometry(10, 10, 160, 24);
    if (cheap) makeEditable(*box);
    else box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    box->setCurrentIndex(-1);
    box->setEditText(QStringLiteral("abc"));
    Seen seen;
    seen.size = box->size();
    window.show();
    QApplication::processEvents();
    window.activateWindow();
    (focused ? static_cast<QWidget*>(box) : other)->setFocus();
    QApplication::processEvents();
    seen.window = window.grab().toImage();
    seen.hint = box->sizeHint();
    seen.minimumHint = box->minimumSizeHint();
    seen.focusPolicy = box->focusPolicy();
    seen.frame = box->lineEdit()->hasFrame();
    box->showPopup();
    QApplication::processEvents();
    seen.dropDownAt = box->view()->window()->geometry();
    seen.dropDown = box->view()->window()->grab().toImage();
    seen.delegate = QString::fromLatin1(box->view()->itemDelegate()->metaObject()->className());
    seen.verticalScrollBars = box->view()->verticalScrollBarPolicy();
    box->hidePopup();
    return seen;
  };
  for (const bool placed : {true, false})
    for (const bool focused : {false, true}) {
      SCOPED_TRACE(testing::Message() << "placed " << placed << " focused " << focused);
      const Seen a = run(false, placed, focused), b = run(true, placed, focused);
      EXPECT_EQ(a.window, b.window);
      EXPECT_EQ(a.dropDown, b.dropDown);
      EXPECT_EQ(a.dropDownAt, b.dropDownAt);
      EXPECT_EQ(a.size, b.size);
      EXPECT_EQ(a.hint, b.hint);
      EXPECT_EQ(a.minimumHint, b.minimumHint);
      EXPECT_EQ(a.focusPolicy, b.focusPolicy);
      EXPECT_EQ(a.frame, b.frame);
      EXPECT_EQ(a.delegate, b.delegate);
      EXPECT_EQ(a.verticalScrollBars, b.verticalScrollBars);
    }
}

// What the operator types into an editable combo box is what the box holds
// when they leave it by Tab or end it with Enter, whatever its list holds:
// a folder typed as the beginning of a recent one, a name typed in other
// capitals than a recent one, under every insert policy, in a box made
// editable by makeEditable and in one the toolkit made editable first. The
// recent entries stay in the list, and one picked from it is taken.
TEST(EditableCombo, WhatIsTypedIsKeptByTabAndEnterAndTheListIsPickedFrom) {
  const QStringList recent{QStringLiteral("/data/rx3/sub/"), QStringLiteral("lower"), QStringLiteral("Mixed.Txt")};
  const struct {
    const char* what;
    QString typed;
  } typings[] = {
      {"a folder typed as the beginning of a recent one", QStringLiteral("/data/rx3/")},
      {"a name typed in other capitals than a recent one", QStringLiteral("LOWER")},
      {"a name typed in other capitals than a recent one with an extension", QStringLiteral("mixed.txt")},
      {"the beginning of a recent name in other capitals", QStringLiteral("LOW")},
  };
  const struct {
    const char* name;
    QComboBox::InsertPolicy policy;
  } policies[] = {{"no insert", QComboBox::NoInsert},
                  {"insert at the top", QComboBox::InsertAtTop},
                  {"insert at the bottom", QComboBox::InsertAtBottom}};
  const std::pair<const char*, Qt::Key> keys[] = {
      {"Tab", Qt::Key_Tab}, {"Enter", Qt::Key_Enter}, {"Return", Qt::Key_Return}};
  for (const bool toolkitFirst : {false, true})
    for (const auto& policy : policies)
      for (const auto& [keyName, key] : keys)
        for (const auto& typing : typings) {
          SCOPED_TRACE(testing::Message() << typing.what << ", " << policy.name << ", " << keyName
                                          << (toolkitFirst ? ", setEditable(true) first" : ""));
          QWidget window;
          auto* layout = new QVBoxLayout(&window);
          auto* box = new QComboBox;
          if (toolkitFirst) box->setEditable(true);
          makeEditable(*box);
          box->setInsertPolicy(policy.policy);
          box->addItems(recent);
          box->setCurrentIndex(-1);
          box->setEditText(QString());
          auto* next = new QPushButton(QStringLiteral("Next"));
          layout->addWidget(box);
          layout->addWidget(next);
          window.show();
          window.activateWindow();
          ASSERT_EQ(vor::testsupport::pumpUntilActive(window), "");
          box->setFocus(Qt::OtherFocusReason);
          ASSERT_TRUE(box->hasFocus());

          QTest::keyClicks(QApplication::focusWidget(), typing.typed);
          EXPECT_EQ(box->lineEdit()->text().toStdString(), typing.typed.toStdString()) << "as typed";
          vor::testsupport::pressWhereFocused(key);
          EXPECT_EQ(box->currentText().toStdString(), typing.typed.toStdString()) << "after " << keyName;
          if (key == Qt::Key_Tab) {
            EXPECT_TRUE(next->hasFocus()) << "Tab did not move on";
          }
          for (const QString& entry : recent)
            EXPECT_GE(box->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive), 0)
                << "gone from the list: " << entry.toStdString();
        }

  // A recent entry picked from the list is the box's text.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* box = new QComboBox;
  makeEditable(*box);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(recent);
  box->setCurrentIndex(-1);
  box->setEditText(QString());
  layout->addWidget(box);
  window.show();
  window.activateWindow();
  ASSERT_EQ(vor::testsupport::pumpUntilActive(window), "");
  box->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/data/"));
  box->showPopup();
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(list->isVisible()) << "the list did not drop down";
  list->setCurrentIndex(box->model()->index(2, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(list->isVisible()) << "the list stayed down";
  EXPECT_EQ(box->currentText().toStdString(), "Mixed.Txt");
}

// ---------------------------------------------------------------- keys

TEST(KeyStates, LockKeysToggleOncePerPressWhateverWidgetsTheEventPasses) {
  trackKeys();
  QWidget window;
  auto* edit = new QLineEdit(&window);  // passes lock keys on to its parent
  const bool capsBefore = lockKeyOn(LockKey::CapsLock);
  auto press = [&](int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(edit, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(edit, &up);
  };
  press(Qt::Key_CapsLock);
  EXPECT_NE(lockKeyOn(LockKey::CapsLock), capsBefore);
  press(Qt::Key_CapsLock);
  EXPECT_EQ(lockKeyOn(LockKey::CapsLock), capsBefore);
  const bool scrollBefore = lockKeyOn(LockKey::ScrollLock);
  press(Qt::Key_ScrollLock);
  EXPECT_NE(lockKeyOn(LockKey::ScrollLock), scrollBefore);
}

TEST(KeyStates, KeyStateShowsDownAndTheTogglePart) {
  trackKeys();
  QLineEdit edit;
  const std::int16_t saved = keyState(Qt::Key_Escape);
  EXPECT_GE(saved, 0) << "not down";
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&edit, &down);
  EXPECT_LT(keyState(Qt::Key_Escape), 0) << "down";
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&edit, &up);
  EXPECT_NE(keyState(Qt::Key_Escape), saved) << "pressed once since: the toggle part differs";
  QKeyEvent down2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&edit, &down2);
  QKeyEvent up2(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&edit, &up2);
  EXPECT_EQ(keyState(Qt::Key_Escape), saved) << "pressed twice: as before";
}

// ---------------------------------------------------------------- geometry

TEST(TwipsGeometry, ColumnWidthsAndScreenInTwips) {
  QTreeWidget list;
  list.setColumnCount(3);
  list.header()->setStretchLastSection(false);
  struct Case {
    double twips;
    int pixels;
    double back;
  };
  for (const Case c : {Case{2000, 133, 1995}, Case{1000, 67, 1005}, Case{15, 1, 15}, Case{7, 0, 0}, Case{0, 0, 0}}) {
    setColumnWidthTwips(*list.header(), 1, c.twips);
    EXPECT_EQ(list.header()->sectionSize(1), c.pixels) << c.twips;
    EXPECT_EQ(columnWidthTwips(*list.header(), 1), c.back) << c.twips;
  }
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(screenWidthTwips(), screen.width() * 15);
  EXPECT_EQ(screenHeightTwips(), screen.height() * 15);
}

// A list keeps the widths that are the user's (stored, or set since) and
// fits its own columns to their captions and cells, at set-up and again
// when rows or the font change.
TEST(StoredColumnWidths, TheUsersWidthsStayAndTheListsOwnFitTheirTexts) {
  QTreeWidget list;
  list.header()->setStretchLastSection(false);
  list.setHeaderLabels({QStringLiteral("Stored caption"), QStringLiteral("Own caption"), QStringLiteral("Set later"),
                        QStringLiteral("Past the stored flags"), QStringLiteral("No width")});
  auto* row = new QTreeWidgetItem(&list);
  for (int c = 0; c < 5; ++c) row->setText(c, QStringLiteral("a cell"));
  list.header()->setMinimumSectionSize(1);
  for (int c = 0; c < 4; ++c) list.header()->resizeSection(c, 10);
  list.header()->resizeSection(4, 0);
  QHeaderView& header = *list.header();
  auto fits = [&](int c) {
    return header.sectionSize(c) >= header.sectionSizeHint(c) &&
           header.sectionSize(c) >= static_cast<QAbstractItemView&>(list).sizeHintForColumn(c);
  };
  // Not fitted yet: every width counts as the list's own.
  for (int c = 0; c < 5; ++c) EXPECT_FALSE(columnWidthIsUsers(header, c)) << c;

  fitColumnsToTexts(list, {true, false, false});
  EXPECT_EQ(header.sectionSize(0), 10);
  EXPECT_TRUE(columnWidthIsUsers(header, 0));
  for (int c : {1, 2, 3}) {
    EXPECT_TRUE(fits(c)) << c;
    EXPECT_FALSE(columnWidthIsUsers(header, c)) << c;
  }
  EXPECT_EQ(header.sectionSize(4), 0) << "a column of no width is meant not to show";

  // The user narrows a column of the list's own; then a longer cell comes
  // and the font grows.
  header.resizeSection(2, 12);
  EXPECT_TRUE(columnWidthIsUsers(header, 2));
  auto* longer = new QTreeWidgetItem(&list);
  for (int c = 0; c < 5; ++c) longer->setText(c, QStringLiteral("a cell far wider than the first one"));
  QFont font = list.font();
  font.setPointSize(font.pointSize() + 4);
  list.setFont(font);
  list.header()->setFont(font);
  refitColumnsToTexts(list);
  EXPECT_EQ(header.sectionSize(0), 10);
  EXPECT_EQ(header.sectionSize(2), 12);
  EXPECT_TRUE(columnWidthIsUsers(header, 2)) << "once set, the width stays the user's";
  for (int c : {1, 3}) EXPECT_TRUE(fits(c)) << c;
  EXPECT_EQ(header.sectionSize(4), 0);

  // A stretched last section follows the view, not the user.
  QTreeWidget stretched;
  stretched.setHeaderLabels({QStringLiteral("First"), QStringLiteral("Last")});
  stretched.resize(300, 200);
  stretched.show();
  fitColumnsToTexts(stretched, {});
  stretched.resize(600, 200);
  QApplication::processEvents();
  EXPECT_FALSE(columnWidthIsUsers(*stretched.header(), 1));
}

TEST(TwipsGeometry, PlacementRoundTripsThroughTheWindowAndTheSettings) {
  QWidget window;
  window.show();
  const Placement placed{1500, 3000, 6000, 4500, kWindowNormal};
  applyPlacement(window, placed);
  EXPECT_EQ(window.frameGeometry(), QRect(100, 200, 400, 300));
  EXPECT_EQ(placementOf(window), placed);

  EXPECT_EQ(savePlacement(placed, "Ostran", "VorMain"), 0);
  EXPECT_EQ(vor::settings::readUserSetting("Ostran", "VorMain", "Left"), "1500");
  EXPECT_EQ(vor::settings::readUserSetting("Ostran", "VorMain", "WindowState"), "0");
  const Placement defaults{10, 10, 5000, 10000, kWindowNormal};
  EXPECT_EQ(loadPlacement("Ostran", "VorMain", defaults), placed);

  // Maximized: the state is kept with the placement it returns to.
  window.showMaximized();
  Placement max = placementOf(window);
  EXPECT_EQ(max.windowState, kWindowMaximized);
  EXPECT_EQ(max.width, 6000);
  savePlacement(max, "Ostran", "VorMain");
  EXPECT_EQ(loadPlacement("Ostran", "VorMain", defaults).windowState, kWindowMaximized);

  // Missing and unreadable values take the defaults, each on its own.
  EXPECT_EQ(loadPlacement("Ostran", "Nothing", defaults), defaults);
  vor::settings::writeUserSetting("Ostran", "VorMain", "Top", "abc");
  vor::settings::writeUserSetting("Ostran", "VorMain", "WindowState", "9");
  const Placement mixed = loadPlacement("Ostran", "VorMain", defaults);
  EXPECT_EQ(mixed.left, 1500);
  EXPECT_EQ(mixed.top, 10);
  EXPECT_EQ(mixed.windowState, kWindowNormal);
}

// The folder and file lists: a path set by code raises the change
// once, a path that is no folder is refused with the list unchanged, and the
// file list shows regular files only, dotfiles hidden.
TEST(FileLists, PathsChangeOnceAndListRegularFilesWithoutDotfiles) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(scratch()) / "file-lists";
  fs::remove_all(root);  // a run by hand shares /tmp with the last one
  fs::create_directories(root / "Sub");
  fs::create_directories(root / ".cache");
  std::ofstream(root / "B.TXT") << "b";
  std::ofstream(root / "A.TXT") << "a";
  std::ofstream(root / ".profile") << "p";
  fs::create_symlink(root / "A.TXT", root / "LINK.TXT");
  const std::string folder = fs::canonical(root).string();

  DirListBox dir;
  FileListBox files;
  int dirChanges = 0, fileChanges = 0;
  dir.onChange = [&] { ++dirChanges; };
  files.onPathChange = [&] { ++fileChanges; };
  dir.SetPath(folder);
  dir.SetPath(folder + "/");
  EXPECT_EQ(dirChanges, 1);
  EXPECT_EQ(dir.Path(), folder);
  EXPECT_EQ(dir.item(dir.count() - 1)->text().trimmed().toStdString(), "Sub");
  files.SetPath(folder);
  EXPECT_EQ(fileChanges, 1);
  EXPECT_EQ(files.FileNames(), (std::vector<std::string>{"A.TXT", "B.TXT", "LINK.TXT"}));
  EXPECT_EQ(files.selectionMode(), QAbstractItemView::ExtendedSelection);

  for (const std::string& bad : {folder + "/A.TXT", folder + "/Missing", std::string("q:\\x"), std::string()}) {
    EXPECT_THROW(dir.SetPath(bad), vor::values::RuntimeError) << bad;
    EXPECT_THROW(files.SetPath(bad), vor::values::RuntimeError) << bad;
  }
  EXPECT_EQ(dir.Path(), folder);
  EXPECT_EQ(files.Path(), folder);
  EXPECT_EQ(dirChanges, 1);

  std::ofstream(root / "C.TXT") << "c";
  files.Refresh();
  EXPECT_EQ(files.count(), 4);

  // The drive list offers "/" and the mapped letters; a mapping without its
  // folder is not ready.
  vor::paths::setDefaultDriveMap([&](char d) -> std::optional<std::string> {
    if (d == 'D') return folder;
    if (d == 'E') return folder + "/Gone";
    return std::nullopt;
  });
  DriveListBox drives;
  int driveChanges = 0;
  drives.onChange = [&] { ++driveChanges; };
  EXPECT_EQ(drives.count(), 3);
  EXPECT_EQ(drives.Drive(), "/");
  drives.SetDrive("D:\\anything");
  EXPECT_EQ(drives.Drive(), "d:");
  EXPECT_EQ(drives.RootFolder(), folder);
  EXPECT_EQ(driveChanges, 1);
  for (const char* notReady : {"e:", "z:", "x"}) {
    try {
      drives.SetDrive(notReady);
      ADD_FAILURE() << notReady;
    } catch (const vor::values::RuntimeError& e) {
      EXPECT_EQ(e.number(), kDeviceUnavailable) << notReady;
    }
  }
  EXPECT_EQ(drives.Drive(), "d:");
  vor::paths::setDefaultDriveMap({});
}

// An editable pane that is no transcript pastes and takes drops as the
// toolkit does, and given nothing to paste does nothing.
TEST(TextPane, AnEditablePaneGivenNothingToPasteDoesNothing) {
  PlainTextPane pane;
  pane.show();
  const QString text = QStringLiteral("names\n");
  struct Case {
    const char* what;
    std::optional<QString> clipboard;
    std::function<void()> in;
    QString after;
  } cases[] = {
      {"paste, empty clipboard", std::nullopt, [&] { pane.paste(); }, text},
      {"Ctrl+V, empty clipboard", std::nullopt, [&] { QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier); }, text},
      {"Shift+Insert, empty clipboard", std::nullopt, [&] { QTest::keyClick(&pane, Qt::Key_Insert, Qt::ShiftModifier); }, text},
      {"paste of text", QStringLiteral("more"), [&] { pane.paste(); }, text + "more"},
      {"drop of text", std::nullopt,
       [&] {
         EXPECT_NE(vor::testsupport::dropOn(pane.viewport(), pane.cursorRect().center(), *vor::testsupport::textData("more")),
                   Qt::IgnoreAction);
       },
       text + "more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane.setPlainText(text);
    pane.moveCursor(QTextCursor::End);
    vor::testsupport::putOnClipboard(c.clipboard);
    c.in();
    EXPECT_EQ(pane.toPlainText().toStdString(), c.after.toStdString());
  }
}

// A paste is cut to the pane's bounds: each line to the room the caret's
// line leaves (what stands before the caret joins the first pasted line,
// what stands after it the last), the whole to the characters one paste
// may add, whole lines kept in order.
TEST(TextPane, APasteIsCutToThePanesBounds) {
  struct Case {
    const char* what;
    QString text;
    PasteBounds bounds;
    int before, after;
    QString kept;
    bool cut;
  } cases[] = {
      {"fits", "abc", {0, 10}, 0, 0, "abc", false},
      {"nothing", "", {5, 10}, 4, 3, "", false},
      {"line ends of every kind", "a\r\nb\rc\nd", {0, 10}, 0, 0, "a\nb\nc\nd", false},
      {"a long line", "abcdefgh", {5, 100}, 0, 0, "abcde", true},
      {"a line between text", "abcdefgh", {5, 100}, 1, 2, "ab", true},
      {"lines between text", "abcdef\r\nghijkl\r\nmnopqr", {5, 100}, 1, 2, "abcd\nghijk\nmno", true},
      {"a full line", "xy\nzw", {5, 100}, 5, 0, "\nzw", true},
      {"the characters end after a line", "abc\ndef\nghi", {0, 7}, 0, 0, "abc\ndef", true},
      {"the characters end in a second line", "abc\ndef", {0, 5}, 0, 0, "abc", true},
      {"the characters end in a later line", "abc\ndef\nghi", {0, 9}, 0, 0, "abc\ndef", true},
      {"the characters end in a first line", "abcdef\ngh", {0, 4}, 0, 0, "abcd", true},
      {"many lines", QString("ab\n").repeated(100000), {0, 8}, 0, 0, "ab\nab\nab", true},
      {"many lines of another length", QString("abcd\r\n").repeated(100000), {0, 13}, 0, 0, "abcd\nabcd", true},
      {"the lines end", "ab\ncd\nef", {0, 100, 2}, 0, 0, "ab\ncd\n", true},
      {"the lines end with the text", "ab\r\ncd\r\n", {0, 100, 2}, 0, 0, "ab\ncd\n", false},
      {"the lines end, each line bounded", "abcdef\nghijkl\nmn", {3, 100, 2}, 0, 0, "abc\nghi\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CutPaste out = cutPaste(c.text, c.bounds, c.before, c.after);
    EXPECT_EQ(out.text.toStdString(), c.kept.toStdString());
    EXPECT_EQ(out.cut, c.cut);
  }
}

// The clipboard's text is read once and only that copy goes in: data left
// holding no format once read (as the X clipboard's data is when its owner
// ends or the display goes during the read) is never handed on, and a read
// that gives no text ends the paste.
TEST(TextPane, APasteInsertsTheTextReadOnceAndNeverItsSource) {
  struct GoingData : QMimeData {
    explicit GoingData(QString t) : text(std::move(t)) {}
    QString text;
    mutable bool read = false;
    QStringList formats() const override { return read ? QStringList() : QStringList{QStringLiteral("text/plain")}; }
    QVariant retrieveData(const QString&, QMetaType) const override {
      read = true;
      return text.isNull() ? QVariant() : QVariant(text);
    }
  };
  PlainTextPane pane;
  pane.show();
  const QString text = QStringLiteral("names\n");
  struct Case {
    const char* what;
    QString clipboard;
    QString after;
  } cases[] = {
      {"the text arrives, then its owner goes", QStringLiteral("more"), text + "more"},
      {"the owner goes before its text arrives", QString(), text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane.setPlainText(text);
    pane.moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setMimeData(new GoingData(c.clipboard));
    QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pane.toPlainText().toStdString(), c.after.toStdString());
  }
  QGuiApplication::clipboard()->clear();
}

// A pane takes at most its bounds of a paste of megabytes, and says a cut
// once; a pane with no bounds of its own takes one paste's characters.
TEST(TextPane, APasteOfMegabytesAddsNoMoreThanThePaneTakes) {
  struct CountingPane : PlainTextPane {
    int cuts = 0;
    void pasteWasCut() override { ++cuts; }
  };
  const QString line = QString(4 << 20, u'x');
  const QString lines = QStringLiteral("line\n").repeated(1 << 20);
  struct Case {
    const char* what;
    PasteBounds bounds;
    QString clipboard;
    int added;
  } cases[] = {
      {"a line, bounded lines", {100, kPasteCharacters}, line, 100 - 5},
      {"a line, no line bound", {}, line, kPasteCharacters},
      {"lines, bounded lines", {100, 1000}, lines, 999},
      {"a short line", {100, 1000}, QStringLiteral("fits"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingPane pane;
    pane.show();
    pane.setPasteBounds(c.bounds);
    pane.setPlainText(QStringLiteral("first\nnames"));
    pane.moveCursor(QTextCursor::End);
    vor::testsupport::putOnClipboard(c.clipboard);
    QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pane.document()->characterCount() - 1, 11 + c.added);
    EXPECT_EQ(pane.cuts, c.added < c.clipboard.size() ? 1 : 0);
  }
}

namespace {

// Clipboard data that counts the reads of its text.
struct CountingData : QMimeData {
  explicit CountingData(QStringList offered, QString text = QStringLiteral("held"))
      : offered_(std::move(offered)), text_(std::move(text)) {}
  mutable int reads = 0;
  QStringList formats() const override { return offered_; }
  QVariant retrieveData(const QString&, QMetaType) const override {
    ++reads;
    return text_;
  }
  QStringList offered_;
  QString text_;
};

// The commands of a menu, without their keys.
QStringList commandsOf(const QMenu* menu) {
  QStringList commands;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) commands << a->text().section(QLatin1Char('\t'), 0, 0);
  return commands;
}

QAction* commandOf(const QMenu* menu, const QString& command) {
  for (QAction* a : menu->actions())
    if (a->text().section(QLatin1Char('\t'), 0, 0) == command) return a;
  return nullptr;
}

// The menu a right click at the middle of `widget` opens.
QMenu* rightClick(QWidget* widget) {
  const QPoint at = widget->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace

// A one-line box's context menu offers Paste by the clipboard's formats and
// reads its text only when Paste is chosen: megabytes on the X clipboard, or
// an owner that never answers, would hold every right click.
TEST(LineEditMenu, PasteIsOfferedByTheClipboardsFormatsAndReadOnlyWhenChosen) {
  struct Case {
    const char* what;
    QStringList formats;
    bool readOnly;
    bool pasteOffered;
  };
  for (const Case& c : {Case{"text offered", {QStringLiteral("text/plain")}, false, true},
                        Case{"no text offered", {QStringLiteral("image/png")}, false, false},
                        Case{"a read-only box", {QStringLiteral("text/plain")}, true, false}}) {
    SCOPED_TRACE(c.what);
    QLineEdit box;
    box.setText(QStringLiteral("ab"));
    box.setReadOnly(c.readOnly);
    box.show();
    auto* data = new CountingData(c.formats);
    QApplication::clipboard()->setMimeData(data);
    QMenu* menu = rightClick(&box);
    ASSERT_NE(menu, nullptr);
    QAction* paste = commandOf(menu, QStringLiteral("&Paste"));
    const QStringList commands = commandsOf(menu);
    EXPECT_EQ(data->reads, 0);
    if (c.readOnly) {
      EXPECT_EQ(commands, (QStringList{"&Copy", "Select All"}));
    } else {
      EXPECT_EQ(commands, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}));
    }
    ASSERT_EQ(paste != nullptr, !c.readOnly);
    if (paste) {
      EXPECT_EQ(paste->isEnabled(), c.pasteOffered);
      if (c.pasteOffered) {
        box.setCursorPosition(1);
        paste->trigger();
        EXPECT_EQ(box.text(), "aheldb");
        EXPECT_GT(data->reads, 0);
      }
    }
    menu->close();
    QApplication::clipboard()->clear();
  }
}

// The boxes that edit text inside another widget, an editable combo box's
// and a spin box's (a date box's too), get the same menu: a right click
// with megabytes on the clipboard reads none of them, Paste reads them once
// and the box takes what it holds; a spin box's menu also steps its value.
// A masked box's Paste types into its places, as its keys' paste does.
TEST(LineEditMenu, ComboSpinAndMaskedBoxesGetTheMenuAndReadALargeClipboardOnlyOnPaste) {
  const QStringList editCommands{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete"};
  const QStringList spinCommands = editCommands + QStringList{"&Select All", "&Step up", "Step &down"};
  const QString large = vor::testsupport::longPastedLine();
  struct Case {
    const char* what;
    std::function<QWidget*(QWidget* parent)> make;
    QString clipboard;
    QStringList commands;
    std::function<QString(QWidget*)> valueAfterPaste;
    QString expected;
    bool stepUp = false;
  };
  auto comboText = [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); };
  const Case cases[] = {
      {"an editable combo box",
       [](QWidget* parent) {
         auto* box = new QComboBox(parent);
         box->setEditable(true);
         return box;
       },
       large, editCommands + QStringList{"Select All"}, comboText, large.left(32767)},
      {"a combo box made editable without its list",
       [](QWidget* parent) {
         auto* box = new QComboBox(parent);
         makeEditable(*box);
         return box;
       },
       large, editCommands + QStringList{"Select All"}, comboText, large.left(32767)},
      {"a date box",
       [](QWidget* parent) {
         auto* box = new QDateEdit(QDate(2026, 12, 16), parent);
         box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
         box->selectAll();
         return box;
       },
       QStringLiteral("2027-01-02"), spinCommands,
       [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }, QStringLiteral("2027-01-02"),
       true},
      {"a spin box at its top",
       [](QWidget* parent) {
         auto* box = new QSpinBox(parent);
         box->setRange(0, 99);
         box->setValue(99);
         box->selectAll();
         return box;
       },
       QStringLiteral("42"), spinCommands, [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); },
       QStringLiteral("42"), false},
      {"a masked box",
       [](QWidget* parent) {
         auto* box = new MaskedEdit(parent);
         box->setMask(QStringLiteral("###.###"));
         return box;
       },
       QStringLiteral("1234567") + large, editCommands + QStringList{"Select All"},
       [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }, QStringLiteral("123.456")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    QWidget* box = c.make(&window);
    window.show();
    auto* data = new CountingData({QStringLiteral("text/plain")}, c.clipboard);
    QApplication::clipboard()->setMimeData(data);
    // The toolkit's own spin box menu runs a loop of its own: it is closed,
    // so that a case fails rather than waits.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    closer.start(0);
    // The click lands on the text box, inside the widget where there is one,
    // as the mouse's would.
    auto* edit = qobject_cast<QLineEdit*>(box);
    QMenu* menu = rightClick(edit ? edit : box->findChild<QLineEdit*>());
    EXPECT_EQ(data->reads, 0) << "the clipboard was read for the menu";
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(commandsOf(menu), c.commands);
    if (QAction* up = commandOf(menu, QStringLiteral("&Step up"))) {
      EXPECT_EQ(up->isEnabled(), c.stepUp);
      EXPECT_TRUE(commandOf(menu, QStringLiteral("Step &down"))->isEnabled());
    }
    QAction* paste = commandOf(menu, QStringLiteral("&Paste"));
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    EXPECT_EQ(data->reads, 1);
    EXPECT_EQ(c.valueAfterPaste(box).toStdString(), c.expected.toStdString());
    menu->close();
    QApplication::clipboard()->clear();
  }
}

namespace {

// A box of one kind and the keys that edit it before a paste.
struct PasteBoxKind {
  const char* what;
  std::function<QWidget*(QWidget* parent)> make;
  // Typed, then deleted with Backspace, then typed again before the paste.
  QString typed;
  QString retyped;
  QString clipboard;
  // Characters selected with Shift+Left before the paste.
  int selected = 0;
};

const std::vector<PasteBoxKind>& pasteBoxKinds() {
  static const std::vector<PasteBoxKind> kinds{
      {"a one-line box", [](QWidget* parent) { return new QLineEdit(parent); }, QStringLiteral("ab"),
       QStringLiteral("D0"), QStringLiteral("XY")},
      {"an editable combo box",
       [](QWidget* parent) {
         auto* box = new QComboBox(parent);
         box->setEditable(true);
         return box;
       },
       QStringLiteral("ab"), QStringLiteral("D0"), QStringLiteral("XY")},
      {"a spin box",
       [](QWidget* parent) {
         auto* box = new QSpinBox(parent);
         box->setRange(0, 999999);
         box->setSpecialValueText(QString());
         return box;
       },
       QStringLiteral("12"), QStringLiteral("30"), QStringLiteral("45")},
      {"a date box",
       [](QWidget* parent) {
         auto* box = new QDateEdit(QDate(2026, 12, 16), parent);
         box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
         return box;
       },
       QStringLiteral("20"), QStringLiteral("19"), QStringLiteral("21"), 2},
  };
  return kinds;
}

// Types `kind`'s keys into `box` from the end of its text: the first text,
// Backspace over it, the second, and selects what the kind selects; the
// text before the paste.
QString typeBeforePaste(QWidget* box, const PasteBoxKind& kind) {
  QLineEdit* edit = vor::testsupport::textBoxOf(box);
  edit->end(false);
  QTest::keyClicks(box, kind.typed);
  for (int i = 0; i < kind.typed.size(); ++i) QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, kind.retyped);
  for (int i = 0; i < kind.selected; ++i) QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
  return edit->text();
}

}  // namespace

// A paste by the keys or the menu is an undo step of its own, in every kind
// of box, as the toolkit's own paste is: Ctrl+Z after it gives the text from
// just before it, typed just before it, and redo gives the paste back. A
// twin box pasted by the toolkit's own paste shows the same texts.
TEST(LineEditMenu, APasteIsAnUndoStepOfItsOwnAsTheToolkitsPasteIs) {
  using vor::testsupport::BoxPaste;
  for (const PasteBoxKind& kind : pasteBoxKinds()) {
    for (BoxPaste way : {BoxPaste::CtrlV, BoxPaste::ShiftInsert, BoxPaste::MenuPaste}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + vor::testsupport::nameOf(way));
      QWidget window;
      QWidget* box = kind.make(&window);
      QWidget* twin = kind.make(&window);
      window.show();
      vor::testsupport::putOnClipboard(kind.clipboard);
      const QString before = typeBeforePaste(box, kind);
      ASSERT_EQ(typeBeforePaste(twin, kind).toStdString(), before.toStdString());
      QLineEdit* edit = vor::testsupport::textBoxOf(box);
      QLineEdit* twinEdit = vor::testsupport::textBoxOf(twin);
      vor::testsupport::pasteBy(box, way);
      twinEdit->paste();
      const QString pasted = edit->text();
      EXPECT_EQ(pasted.toStdString(), twinEdit->text().toStdString()) << "pasted as the toolkit's paste pastes";
      EXPECT_NE(pasted.toStdString(), before.toStdString()) << "the paste changed nothing";
      vor::testsupport::undoKey(box);
      vor::testsupport::undoKey(twin);
      EXPECT_EQ(edit->text().toStdString(), before.toStdString()) << "undo took back more or less than the paste";
      EXPECT_EQ(edit->text().toStdString(), twinEdit->text().toStdString());
      vor::testsupport::redoKey(box);
      vor::testsupport::redoKey(twin);
      EXPECT_EQ(edit->text().toStdString(), pasted.toStdString()) << "redo did not bring the paste back";
      EXPECT_EQ(edit->text().toStdString(), twinEdit->text().toStdString());
    }
  }
  QApplication::clipboard()->clear();
}

// A paste replaces just the selection, whichever end of it the cursor is
// at, and is undone alone; typing after it is a step of its own too. A
// masked box undoes its typing and its pastes the same way, a paste filling
// places from the caret.
TEST(LineEditMenu, APasteOverASelectionAndIntoAMaskedBoxIsUndoneAlone) {
  using vor::testsupport::BoxPaste;
  struct Case {
    const char* what;
    bool masked;
    std::function<void(QWidget*)> edit;  // the keys before the paste
    QString clipboard;
    QString afterPaste;
    QString afterTyping;  // "9" typed after the paste
    QString afterFirstUndo;
    QString afterSecondUndo;
  };
  // Typed, keys pressed, then typed again.
  auto keys = [](const QString& typed, std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses,
                 const QString& then = {}) {
    return [typed, presses, then](QWidget* box) {
      QTest::keyClicks(box, typed);
      for (const auto& [key, modifiers] : presses) QTest::keyClick(box, key, modifiers);
      QTest::keyClicks(box, then);
    };
  };
  const Case cases[] = {
      {"a selection made to the left", false,
       keys(QStringLiteral("abcd"), {{Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}}),
       QStringLiteral("XY"), QStringLiteral("aXYd"), QStringLiteral("aXY9d"), QStringLiteral("aXYd"),
       QStringLiteral("abcd")},
      {"a selection made to the right", false,
       keys(QStringLiteral("abcd"), {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier},
                                     {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}),
       QStringLiteral("XY"), QStringLiteral("aXYd"), QStringLiteral("aXY9d"), QStringLiteral("aXYd"),
       QStringLiteral("abcd")},
      {"a masked box", true,
       keys(QStringLiteral("12"), {{Qt::Key_Backspace, Qt::NoModifier}}, QStringLiteral("3")),
       QStringLiteral("45"), QStringLiteral("134.5__"), QStringLiteral("134.59_"), QStringLiteral("134.5__"),
       QStringLiteral("13_.___")},
  };
  for (const Case& c : cases) {
    for (BoxPaste way : {BoxPaste::CtrlV, BoxPaste::MenuPaste}) {
      SCOPED_TRACE(std::string(c.what) + ", " + vor::testsupport::nameOf(way));
      QWidget window;
      QLineEdit* box = nullptr;
      MaskedEdit* masked = nullptr;
      if (c.masked) {
        masked = new MaskedEdit(&window);
        masked->setMask(QStringLiteral("###.###"));
        box = masked;
      } else {
        box = new QLineEdit(&window);
      }
      // A masked box's text shows its prompts.
      auto shown = [&] { return (masked ? masked->text() : box->text()).toStdString(); };
      window.show();
      vor::testsupport::putOnClipboard(c.clipboard);
      c.edit(box);
      vor::testsupport::pasteBy(box, way);
      EXPECT_EQ(shown(), c.afterPaste.toStdString());
      QTest::keyClicks(box, QStringLiteral("9"));
      EXPECT_EQ(shown(), c.afterTyping.toStdString());
      vor::testsupport::undoKey(box);
      EXPECT_EQ(shown(), c.afterFirstUndo.toStdString()) << "undo of the typing after the paste";
      vor::testsupport::undoKey(box);
      EXPECT_EQ(shown(), c.afterSecondUndo.toStdString()) << "undo of the paste";
      vor::testsupport::redoKey(box);
      EXPECT_EQ(shown(), c.afterPaste.toStdString()) << "redo of the paste";
    }
  }
  QApplication::clipboard()->clear();
}

// A paste's text is read with one request and cut to what the paste can
// use, a surrogate pair never split; data without text gives none.
TEST(ClipboardOffer, TheTextIsReadOnceAndCutToItsBoundWithoutSplittingAPair) {
  const QString text = QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("cd");
  struct Case {
    const char* what;
    QStringList formats;
    bool asBytes;
    qsizetype bound;
    bool hasText;
    QString expected;
  };
  const QStringList plain{QStringLiteral("text/plain")};
  const Case cases[] = {
      {"all of it", plain, false, -1, true, text},
      {"a bound inside a pair", plain, false, 3, true, text.left(2)},
      {"a bound after a pair", plain, false, 4, true, text.left(4)},
      {"UTF-8 bytes, a bound inside a pair", plain, true, 3, true, text.left(2)},
      {"UTF-8 bytes, all of them", plain, true, -1, true, text},
      {"addresses only", {QStringLiteral("text/uri-list")}, false, -1, true, QString()},
      {"no text", {QStringLiteral("image/png")}, false, -1, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Data : CountingData {
      using CountingData::CountingData;
      bool asBytes = false;
      QVariant retrieveData(const QString& format, QMetaType type) const override {
        const QVariant value = CountingData::retrieveData(format, type);
        return asBytes ? QVariant(value.toString().toUtf8()) : value;
      }
    } data(c.formats, text);
    data.asBytes = c.asBytes;
    const ClipboardOffer offer(&data);
    EXPECT_EQ(offer.hasText(), c.hasText);
    EXPECT_EQ(offer.text(c.bound).toStdString(), c.expected.toStdString());
    EXPECT_LE(data.reads, 1);
  }
}

namespace {

// A box of the focus tests and what its watch has counted.
struct FocusedBox {
  const char* what;
  QWidget* box;
  QWidget* named = nullptr;  // what the watch is given; the box when none
  bool byWatch = true;       // false: the test watches it another way
  QPushButton* next = nullptr;
  int entered = 0, left = 0;
};

// Lays the boxes out in rows of `window`, each with a Next button after it,
// and counts the entering and leaving watchBoxFocus runs on those it watches.
void layOutFocusedBoxes(QWidget& window, std::span<FocusedBox> boxes) {
  auto* layout = new QGridLayout(&window);
  int row = 0;
  for (FocusedBox& b : boxes) {
    if (!b.named) b.named = b.box;
    b.next = new QPushButton(QStringLiteral("Next"));
    layout->addWidget(b.box, row, 0);
    layout->addWidget(b.next, row++, 1);
    if (b.byWatch) watchBoxFocus(b.named, [&b] { ++b.entered; }, [&b] { ++b.left; });
  }
}

QWidget* maskedBox() {
  auto* masked = new MaskedEdit;
  masked->setMask(QStringLiteral("###.###"));
  return masked;
}

QSpinBox* spinBox() {
  auto* spin = new QSpinBox;
  spin->setRange(0, 999);
  return spin;
}

}  // namespace

// Entering and leaving a box as the operator does, whatever the kind of box
// and whether the box or its line edit is named: Tab out runs the leaving
// action once; the box's right-click menu opening and closing runs neither;
// Shift+Tab back in and a click into the box run the entering action once
// each, a click on another control the leaving one. An editable combo or a
// spin box takes the focus for its line edit and hands it the focus events
// directly, so a watch on the line edit itself would see none of them.
TEST(BoxFocus, TabClickAndTheMenuEnterAndLeaveEveryKindOfBoxOnce) {
  QWidget window;
  auto* combo = new QComboBox;
  combo->setEditable(true);
  auto* comboByLine = new QComboBox;
  comboByLine->setEditable(true);
  auto* made = new QComboBox;
  makeEditable(*made);
  QSpinBox* spin = spinBox();
  FocusedBox cases[] = {
      {"line edit", new QLineEdit},
      {"masked edit", maskedBox()},
      {"editable combo", combo},
      {"editable combo named by its line edit", comboByLine, comboByLine->lineEdit()},
      {"combo made editable", made},
      {"spin box named by its line edit", spin, spin->findChild<QLineEdit*>()},
  };
  layOutFocusedBoxes(window, cases);
  window.show();
  window.activateWindow();
  ASSERT_EQ(vor::testsupport::pumpUntilActive(window), "");

  for (FocusedBox& c : cases) {
    SCOPED_TRACE(c.what);
    c.box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(c.box->hasFocus());
    EXPECT_EQ(c.entered, 1) << "entering the box by the focus given to it";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));

    EXPECT_EQ(vor::testsupport::openAndCloseMenu(c.box), "");
    EXPECT_TRUE(c.box->hasFocus());
    EXPECT_EQ(c.entered, 1) << "the menu's closing was taken for entering the box";
    EXPECT_EQ(c.left, 0) << "the menu's opening was taken for leaving the box";

    vor::testsupport::pressWhereFocused(Qt::Key_Tab);
    ASSERT_TRUE(c.next->hasFocus()) << "Tab did not move on to the next control";
    EXPECT_EQ(c.left, 1) << "leaving the box by Tab";

    vor::testsupport::pressWhereFocused(Qt::Key_Backtab);
    ASSERT_TRUE(c.box->hasFocus()) << "Shift+Tab did not come back to the box";
    EXPECT_EQ(c.entered, 2) << "entering the box by Shift+Tab";

    vor::testsupport::clickThroughWindow(c.next);
    ASSERT_TRUE(c.next->hasFocus()) << "the click did not move the focus on";
    EXPECT_EQ(c.left, 2) << "leaving the box by a click on another control";

    vor::testsupport::clickThroughWindow(c.box);
    ASSERT_TRUE(c.box->hasFocus()) << "the click did not bring the focus into the box";
    EXPECT_EQ(c.entered, 3) << "entering the box by a click";
    EXPECT_EQ(c.left, 2);
  }
}

// A window destroyed with the focus in a box takes the focus from the box
// as it goes, without the operator leaving it: the leaving action, which
// may work on the window's other controls, does not run. The box's own
// class (a masked box) and a box watched from its own constructor alike.
TEST(BoxFocus, AWindowDestroyedWithTheFocusInABoxRunsNoLeaving) {
  struct SelfWatched : QLineEdit {
    explicit SelfWatched(int& left) { watchBoxFocus(this, {}, [&left] { ++left; }); }
  };
  for (const char* kind : {"editable combo", "masked edit", "a box watched from its constructor"}) {
    SCOPED_TRACE(kind);
    int left = 0;
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    QWidget* box = nullptr;
    if (std::string_view(kind) == "editable combo") {
      auto* combo = new QComboBox;
      makeEditable(*combo);
      box = combo;
    } else if (std::string_view(kind) == "masked edit") {
      box = new MaskedEdit;
    } else {
      box = new SelfWatched(left);
    }
    layout->addWidget(box);
    auto* next = new QPushButton(QStringLiteral("Next"));
    layout->addWidget(next);
    if (!dynamic_cast<SelfWatched*>(box)) watchBoxFocus(box, {}, [&left] { ++left; });
    window->show();
    window->activateWindow();
    ASSERT_EQ(vor::testsupport::pumpUntilActive(*window), "");
    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(box->hasFocus());
    next->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(left, 1) << "leaving the box for the next control";
    box->setFocus(Qt::OtherFocusReason);
    window.reset();
    EXPECT_EQ(left, 1) << "the box's destruction was taken for leaving it";
  }
}

// Another application taking the activation is neither leaving nor entering
// a box, whatever the kind of box: the box loses the focus with the
// activation's reason and gets it back when the program is activated
// again, and no action runs either time. Activating another window of the
// program while it is active is leaving, and coming back entering, as
// before. The program activated again with another of its windows leaves
// the box then (watchBoxFocus; a filter of its own that asks entersBox and
// leavesBox sees no leaving then, and no entering when the box gets the
// focus back later). Tab still leaves.
TEST(BoxFocus, AnotherApplicationsActivationNeitherLeavesNorEntersABox) {
  QWidget window;
  auto* combo = new QComboBox;
  makeEditable(*combo);
  FocusedBox cases[] = {
      {"line edit", new QLineEdit},
      {"masked edit", maskedBox()},
      {"editable combo named by its line edit", combo, combo->lineEdit()},
      {"spin box", spinBox()},
      {"a filter of its own on a line edit", new QLineEdit, nullptr, false},
  };
  layOutFocusedBoxes(window, cases);
  // A filter that asks entersBox and leavesBox of each focus event.
  struct Counting : QObject {
    FocusedBox* c = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      if (entersBox(event)) ++c->entered;
      if (leavesBox(event)) ++c->left;
      return false;
    }
  } counting;
  for (FocusedBox& c : cases) {
    if (c.byWatch) continue;
    counting.c = &c;
    c.box->installEventFilter(&counting);
  }
  QWidget other;
  other.setWindowTitle(QStringLiteral("another window of the program"));
  auto* otherBox = new QLineEdit(&other);
  // Makes `w` the active window and waits until it is.
  const auto activate = [](QWidget& w) {
    w.activateWindow();
    ASSERT_EQ(vor::testsupport::pumpUntilActive(w), "");
  };
  window.show();
  other.show();
  activate(window);

  for (FocusedBox& c : cases) {
    SCOPED_TRACE(c.what);
    activate(window);
    c.next->setFocus(Qt::OtherFocusReason);
    c.entered = c.left = 0;  // the window's activation may have given the box the focus
    c.box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(c.box->hasFocus());
    ASSERT_EQ(c.entered, 1) << "entering the box by the focus given to it";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));

    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(c.box->hasFocus()) << "the program's losing the activation left the box the focus";
    EXPECT_EQ(c.left, 0) << "another application's activation was taken for leaving the box";
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(c.box->hasFocus()) << "the focus did not come back to the box";
    EXPECT_EQ(c.entered, 1) << "the program's activation again was taken for entering the box";
    EXPECT_EQ(c.left, 0);

    activate(other);
    ASSERT_TRUE(otherBox->hasFocus());
    EXPECT_EQ(c.left, 1) << "activating another window of the program is leaving the box";
    activate(window);
    ASSERT_TRUE(c.box->hasFocus());
    EXPECT_EQ(c.entered, 2) << "coming back from another window of the program is entering the box";

    QApplication::setActiveWindow(nullptr);
    activate(other);
    ASSERT_TRUE(otherBox->hasFocus());
    EXPECT_EQ(c.left, c.byWatch ? 2 : 1)
        << "the program activated again with another of its windows leaves the box then";
    activate(window);
    ASSERT_TRUE(c.box->hasFocus());
    EXPECT_EQ(c.entered, c.byWatch ? 3 : 2);

    vor::testsupport::pressWhereFocused(Qt::Key_Tab);
    ASSERT_TRUE(c.next->hasFocus()) << "Tab did not move on to the next control";
    EXPECT_EQ(c.left, c.byWatch ? 3 : 2) << "leaving the box by Tab";
  }
}

#include "typer/common/typer_builds.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "outside/print_server/print_server.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"
#include "serial_driver/pinwick/registration.h"

namespace vor::typer {
namespace {

// The exit status of a typer whose start-up failed.
constexpr int kStartFailedStatus = 1;

}  // namespace

TyperBuild inputOutputBuild() { return {}; }

TyperBuild readOnlyBuild() {
  TyperBuild b;
  b.program = "Tolvane";
  b.releaseKey = "SOFTWARE\\Brakmoor\\Kestra\\Release Numbers\\Tolvane";
  b.releaseValue = "TOLVANE";
  b.headerTitle = "Kestra R/O Typer Emulation Window";
  // Device 6 is the serial typer's number; this build never serves it, and
  // its device switch names it "SYSTEM EMULATOR".
  b.devices = {{0, "Brimso", "User_CH07_Brimso.pdf", kIconConfigured},
               {1, "", "", 0},
               {2, "", "", 0},
               {3, "", "", 0},
               {4, "Tolvane", "User_CH08_Tolvane.pdf", kIconConnected},
               {5, "FILE TRANSFER", "", 0},
               {6, "SYSTEM EMULATOR", "", 0}};
  b.textLimit = 1000000;
  b.usingItem = "&Using R/O Typer";
  b.aboutItem = "&About R/O Typer...";
  b.aboutTitle = "Kestra R/O Typer Emulation";
  b.panels = {"Status", "", "Echo File ", "Echo Printer ", "Portrait", "UnLocked"};
  b.ratePanel = 2;
  b.echoFilePanel = 3;
  b.echoPrinterPanel = 4;
  b.orientationPanel = 5;
  b.holdPanel = 6;
  b.keyPanels = false;
  b.pasteItem = false;
  b.logAllId = ID_LOG_ALL_RO;
  b.logThisId = ID_LOG_THIS_RO;
  b.clearBufferItem = "Clear Buffer";
  b.menuHelp = true;
  b.readOnly = true;
  b.reportEveryLinkError = true;
  b.reconnectTicks = 500;
  b.trimTicks = 10000;
  b.promptRule = false;
  b.cutOnlyLonger = true;
  b.indicatorOnData = false;
  b.iconWhileConnecting = false;
  b.holdOnCopy = false;
  b.fontStep = 10;
  b.headerLead = " \r\n\r\n";
  b.emptyEchoPathAllowed = true;
  b.invalidEchoIndent = "";
  b.setupErrorNamesPrinter = false;
  b.compactPrinterNotice = true;
  b.failureBoxes = true;
  b.quietWindowProc = true;
  b.drainOnMessage = false;
  b.pasteReadyText = "Vor print server ready! ";
  b.pasteFinishedText = "Vor print server terminating";
  return b;
}

TyperBuild serialBuild() {
  TyperBuild b;
  b.program = "Pelkin";
  // Every device number is served as the serial typer.
  b.devices = {};
  b.otherDevice = {-1, "SIO TYPER", "User_CH07_Brimso.pdf", kIconConfigured};
  b.textLimit = 6000000;
  b.usingItem = "Using Serial IO Typer \tF1";
  b.aboutItem = "About Serial IO Typer...";
  b.aboutTitle = "Kestra SIO Typer Emulation";
  b.panels = {"", "CAPS", "NUM", "INS", "Echo File", "Echo Printer", "Locked"};
  b.pasteItem = false;
  b.clearBufferItem = "Clear Bufer";
  b.menuHelp = true;
  b.serial = true;
  b.printerFlushTicks = 500;
  b.clampScreenBuffer = true;
  b.indicatorOnData = false;
  b.iconWhileConnecting = false;
  b.emptyEchoPathAllowed = true;
  b.setupErrorNamesPrinter = false;
  return b;
}

int runTyper(int argc, char** argv, TyperBuild build) {
  // The command line text, read as the toolkit reads its options: before
  // its application object takes them out of argv.
  const std::string commandLine = launch::commandLineText(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(build.program));
  printserver::linkPrintServer();
  pinwick::linkVekComm();

  const bool boxes = build.failureBoxes;
  auto* dialog = new CTolvaneDlg(std::move(build));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // TERM, INT and HUP end the typer as its session's end does.
  ui::onSessionEnd(dialog, [dialog] { dialog->endSession(); });
  // A start-up that fails is said in one line and ends the program: an
  // empty window with no title, configuration or link would say nothing.
  // Nothing is shown yet, and the threads that started still run, so the
  // end runs no destructors.
  try {
    dialog->initDialog(commandLine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot start: %s\n", program_invocation_short_name, e.what());
    std::fflush(nullptr);
    std::_Exit(kStartFailedStatus);
  }
  // The message loop goes on past whatever a step throws: the window is the
  // program.
  dialog->show();
  int result = 0;
  try {
    result = QApplication::exec();
  } catch (const std::exception&) {
    if (boxes) ui::showMessageBox("Run Failed", ui::kOkOnly);
  }
  return result;
}

}  // namespace vor::typer

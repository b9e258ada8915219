// Welkam, the uninstaller of the companion disk server: removes the disk
// server and the copies of the suite's components in its program folder,
// across a restart of the machine where its service holds its programs.
//
//   Welkam              the window
//   Welkam RemoveVor    the window, keeping its start-up layout
//   Welkam CANCELALL    ends at once
#include <QApplication>

#include "platform/launch/toolkit_arguments.h"
#include "platform/ui/message_box.h"
#include "platform/ui/session_end.h"
#include "tools/welkam/frm_main_uninstall.h"

using namespace vor;

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  // The command line as one text, the toolkit's options ("-style Fusion")
  // left out as its application object takes them.
  const std::string commandLine = launch::commandLineText(argc, argv);
  const auto action = welkam::startAction(commandLine);
  if (action == welkam::StartAction::Cancel) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Welkam"));
  ui::setAppTitle("Welkam");
  if (action == welkam::StartAction::Unknown) {
    ui::showMessageBox("Welkam does not know the argument \"" + commandLine +
                   "\".\r\nStart it without an argument, or with RemoveVor or CANCELALL.",
               ui::kIconExclamation | ui::kSetForeground, "Welkam");
    return 2;
  }

  welkam::WindowSetup setup;
  setup.commandLine = commandLine;
  setup.removal.programPath = QCoreApplication::applicationFilePath().toStdString();
  setup.removal.registrationTool = (QCoreApplication::applicationDirPath() + QStringLiteral("/vorregsvr")).toStdString();
  welkam::frmMainUnInstall window(std::move(setup));
  // TERM, INT and HUP close the window by its ordinary close.
  ui::closeOnSessionEnd(&window);
  window.show();
  return app.exec();
}

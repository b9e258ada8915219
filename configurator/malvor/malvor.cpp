/*
 * Holds the run-wide state's behaviour: windows made on first use, the ways the program ends at
 * once, and helpers its dialogs share. The device editor comes from a factory set from outside,
 * while the schedule editor and the calendar are created here and dropped by their Unload methods.
 * A refusal, whether from the configuration connection or from the node database check, goes
 * through end(), which exits the process unless endProgram has been set. Callers must therefore
 * return right after end().
 */
#include "configurator/malvor/malvor.h"

#include <QHBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "configurator/common/install_settings.h"
#include "configurator/malvor/device_editor.h"
#include "configurator/malvor/frm_calendar.h"
#include "configurator/malvor/frm_ft_scheduler.h"
#include "configurator/malvor/frm_malvordata.h"
#include "platform/bus/in_process.h"
#include "platform/launch/launch.h"
#include "viewer/nisselkit/nissel.h"
#include "platform/ui/message_box.h"

namespace vor::malvor {

// Both hooks capture this, so the object must stay where it was built; the header deletes copying.
// appendMessageLine is tested at each call because the main window sets it later, and lines that
// come before then are dropped.
Malvor::Malvor()
    : connection(configdb::ConnectionHooks{
          [this](const std::string& text) {
            if (appendMessageLine) appendMessageLine(text);
          },
          [this] { end(kExitRefused); }}) {}

// Defined here because the header only declares DeviceEditor, and destroying the unique_ptr needs
// the whole type.
Malvor::~Malvor() = default;

namespace {

// The static inside the function is built on the first call, so the factory can be set at any
// point of the start-up.
DeviceEditorFactory& deviceEditorFactory() {
  static DeviceEditorFactory factory;
  return factory;
}

}  // namespace

void SetDeviceEditorFactory(DeviceEditorFactory factory) { deviceEditorFactory() = std::move(factory); }
const DeviceEditorFactory& DeviceEditorFactoryInUse() { return deviceEditorFactory(); }

DeviceEditor* Malvor::AddEdit() {
  // The flag is set before the factory runs, so a factory that returns nothing is not asked again.
  // While no factory is set the flag stays false, and one set later is still used.
  if (!addEditMade_ && deviceEditorFactory()) {
    addEditMade_ = true;
    addEdit_ = deviceEditorFactory()(*this);
  }
  return addEdit_.get();
}

// The QPointer turns null when Qt destroys the window, for instance along with its parent, and the
// next call then makes a new one.
frmFTScheduler& Malvor::Scheduler() {
  // Referring to the window loads it, so a caller never meets it unloaded.
  if (!scheduler_) scheduler_ = new frmFTScheduler(*this, main);
  return *scheduler_;
}

void Malvor::UnloadScheduler() {
  // A failing close is dropped so that the unload goes on. The recordset is released even when no
  // schedule window is loaded.
  try {
    ScheduleRecordset.Close();
  } catch (const std::exception&) {
  }
  ScheduleRecordset = db::Recordset();
  if (!scheduler_) return;
  frmFTScheduler* s = scheduler_;
  // Cleared before done(), whose handlers may ask SchedulerLoaded() or unload again: they find no
  // window and return at once.
  scheduler_ = nullptr;
  // Ends a modal wait on it; the object goes once its handlers have returned.
  s->QDialog::done(QDialog::Rejected);
  s->deleteLater();
}

frmCalendar& Malvor::Calendar() {
  if (!calendar_) calendar_ = new frmCalendar(main);
  return *calendar_;
}

void Malvor::UnloadCalendar() {
  if (!calendar_) return;
  frmCalendar* c = calendar_;
  // Cleared first for the same reason as in UnloadScheduler.
  calendar_ = nullptr;
  c->done(QDialog::Rejected);
  c->deleteLater();
}

void Malvor::end(int code) {
  ended = true;
  if (endProgram) {
    endProgram(code);
    return;
  }
  // _exit runs no destructors or exit handlers and flushes no streams, so buffered output is
  // written out here.
  std::fflush(nullptr);
  ::_exit(code);
}

std::string Malvor::binFolder() const { return InstallPath + std::string(install::kBinFolder); }

void OfferFileParsingControl() { bus::addInProcessClass<nisselkit::Nissel>(std::string(kFileParsingControlClassId)); }

bool CheckNodeDatabase(Malvor& m) {
  constexpr int kExclamation = ui::kIconExclamation | ui::kSetForeground;
  const std::string nodes = m.binFolder() + "VorNemidAddrs.mdb";
  std::error_code ec;
  // With an error code given, exists() does not throw; a path that cannot be examined counts as
  // missing. This test comes first so that an absent file gets its own message.
  if (!std::filesystem::exists(nodes, ec)) {
    ui::showMessageBox("The VorNemidAddrs database(VorNemidAddrs.mdb)is missing.\r\nInstallationPath=" + m.InstallPath + "\r\n",
               kExclamation, "Message From Executive");
    m.end(kExitRefused);
    return false;
  }
  if (configdb::IsReadOnlyDatabaseFile(nodes)) {
    ui::showMessageBox("The Runtime database(VorNemidAddrs.mdb) has a problem\r\n"
               "Check for the following Database Issues:\r\n"
               "1.  File security or permissions for this database.\r\n"
               "2.  Runtime database on local drive.\r\n"
               "3.  Runtime database configured correctly.\r\n"
               "4.  VorNemidAddrs database is set to read only.\r\n",
               kExclamation, "Message From Executive");
    m.end(kExitRefused);
    return false;
  }
  return true;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  // The stretch before the buttons takes up the spare width and pushes them to the right.
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

void ShowHelpDocument(const Malvor& m) {
  const std::string path = m.binFolder() + std::string(kHelpDocument);
  const int result = launch::openDocument(path);
  if (!launch::shellOpenFailed(result)) return;
  const std::string text = fmt::format(
      "On-line help is not available.\n"
      "A PDF viewer may not be installed OR\n"
      "the Vor file: {} is missing\n"
      "Please refer to printed user guide.\n"
      "\n"
      "A free PDF viewer can be installed from the system's packages.\n"
      "Install a PDF viewer to access on-line help files.",
      path);
  // A result of 0 or more gets a blank where a minus would stand: 2 ends the title in ": 2", -1 in
  // ":-1".
  const std::string title = fmt::format("Help system return status:{}{}", result >= 0 ? " " : "", result);
  ui::showMessageBox(text, ui::kIconInformation | ui::kSetForeground, title);
}

}  // namespace vor::malvor

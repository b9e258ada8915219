// The file transfer client's test bench: an install made by the setup script
// with the demo configuration on the test's own loopback address, recording
// stand-ins of the automation objects and of the explorer window, and the
// client with its real classic window, driven through its named controls.
#pragma once

#include <QAction>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/ui/hook.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/install_support.h"
#include "testing/support/running_clock.h"

namespace vor::pemblow::test {

// The install folder of this test (ending in "/"), made on first use by
// `./vor setup` and `vordb demo` for the node at NodeAddress(); VOR_REGISTRY
// then names its machine hive.
const std::string& Install();
const std::string& NodeAddress();
// The shared configuration database of the install.
std::string ConfigDatabase();
// The demo's "File Transfer 1" row.
std::int32_t FileTransferEmulator();
std::string ConfiguredTitle(std::int32_t emulatorId);
// A path in the running case's own scratch folder (outside a case: in the
// run's scratch folder).
std::string Scratch(const std::string& name);
// A file the stand-in programs (fake_hoxley, fake_nissel) read or write: in
// the run's scratch folder, where they look.
std::string StandInFile(const std::string& name);
// A text file of the simulated node (type 130), one record a line.
nemsim::ZepFile TextZepFile(std::string name, std::vector<std::string> lines, std::string password = "PW");
// `node` answering the file transfer port at NodeAddress() until the ports
// stop; null with `error` said when they cannot start.
std::unique_ptr<nemsim::DevicePorts> ServeNode(nemsim::FileTransferNode& node, std::string& error);
// The words of a memory image file after its 48-byte header, as `xxd -p`
// prints them on one line.
std::string MemoryImageWords(const std::string& image);
// The same for words `from` to `to` (exclusive) of a simulated device.
std::string DeviceWords(const nemsim::MemoryDevice& device, std::uint32_t from, std::uint32_t to);
// The files of one of the node's volumes as NAME.PASSWORD, in their order.
std::vector<std::string> FileNamesOn(const nemsim::FileTransferNode& node, const std::string& volume);

using testsupport::Named;
// Element `index` of a control array.
template <class T>
T* Indexed(QObject* parent, const char* name, int index) {
  for (T* found : parent->findChildren<T*>(QLatin1String(name)))
    if (found->property("Index").toInt() == index) return found;
  ADD_FAILURE() << "no control " << name << "(" << index << ")";
  return nullptr;
}

// An automation object that writes down every call as
// "Member(arg,arg,...)" (each argument as toText gives it) and answers from
// queued results (Empty when none is queued); a member listed in `failures`
// fails with that error number.
class RecordingObject : public AutomationObject {
 public:
  RecordingObject(std::string progId, pid_t process) : progId(std::move(progId)), process(process) {}
  values::Variant Call(std::string_view member, std::vector<values::Variant> args) override;
  pid_t Process() const override { return process; }

  std::string progId;
  pid_t process;
  std::vector<std::string> calls;
  std::map<std::string, std::deque<values::Variant>> results;
  std::map<std::string, int> failures;
  // Every member fails with this number when set (a server that has gone).
  int failEverything = 0;

  bool called(const std::string& member) const;
};

// Makes RecordingObjects; `prepare` sees each before it is handed out, a
// ProgID in `refused` fails creation with that number.
class RecordingObjects {
 public:
  ObjectFactory factory();
  std::vector<std::shared_ptr<RecordingObject>> created;
  std::function<void(RecordingObject&)> prepare;
  std::map<std::string, int> refused;
  std::shared_ptr<RecordingObject> last() const { return created.empty() ? nullptr : created.back(); }
};

// The explorer window as a list of the calls it got.
class RecordingExplorer : public ExplorerView {
 public:
  void SetCaption(const std::string& caption) override { note("Caption=" + caption); }
  void SetIconImage(int image) override { note("Icon=" + std::to_string(image)); }
  void Show() override { note("Show"); }
  void SetFocus() override { note("SetFocus"); }
  void Unload() override { note("Unload"); }
  Geometry GetGeometry() const override { return geometry; }
  void Move(const Geometry& g) override {
    geometry = g;
    note("Move");
  }
  void AppendFTmsgBox(const std::string& text) override { note("FTmsgBox+=" + text); }
  void SetPanelText(int panel, const std::string& text) override {
    note("Panel" + std::to_string(panel) + "=" + text);
  }
  void SetEnabled(std::string_view control, bool enabled) override {
    note(std::string(control) + (enabled ? ".Enabled" : ".Disabled"));
  }
  void SetAbortPicture(int image) override { note("AbortPicture=" + std::to_string(image)); }
  void RefreshFileList() override { note("File1.Refresh"); }
  void AddRecentEntry(std::string_view combo, const std::string& text) override {
    note(std::string(combo) + "+=" + text);
  }
  // The catalog view as rows of seven cells, and the volume box.
  bool ZepViewHasColumns() const override { return hasColumns; }
  void SetupZepView() override {
    hasColumns = true;
    rows.clear();
    note("SetupZepView");
  }
  void ClearZepView() override { rows.clear(); }
  void AddZepViewRow(const std::array<std::string, 7>& cells) override { rows.push_back(cells); }
  void SetZepViewManualDrop() override { note("ZepView.OLEDropMode=1"); }
  std::string VolumeText() const override { return volume; }
  void SetVolumeText(const std::string& text) override {
    volume = text;
    note("cmbVolume=" + text);
  }
  std::string FolderPath() const override { return folder; }
  std::vector<std::string> FileListNames() const override { return files; }

  void note(std::string call) { calls.push_back(std::move(call)); }
  bool saw(const std::string& call) const;
  std::vector<std::string> calls;
  Geometry geometry{10, 10, 5000, 10000};
  bool hasColumns = false;
  std::vector<std::array<std::string, 7>> rows;
  std::string volume;
  std::string folder;
  std::vector<std::string> files;
};

// Makes `control` of the shown classic window the one the operator is in,
// as a click on its tab and on it does: the page of the window's tabs that
// holds it shown, the window active, `control` focused. "" when it is, else
// what did not happen.
std::string GoInto(QWidget& window, QWidget* control);

// The client over the test install with its real classic window (and with
// `withExplorer` its real explorer); ticks of the pump by hand unless
// `runTimer`, short waits on a running clock.
class Client {
 public:
  explicit Client(ObjectFactory objects, bool runTimer = false, bool withExplorer = false);
  ~Client();
  frmFileTransfer& window();
  // The window's text control or combo box text.
  std::string text(const char* control);
  // What the message pane shows.
  std::string messages();

  testsupport::RunningClock clock{std::chrono::milliseconds(100), false};
  ClientState state;
};

// Common set-up: the application, the install as the setup script left it, a
// user hive of the case's own, boxes answered by a script.
class PemblowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  ui::ScriptedUi ui;
  std::vector<std::string> boxTitles() const;

 private:
  // Gives the run's user hive back when the case's fixture goes, after the
  // windows of the case have saved their settings into the case's own.
  struct UserHive {
    ~UserHive();
    std::optional<std::string> runsConfigHome;
    bool changed = false;
  } hive_;
};

// The client over the test install with its real explorer as the first
// view; `start` makes it and waits until the explorer is shown.
class ExplorerTest : public PemblowTest {
 public:
  // An empty scratch folder of that name, by its canonical path.
  static std::string folderOf(const std::string& name);

 protected:
  void SetUp() override;
  void TearDown() override { client.reset(); }
  frmAdvanced& start(ObjectFactory factory, bool runTimer = false);
  frmAdvanced* explorer() const;
  frmAdvanced& e() { return *explorer(); }
  // A menu item of the explorer.
  QAction* item(const char* name);
  // The view tab `number` (1 to 6), and a folder for Dir1.
  void tab(int number);
  void go(const std::string& folder);

  RecordingObjects objects;
  std::unique_ptr<Client> client;
};

}  // namespace vor::pemblow::test

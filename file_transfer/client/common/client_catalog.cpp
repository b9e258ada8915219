// The catalog and media databases of the client: the copies of the catalog
// template the server fills, opening and closing them, and the explorer's
// catalog view filled from a catalog copy.
#include <string>

#include "file_transfer/client/common/client_state.h"
#include "platform/db/errors.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

// The fault number that BuildCatalogItemList takes as an empty catalog instead of a failure.
constexpr int kNoCurrentRecord = 3021;
constexpr const char* kCatalogTemplate = "ZepCatalogs/KestraCatalog.mdb";

// Where an error came from, as the boxes name it.
std::string faultSource(const std::exception& e) {
  // Only a database error carries a source of its own; any other exception is put down to the
  // program itself.
  if (const auto* dbError = dynamic_cast<const db::DbError*>(&e)) return dbError->source();
  return std::string(kProgramName);
}

void mediaBox(const std::exception& e, const char* title) {
  ui::showMessageBox(FaultDescription(e) + "-" + std::to_string(FaultNumber(e)) + "\r\nSource=" + faultSource(e),
             ui::kIconExclamation | ui::kSetForeground, title);
}

// A catalog field as the view shows it: one that holds no value is empty.
std::string catalogFieldText(const db::Recordset& rows, const char* field) {
  const values::Variant& v = rows.Fields(field).Value();
  if (v.isNull() || v.isEmpty()) return {};
  return values::toText(v);
}

// An object that is open: set and not closed.
template <class Object>
bool held(const Object& object) {
  // Reading the name is the probe: whatever it throws counts as not open, so callers need no
  // handling of their own.
  try {
    (void)object.Name();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Used where a failed close must not stop the closes after it. The object is replaced by a default
// one even when Close throws, so no stale handle stays behind.
template <class Object>
void closeQuietly(Object& object) {
  try {
    object.Close();
  } catch (const std::exception&) {
  }
  object = Object();
}

}  // namespace

// Makes the target name from the node id and the volume, copies the template there and records the
// path. A failure at any step ends in the box and false.
bool ClientState::CopyNewCatalogDatabase() {
  try {
    auto& main = frmFileTransfer();
    // The node id and the volume become a file name: only a name that
    // stays inside the catalog folder is made.
    const auto name = CatalogCopyName(main.Text("txtNemID"), values::trimBlanks(main.Text("cbVolume")));
    // A refused name is thrown so that it ends in the same box and the same false as a copy that
    // failed.
    if (!name) throw values::RuntimeError(values::err::PathFileAccess);
    const std::string target = InstallPath + "ZepCatalogs/" + *name;
    db::CopyDatabase(InstallPath + kCatalogTemplate, target);
    AppendTransferMessage("Copied a New KestraCatalog DataBase. Path=" + target);
    // Set only once the copy exists, so a failed copy leaves the path recorded before it.
    CatalogDBCopyPath = target;
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox("Error Processing KestraCatalog.mdb-" + std::to_string(FaultNumber(e)),
               ui::kIconInformation | ui::kSetForeground, "Error Processing data base copy");
    return false;
  }
}

// Opens workspace, database and recordset, each from the one before. Since a failed step does not
// stop the next, one bad path can show more than one box; the result is false if at least one step
// failed.
bool ClientState::OpenCatalogDatabase(const std::string& path, bool readOnly) {
  bool opened = true;
  // Each step runs even when an earlier one failed, and says so itself.
  const auto step = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      ui::showMessageBox("Error Opening Data Base.\r\n\r\nErr=" + FaultDescription(e) +
                     "\r\n\r\nCheck if you actually selected a valid Catalog data base.\r\n",
                 ui::kIconExclamation | ui::kSetForeground);
      opened = false;
    }
  };
  step([&] { CatalogWorkspace = db::CreateWorkspace("", "admin", ""); });
  step([&] { CatalogDatabase = CatalogWorkspace.OpenDatabase(path, false, readOnly); });
  step([&] { CatalogRecordset = CatalogDatabase.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset); });
  // Recorded whether or not the steps succeeded, so the return value, not this path, tells if the
  // catalog is open.
  CatalogDBCopyPath = path;
  return opened;
}

// Closes from the inside out, the reverse of the opening order, because the recordset lives in the
// database and the database in the workspace.
void ClientState::CloseCatalogDatabase() {
  closeQuietly(CatalogRecordset);
  closeQuietly(CatalogDatabase);
  closeQuietly(CatalogWorkspace);
}

void ClientState::closeMediaObjects() {
  closeQuietly(MediaRecordset);
  closeQuietly(MediaDatabase);
  closeQuietly(MediaWorkspace);
}

// Unlike the catalog's opening, the first failure ends the sequence: one box, then everything
// opened so far is closed, so a half-open set does not remain.
void ClientState::OpenMediaDatabase() {
  try {
    MediaWorkspace = db::CreateWorkspace("", "admin", "");
    MediaDatabase = MediaWorkspace.OpenDatabase(MediaDBCopyPath, false, false);
    MediaRecordset = MediaDatabase.OpenRecordset("MediaItems", db::dbOpenDynaset);
  } catch (const std::exception& e) {
    mediaBox(e, "Error Opening Media DB");
    closeMediaObjects();
  }
}

void ClientState::CloseMediaDatabase() {
  try {
    // A recordset that is not open or will not close is passed over; only the database and
    // workspace below are worth a box.
    MediaRecordset.Close();
  } catch (const std::exception&) {
  }
  try {
    // Nothing open is nothing to close, not an error to show.
    if (held(MediaDatabase)) MediaDatabase.Close();
    if (held(MediaWorkspace)) MediaWorkspace.Close();
  } catch (const std::exception& e) {
    mediaBox(e, "Error closing media data base.");
    return;
  }
  // Reached only when both closes went through; after a failure the early return leaves the three
  // objects as they are.
  MediaRecordset = db::Recordset();
  MediaDatabase = db::Database();
  MediaWorkspace = db::Workspace();
}

void ClientState::BuildCatalogItemList() {
  // Both are declared outside the try so that the handler can reach them; a null view there means
  // the explorer window was never obtained.
  db::Recordset items;
  ExplorerView* view = nullptr;
  try {
    view = &frmAdvanced();
    if (!view->ZepViewHasColumns())
      view->SetupZepView();
    else
      view->ClearZepView();
    items = CatalogDatabase.OpenRecordset("SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC", db::dbOpenDynaset);
    view->SetPanelText(1, "Building Catalog Items-standby..");
    {
      // The explorer refuses to close while its list is being filled.
      ListLoadingScope loading(*this);
      const auto text = [&](const char* field) { return catalogFieldText(items, field); };
      if (items.RecordCount() > 0)
        for (items.MoveFirst(); !items.Eof(); items.MoveNext())
          view->AddZepViewRow({text("CatName"), text("CatPassword"), PadToWidth(text("CatFileType"), 5), text("CatCreated"),
                               text("CatAccessed"), text("CatWritten"), PadToWidth(text("CatPages"), 5)});
    }
    // The loop has left the cursor past the last row, and the volume is read from the first one.
    // An empty catalog skips the loop and comes to this call with no row to move to, the case the
    // handler answers with "Catalog empty."
    items.MoveFirst();
    view->SetPanelText(1, "");
    const std::string volume = catalogFieldText(items, "CatVolume");
    frmFileTransfer().SetText("cbVolume", volume);
    // The explorer's volume and count panels and CurrentZepVolume follow the catalog only while
    // the explorer view is active; the classic window's volume is set in either case.
    if (ExplorerViewActive) {
      view->SetVolumeText(volume);
      view->SetPanelText(5, volume);
      view->SetPanelText(6, std::to_string(items.RecordCount()));
      CurrentZepVolume = volume;
    }
    items.Close();
  } catch (const std::exception& e) {
    // Each repair below runs in its own guard, so a window that refuses one of them still gets the
    // others and nothing is thrown out of the handler.
    const auto quietly = [](const std::function<void()>& run) {
      try {
        run();
      } catch (const std::exception&) {
      }
    };
    if (FaultNumber(e) == kNoCurrentRecord) {
      ui::showMessageBox("No records in this .mdb", ui::kIconInformation | ui::kSetForeground, "Catalog empty.");
      if (!view) return;
      quietly([&] { view->SetPanelText(1, "Catalog empty. "); });
      quietly([&] { view->SetZepViewManualDrop(); });
      quietly([&] {
        if (!CatalogNameParts[1].empty()) view->SetVolumeText(CatalogNameParts[1]);
      });
      // A volume already chosen is kept; only an empty one is taken from the view, which the step
      // before may have just filled from the catalog's name.
      quietly([&] {
        if (CurrentZepVolume.empty()) CurrentZepVolume = view->VolumeText();
      });
      quietly([&] { items.Close(); });
      return;
    }
    ui::showMessageBox(FaultDescription(e), ui::kIconInformation | ui::kSetForeground, "Zep file processing Error");
    if (view) quietly([&] { view->SetPanelText(1, FaultDescription(e)); });
  }
}

}  // namespace vor::pemblow

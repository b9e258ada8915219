/*
 * Opens and closes the two key editors and serves them to other programs through one bus class.
 * Each served object is a thin front: its methods act on the single KeyEditors instance, so all of
 * them share one session and at most one form of each kind that is not closing. A show request
 * marks the session as open, creates and loads the form if needed, and places it. When a form
 * closes it calls FormUnloaded, which forgets it and works out anew whether an editor is open.
 */
#include "display_station/keys/zandorkeys/key_editors.h"

#include <QCoreApplication>
#include <QTimer>

#include "config_control/malvordata/kestra_data.h"
#include "display_station/keys/zandorkeys/frm_config_button.h"
#include "display_station/keys/zandorkeys/frm_config_function_key.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/windows/windows.h"

namespace vor::keys {

KeyEditors& KeyEditors::instance() {
  static KeyEditors editors;
  return editors;
}

frmConfigButton* KeyEditors::ButtonForm() const { return button_.data(); }
frmConfigFunctionKey* KeyEditors::FunctionKeyForm() const { return keys_.data(); }
// A form that is closing still counts as loaded here, but AnyOpen no longer counts it.
bool KeyEditors::AnyLoaded() const { return button_ || keys_; }
bool KeyEditors::AnyOpen() const { return (button_ && !button_->Closing()) || (keys_ && !keys_->Closing()); }

void KeyEditors::ShowFKeyConfig(std::int32_t top, std::int32_t left) {
  // A request made while an editor is open is dropped, even one for the other editor.
  if (session.EditorOpen) return;
  session.EditorOpen = true;
  // A form on its way out is not reused. The pointer moves to the new form, and FormUnloaded
  // compares addresses, so the old form's end does not clear it.
  if (!keys_ || keys_->Closing()) {
    keys_ = new frmConfigFunctionKey(*this);
    keys_->Load();
  }
  session.FKeyLeft = Low16(left);
  session.FKeyTop = Low16(top);
  keys_->Place(true);
}

void KeyEditors::ShowButtonConfig(std::int32_t top, std::int32_t left) {
  if (session.EditorOpen) return;
  // The position must be set before Load, which already places the window by it.
  session.ButtonTop = Low16(top);
  session.ButtonLeft = Low16(left);
  session.EditorOpen = true;
  if (!button_ || button_->Closing()) {
    button_ = new frmConfigButton(*this);
    button_->Load();
  }
  button_->Place(true, false);
}

// Unload marks the close as coming from code, so the forms close without notifying the
// configurator or the station windows.
void KeyEditors::UnloadForms() {
  if (keys_) keys_->Unload();
  if (button_) button_->Unload();
}

std::string KeyEditors::DatabasePath() const {
  if (session.StartedByVorconfig) return session.ConfigDatabasePath;
  kestra::KestraData control;
  return control.GetUSERidFullDatabasePATH();
}

void CallConfiguratorBack(const std::string& databasePath, const char* member) {
  try {
    if (!windows::findExact(std::string(kConfiguratorCaption) + databasePath)) return;
    // Only a configurator that runs is told: its window may still be listed
    // while it ends (the same session end that closes this editor), and one
    // started now would only stay on screen with nothing to do.
    auto done = bus::Object::createIfRunning("Malvor.C_VorConfigButton");
    if (done.isNothing()) return;
    done.call(member);
    done.release();
  } catch (const std::exception&) {
    // The configurator reports nothing back that the editor could act on.
  }
}

// A form closed by its user calls this whoever started the editor; the window search decides
// whether a configurator is told.
void KeyEditors::NotifyConfiguratorDone() { CallConfiguratorBack(session.ConfigDatabasePath, "AllfunctionsDone"); }

namespace {
// Errors pass through to the caller: save reports them and keeps the form open, while cancel and a
// close by the user ignore them.
void postDone(std::int32_t lParam) {
  auto api = bus::createInProcess<ostrankit::VorAPICustom>(ostrankit::kVersionIndependentProgId);
  api->PostLyr2ButtonDoneMessage("Port:", lParam);
}
}  // namespace

// Sent after a save and also on Cancel; the closed message below is for a window its user closes.
void KeyEditors::NotifyLyr2EditDone() { postDone(kLyr2EditDone); }
void KeyEditors::NotifyLyr2EditClosed() { postDone(kLyr2EditClosed); }

void KeyEditors::FormUnloaded(QWidget* form) {
  if (form == button_.data()) button_.clear();
  if (form == keys_.data()) keys_.clear();
  // Another editor may have been asked for while this one was closing.
  session.EditorOpen = AnyOpen();
  // The form is still inside its own closeEvent here, so deleting it at once would destroy an
  // object whose code is running.
  form->deleteLater();
  // Runs last, so that the callback sees the pointers and EditorOpen already updated.
  if (onFormUnloaded) onFormUnloaded();
}

// ---- the class --------------------------------------------------------------------

namespace {

// The error number of an invalid argument.
constexpr std::int32_t kInvalidArgument = 5;

class Lyr2ConfigClass : public bus::Dispatch<Lyr2ConfigClass> {
 public:
  // Creation and release are both reported to the session, so the two calls must stay paired.
  Lyr2ConfigClass() { KeyEditors::instance().session.InstanceCreated(); }
  ~Lyr2ConfigClass() override { KeyEditors::instance().session.InstanceReleased(); }

  static std::span<const bus::Method<Lyr2ConfigClass>> methods() {
    // Static because the returned span only points at the table, which must outlive the call.
    static const bus::Method<Lyr2ConfigClass> table[] = {
        {"ShowButtonConfig", 0x60030000, &Lyr2ConfigClass::showButtons, 2, 2},
        {"ShowFKeyConfig", 0x60030001, &Lyr2ConfigClass::showKeys, 2, 2},
        {"UnloadForms", 0x60030002, &Lyr2ConfigClass::unloadForms, 0, 0},
        {"SetStartedByLyr2", 0x60030003, &Lyr2ConfigClass::startedByLyr2, 0, 0},
        {"SetStartedByVorconfig", 0x60030004, &Lyr2ConfigClass::startedByConfigurator, 1, 1},
    };
    return table;
  }

  bus::Value showButtons(bus::CallArgs& a) {
    // The arguments are top first, then left.
    KeyEditors::instance().ShowButtonConfig(a.lng(0), a.lng(1));
    return {};
  }
  bus::Value showKeys(bus::CallArgs& a) {
    KeyEditors::instance().ShowFKeyConfig(a.lng(0), a.lng(1));
    return {};
  }
  bus::Value unloadForms(bus::CallArgs&) {
    // A failure while closing is swallowed, so the caller gets an empty result either way.
    try {
      KeyEditors::instance().UnloadForms();
    } catch (const std::exception&) {
    }
    return {};
  }
  bus::Value startedByLyr2(bus::CallArgs&) {
    KeyEditors::instance().session.SetStartedByLyr2();
    return {};
  }
  bus::Value startedByConfigurator(bus::CallArgs& a) {
    const std::string path = a.str(0);
    auto& session = KeyEditors::instance().session;
    // While an editor is open the call does nothing and raises no error, so the database cannot
    // change under that editor. The path is checked only after this, and the session changes only
    // if the check finds nothing wrong.
    if (session.EditorOpen) return {};
    if (auto why = CheckConfigDatabase(path, {"Buttons", "FunctionKeys"}))
      throw bus::Error::server(kInvalidArgument, "SetStartedByVorconfig: " + *why);
    session.SetStartedByVorconfig(path);
    return {};
  }
};

}  // namespace

bus::ServedClass Lyr2ConfigServedClass() {
  return {{kLyr2ConfigClassId, {kLyr2ConfigProgId}, {}, {}, "Lyr2ConfigClass"},
          [] { return std::make_unique<Lyr2ConfigClass>(); }};
}

}  // namespace vor::keys

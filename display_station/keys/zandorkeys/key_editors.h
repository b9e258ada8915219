// The key editor program's process-wide side: the session both editors
// share, loading and unloading the two forms, the database path, and the
// notifications an editor sends when it ends (to the Lyr2 station windows
// through the API library, to the configurator through its public class).
// Everything runs on the UI thread.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "display_station/keys/common/editor_session.h"
#include "platform/bus/server.h"

class QWidget;

namespace vor::keys {

class frmConfigButton;
class frmConfigFunctionKey;

inline constexpr int kFunctionKeyEditor = 1;
inline constexpr int kButtonEditor = 2;
inline constexpr const char* kLyr2ConfigClassId = "{A5074BBD-1F86-4174-BC16-CE79562A4ECD}";
inline constexpr const char* kLyr2ConfigProgId = "Zandorkeys.Lyr2ConfigClass";
inline constexpr const char* kServerName = "Zandorkeys";

class KeyEditors {
 public:
  static KeyEditors& instance();

  EditorSession session;

  void ShowButtonConfig(std::int32_t top, std::int32_t left);
  void ShowFKeyConfig(std::int32_t top, std::int32_t left);
  void UnloadForms();

  frmConfigButton* ButtonForm() const;
  frmConfigFunctionKey* FunctionKeyForm() const;
  bool AnyLoaded() const;
  // A form is loaded and not on its way out.
  bool AnyOpen() const;

  // The database the editors work on: the configurator's, else this user's.
  std::string DatabasePath() const;

  // Errors ignored: a configurator that is gone or refuses changes nothing.
  void NotifyConfiguratorDone();
  // Throw vor::bus::Error when the API library cannot be created.
  void NotifyLyr2EditDone();
  void NotifyLyr2EditClosed();

  // A form tells that it has unloaded.
  void FormUnloaded(QWidget* form);
  // Runs after a form unloads (the program decides whether to end).
  std::function<void()> onFormUnloaded;
  // Runs before each step of the function key editor's loading, named by
  // the step; a test makes a step fail through it.
  std::function<void(std::string_view step)> onLoadStep;

 private:
  QPointer<frmConfigButton> button_;
  QPointer<frmConfigFunctionKey> keys_;
};

// Calls `member` of the configurator's C_VorConfigButton when the
// configurator window working on `databasePath` is there and its program
// serves; never starts a configurator. Every error is ignored (a
// configurator that has gone or refuses changes nothing here).
void CallConfiguratorBack(const std::string& databasePath, const char* member);

// Lyr2ConfigClass as this program serves it.
bus::ServedClass Lyr2ConfigServedClass();

}  // namespace vor::keys

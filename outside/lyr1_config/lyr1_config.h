// Lyr1Config, the Lyr1 station's function key configurator: a window program
// serving one class through which the configurator shows its one editor
// (frmLyr1FunctionKeys) over the configuration database. At its end the
// editor tells the Lyr1 windows (WM_FKEY_CONFIG_DONE through the API
// library) and, when the configurator started it, the configurator
// (C_VorConfigButton.Lyr1AllfunctionsDone).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "outside/lyr1_config/lyr1_keys.h"
#include "platform/bus/server.h"

class QPushButton;
class QStatusBar;
class QTableWidget;

namespace vor::lyr1 {

inline constexpr const char* kLyr1ConfigClassId = "{1B79C74E-A123-45BA-AEA7-3311D2B9DBBD}";
inline constexpr const char* kLyr1ConfigInterfaceId = "{03AFA600-21F2-4519-8186-48390C01DA8C}";
inline constexpr const char* kLyr1ConfigProgId = "Lyr1Config.Lyr1ConfigClass";
inline constexpr const char* kServerName = "Lyr1Config";
inline constexpr std::int32_t kLyr1EditDone = 357;
inline constexpr std::int32_t kLyr1EditClosed = 358;

class frmLyr1FunctionKeys;

class Lyr1Editor {
 public:
  static Lyr1Editor& instance();

  bool EditorOpen = false;
  bool StartedByVorconfig = false;
  std::string ConfigDatabasePath;

  void InstanceChanged();  // an object created or released
  void Show(std::int32_t top, std::int32_t left);
  void Unload();
  frmLyr1FunctionKeys* Form() const { return form_.data(); }
  std::string DatabasePath() const;

  void NotifyConfiguratorDone();
  void NotifyLyr1(std::int32_t lParam);
  void FormUnloaded(QWidget* form);
  std::function<void()> onFormUnloaded;

 private:
  QPointer<frmLyr1FunctionKeys> form_;
};

class frmLyr1FunctionKeys : public QWidget {
 public:
  explicit frmLyr1FunctionKeys(Lyr1Editor& owner);
  void Load();
  void Unload();
  QString StatusText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void save();
  void cancel();
  void end();

  Lyr1Editor& owner_;
  QTableWidget* grid_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QStatusBar* status_;
  Lyr1Keys keys_{};
  bool changed_ = false;
  bool fromCode_ = false;
  bool closing_ = false;
};

bus::ServedClass Lyr1ConfigServedClass();

}  // namespace vor::lyr1

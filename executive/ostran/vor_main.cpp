#include "executive/ostran/vor_main.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

#include "executive/ostran/executive.h"
#include "executive/ostran/failures.h"
#include "executive/ostran/ui_thread.h"
#include "platform/settings/user_settings.h"
#include "platform/vbrt/convert.h"

namespace vor::ostran {

frmVorMain::frmVorMain(Executive& executive, QWidget* parent)
    : QWidget(parent), tmrAutoRefresh(std::chrono::milliseconds(1000), [this] { autoRefreshTick(); }, PostToUiThread), exec_(executive) {
  setObjectName(QStringLiteral("frmVorMain"));
  // No caption of its own: a maximized child would add it to the frame's,
  // which other programs find by its exact text.

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setHeaderHidden(false);
  ListView1->setColumnCount(0);

  List1 = new QListWidget(this);
  List1->setObjectName(QStringLiteral("List1"));
  // The engineer groups are for the role check, not for the operator.
  List1->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(ListView1, 1);
  layout->addWidget(List1);

  setListFontSize(10);
  tmrAutoRefresh.setEnabled(true);
}

frmVorMain::~frmVorMain() { tmrAutoRefresh.setEnabled(false); }

double frmVorMain::listFontSize() const { return ListView1->font().pointSizeF(); }

void frmVorMain::setListFontSize(double points) {
  if (points <= 0) return;
  QFont font = ListView1->font();
  font.setPointSizeF(points);
  ListView1->setFont(font);
}

void frmVorMain::Load() {
  const std::string app = exec_.settingsApp();
  // Groups read before a failure stay in the list.
  std::vector<std::string> groups;
  IgnoringFailure([&] { exec_.api.LoadEngineerGroups(groups); });
  for (const std::string& group : groups) List1->addItem(QString::fromStdString(group));
  IgnoringFailure([&] { setListFontSize(vbrt::CDbl(vbrt::Variant{settings::GetSetting(app, "ListView1", "FontSize", "10")})); });
  IgnoringFailure([&] {
    const RefreshChoice choice = RefreshFromSetting(settings::GetSetting(app, "VorMain", "RefreshRate", "30"));
    RefreshPeriod = std::to_string(choice.periodSeconds);
    RefreshCounter = 0;
    exec_.checkRefreshItem(choice.checkedItem);
  });
  IgnoringFailure([&] { SetViewData(exec_.state.ConfigDatabasePath); });
  loaded_ = true;
}

void frmVorMain::Unload() {
  if (!loaded_) return;
  loaded_ = false;
  const std::string app = exec_.settingsApp();
  IgnoringFailure([&] { settings::SaveSetting(app, "ListView1", "FontSize", vbrt::CStr(vbrt::Variant{listFontSize()})); });
  IgnoringFailure([&] {
    const std::int32_t minutes = vbrt::CLng(vbrt::Variant{RefreshPeriod}) / 60;
    settings::SaveSetting(app, "VorMain", "RefreshRate", std::to_string(minutes));
  });
  tmrAutoRefresh.setEnabled(false);
  exec_.api.CloseConfigurationDatabase();
}

void frmVorMain::SetViewData(const std::string& databasePath) { exec_.api.OpenUserDatabase(databasePath); }

void frmVorMain::ActivateDetail() {
  if (!exec_.api.listOpen()) {
    exec_.setPanel1(std::string(kDatabaseNotOpen));
    return;
  }
  if (exec_.state.SelectedDeviceType.empty()) {
    exec_.setPanel1(std::string(kNoDeviceForViewing));
    return;
  }
  if (showDetail) showDetail();
}

void frmVorMain::autoRefreshTick() {
  std::int32_t period = 0;
  IgnoringFailure([&] { period = vbrt::CLng(vbrt::Variant{RefreshPeriod}); });
  if (period == 0) return;
  if (++RefreshCounter < period) return;
  RefreshCounter = 0;
  if (refresh) refresh();
}

}  // namespace vor::ostran

/*
 * Shows the configured emulations as rows of a list and lets the operator start, shut down,
 * inspect and refresh them. Load restores the stored settings, fills the list and begins a status
 * query; cmdRefresh_Click opens the query over the bus, tmrDataReady_Timer polls it, and
 * RefreshListWithNemConnectionData refills the rows with the answers. The choice lives both in the
 * highlighted row and in the Selected fields of the executive's state, so the buttons copy the
 * first into the second before acting. Row numbers count from 1, and a hidden column carries the
 * emulator ID that finds a row again after a refill.
 */
#include "executive/ostran/vor_main.h"

#include <QHeaderView>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <fmt/format.h>

#include <exception>

#include "configurator/common/install_settings.h"
#include "executive/ostran/detail_sheet.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/failures.h"
#include "executive/ostran/frame_rules.h"
#include "executive/ostran/mdi_main.h"
#include "executive/ostran/scheduler.h"
#include "executive/ostran/ui_thread.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"

namespace vor::ostran {

namespace {

QString listText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
// The layout numbers are in twips, 1440 to the inch. At 96 dpi 15 twips make a pixel, so a button
// width of 1335 comes to 89 pixels.
int listPx(double twips) { return values::pixelsFromTwips(twips); }
double listTw(int pixels) { return values::twipsFromPixels(pixels); }

constexpr const char* kStartTitle = " Message from Execuitve StartButtonRequest";
constexpr const char* kButtonTitle = " Message from Execuitve StartButton";
constexpr const char* kDetailTitle = " Message from Execuitve ActivateDetail";

// Draws one 32 by 32 icon. Number 7 is a small picture; the others are a coloured square with the
// text of ImageLabel, framed in red.
QIcon drawImage(int image) {
  QPixmap pm(32, 32);
  pm.fill(Qt::white);
  QPainter p(&pm);
  if (image == 7) {
    // A hand writing on a sheet.
    p.setPen(Qt::black);
    p.drawRect(5, 3, 20, 26);
    for (int y = 9; y < 26; y += 4) p.drawLine(8, y, 21, y);
    p.setPen(QPen(QColor(0x80, 0x40, 0x00), 3));
    p.drawLine(30, 8, 18, 22);
    p.setBrush(QColor(0xF0, 0xC0, 0x90));
    p.setPen(Qt::black);
    p.drawEllipse(22, 16, 9, 9);
    return QIcon(pm);
  }
  // Numbers that match no case below, such as 1 to 6 and 22, keep black on white. Number 14 gets
  // white ink on blue, number 20 blue ink on white.
  QColor background = Qt::white, ink = Qt::black;
  if ((image >= 8 && image <= 13) || image == 23) background = QColor(0x00, 0xC0, 0x00);
  else if (image == 14) background = QColor(0x30, 0x60, 0xFF), ink = Qt::white;
  else if ((image >= 15 && image <= 19) || image == 21 || image == 24) background = QColor(0xA0, 0xA0, 0xA0);
  else if (image == 20) ink = Qt::blue;
  p.fillRect(pm.rect(), background);
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(ink);
  p.drawText(pm.rect(), Qt::AlignCenter, listText(ImageLabel(image)));
  p.setPen(QPen(Qt::red, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(1, 1, 30, 30);
  return QIcon(pm);
}

}  // namespace

// Built on the first call and kept for the life of the program. Image number n sits at index n -
// 1, and pixmaps need the Qt application object to exist by then.
const std::vector<QIcon>& ImageList2() {
  static const std::vector<QIcon> images = [] {
    std::vector<QIcon> v;
    for (int i = 1; i <= 24; ++i) v.push_back(drawImage(i));
    return v;
  }();
  return images;
}

frmVorMain::frmVorMain(Executive& executive, QWidget* parent)
    : QWidget(parent),
      tmrAutoRefresh(std::chrono::milliseconds(1000), [this] { autoRefreshTick(); }, PostToUiThread),
      tmrDataReady(std::chrono::milliseconds(500), [this] { tmrDataReady_Timer(); }, PostToUiThread),
      tmrStopWatch(std::chrono::milliseconds(1000), [this] { stopWatchTick(); }, PostToUiThread),
      exec_(executive) {
  // The three timers hand their callbacks to PostToUiThread because the callbacks touch widgets.
  // Only the auto refresh timer is switched on here, as the last step, when the widgets and the
  // refresh function it uses are in place.
  setObjectName(QStringLiteral("frmVorMain"));

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setHeaderHidden(false);
  ListView1->setColumnCount(0);
  ListView1->setIconSize(QSize(32, 32));
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->header()->setSectionsClickable(true);
  ListView1->viewport()->installEventFilter(this);
  // The highlighted row is the chosen emulation, whatever moved the
  // highlight there; with no row highlighted none is chosen.
  ui::onItemChosen(ListView1, [this](QTreeWidgetItem* item) {
    if (!item) {
      // With 0 here Click takes its "nothing chosen" path; a positive value would make it return
      // early.
      ClickedItemIndex = 0;
      Click();
      return;
    }
    const int row = ListView1->indexOfTopLevelItem(item) + 1;
    IgnoringFailure([&] { ItemClick(row); });
    // ItemClick leaves the row number here. Cleared, so that the next Click is not taken for the
    // tail of this row click.
    ClickedItemIndex = 0;
  });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
  connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int section) { ColumnClick(section + 1); });

  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QLatin1String(name));
    b->resize(listPx(1335), listPx(420));
    return b;
  };
  cmdButton[0] = button("cmdButton_0", "Start");
  cmdButton[1] = button("cmdButton_1", "Shutdown");
  cmdDetail = button("cmdDetail", "Detail");
  cmdRefresh = button("cmdRefresh", "Refresh Status");
  cmdCancel = button("cmdCancel", "Close");
  connect(cmdButton[0], &QPushButton::clicked, this, [this] { cmdButton_Click(0); });
  connect(cmdButton[1], &QPushButton::clicked, this, [this] { cmdButton_Click(1); });
  connect(cmdDetail, &QPushButton::clicked, this, [this] {
    // ActivateDetail reads the selected type from the state, so the highlighted row has to be
    // copied there first.
    takeHighlightedRow();
    ActivateDetail();
  });
  connect(cmdRefresh, &QPushButton::clicked, this, [this] { cmdRefresh_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    // Close only hides the list; it stays loaded for the next show.
    QueryUnload();
    // Inside the frame the subwindow is hidden, not just this widget, or its empty window would
    // stay on view.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->hide(); else hide();
  });
  ListView1->setGeometry(listPx(90), listPx(90), listPx(9000), listPx(4000));
  int left = 90;
  for (QPushButton* b : {cmdButton[0], cmdButton[1], cmdDetail, cmdRefresh}) {
    b->move(listPx(left), listPx(4340));
    // A step of 1455 is the button width of 1335 plus a gap of 120.
    left += 1455;
  }
  cmdCancel->move(listPx(7500), listPx(4340));

  List1 = new QListWidget(this);
  List1->setObjectName(QStringLiteral("List1"));
  // The engineer groups are for the role check, not for the operator.
  List1->hide();

  setListFontSize(10);
  // autoRefreshTick and ActivateDetail go through these two function members, so either action can
  // be replaced without touching its caller.
  refresh = [this] { cmdRefresh_Click(); };
  showDetail = [this] { showDetailSheet(); };
  tmrAutoRefresh.setEnabled(true);
}

frmVorMain::~frmVorMain() {
  // The timer callbacks use this object, so the timers are switched off before its members go.
  tmrAutoRefresh.setEnabled(false);
  tmrDataReady.setEnabled(false);
  tmrStopWatch.setEnabled(false);
  // The sheet is created with the frame as its parent, so Qt's deletion of this widget's own
  // children would not reach it. Deleting null does nothing if it was never opened.
  delete detail_.data();
}

double frmVorMain::listFontSize() const { return ListView1->font().pointSizeF(); }

void frmVorMain::setListFontSize(double points) {
  // Qt wants a point size above 0; a stored size that reads as 0 or less leaves the present font.
  if (points <= 0) return;
  QFont font = ListView1->font();
  font.setPointSizeF(points);
  ListView1->setFont(font);
}

// Runs an operator's action and stops any standard exception here, with a log line and a message
// box. The buttons, the double click and the detail request share it, so the actions themselves
// may throw.
void frmVorMain::reported(std::string_view title, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    exec_.LogToMessageHandler(ErrorLine(e));
    ui::showMessageBox(fmt::format("{}  Err Number={}", ErrorDescription(e), ErrorNumber(e)),
               ui::kIconInformation | ui::kSetForeground, title);
  }
}

// ---- Load and close -----------------------------------------------------------------------

void frmVorMain::Load() {
  // The steps below fail one by one: a bad setting or a database that does not open costs only its
  // own step. The order still counts, since widening the columns and choosing the remembered row
  // both need the rows from SetViewData.
  const std::string app = exec_.settingsApp();
  // Groups read before a failure stay in the list.
  std::vector<std::string> groups;
  IgnoringFailure([&] { exec_.api.LoadEngineerGroups(groups); });
  for (const std::string& group : groups) List1->addItem(QString::fromStdString(group));
  IgnoringFailure([&] { setListFontSize(values::toDouble(values::Variant{settings::readUserSetting(app, "ListView1", "FontSize", "10")})); });
  IgnoringFailure([&] {
    const RefreshChoice choice = RefreshFromSetting(settings::readUserSetting(app, "VorMain", "RefreshRate", "30"));
    // Kept as text in seconds, while the RefreshRate setting is written in minutes by QueryUnload.
    RefreshPeriod = std::to_string(choice.periodSeconds);
    RefreshCounter = 0;
    exec_.checkRefreshItem(choice.checkedItem);
  });
  IgnoringFailure([&] {
    // The remembered placement, kept inside the frame.
    QWidget* sub = parentWidget() ? parentWidget() : this;
    const MDIMain* frame = exec_.frame();
    if (!frame) return;
    const double frameW = listTw(frame->width()), frameH = listTw(frame->height());
    auto saved = [&](const char* key, double now) {
      return values::toDouble(values::Variant{settings::readUserSetting(app, "VorMain", key, fmt::format("{}", now))});
    };
    double top = saved("Top", listTw(sub->y())), left = saved("Left", listTw(sub->x()));
    double width = saved("Width", listTw(sub->width())), height = saved("Height", listTw(sub->height()));
    // A window whose top edge would lie above the frame, or within 200 twips of its bottom, goes
    // back to 0. In a frame 9000 high, a stored top of 8900 passes the limit of 8800 and becomes
    // 0.
    if (top >= frameH - 200 || top < 0) top = 0;
    if (left >= frameW - 200) left = 0;
    // Width and height are capped at the frame's less 200: in a frame 12000 wide, a stored 15000
    // becomes 11800.
    if (width >= frameW - 200) width = frameW - 200;
    if (height >= frameH - 200) height = frameH - 200;
    sub->setGeometry(listPx(left), listPx(top), listPx(width), listPx(height));
  });
  IgnoringFailure([&] { SetViewData(exec_.state.ConfigDatabasePath); });
  // At start every column shows its header and cells whole (the default
  // width cuts "IO Typer 1" and "IO Typer 2" to the same text); a column
  // the operator made wider keeps its width. The first status query saves
  // the widths, so the rebuilt lists keep them.
  IgnoringFailure([&] { widenColumnsToContents(); });
  IgnoringFailure([&] {
    const std::int32_t remembered = values::toLong(values::Variant{settings::readUserSetting(app, "ListView1", "ItemSelected", "1")});
    // A remembered row outside the list falls back to highlighting row 1. With 5 rows, a stored 9
    // leaves SelectedItemIndex as it was, while a stored 3 sets both it and the row to 3.
    int row = 1;
    if (remembered < 1 || remembered > ListView1->topLevelItemCount())
      ClickedItemIndex = -1;
    else
      SelectedItemIndex = row = remembered;
    ui::HighlightByCode byCode(ListView1);
    selectRow(row);
  });
  // Unload does nothing until this is set.
  loaded_ = true;
  cmdRefresh_Click();
}

void frmVorMain::saveListSettings() {
  const std::string app = exec_.settingsApp();
  // Covers columns 0 to 5; column 6 is hidden and has no width worth keeping. Widths are stored as
  // whole twips, and prepareList reads them back at each refill.
  IgnoringFailure([&] {
    for (int c = 0; c < 6; ++c)
      settings::writeUserSetting(app, "ListView1", kListColumns[static_cast<std::size_t>(c)].widthKey,
                            fmt::format("{}", std::lround(ui::columnWidthTwips(*ListView1->header(), c))));
  });
  IgnoringFailure([&] { settings::writeUserSetting(app, "ListView1", "FontSize", values::toText(values::Variant{listFontSize()})); });
  IgnoringFailure([&] { settings::writeUserSetting(app, "ListView1", "ItemSelected", std::to_string(SelectedItemIndex)); });
}

void frmVorMain::widenColumnsToContents() {
  QHeaderView* header = ListView1->header();
  for (int c = 0; c < header->count(); ++c) {
    if (ListView1->isColumnHidden(c)) continue;
    // Fitting to the contents can also make a column narrower, so the former width is remembered.
    // A column at 120 pixels whose contents need 80 is put back to 120; one that needs 150 stays
    // at 150.
    const int was = header->sectionSize(c);
    ListView1->resizeColumnToContents(c);
    if (header->sectionSize(c) < was) header->resizeSection(c, was);
  }
}

// Stores the list settings, placement and refresh rate. The Close button uses it without
// unloading, so it must leave the window and its timers in working order.
void frmVorMain::QueryUnload() {
  const std::string app = exec_.settingsApp();
  saveListSettings();
  IgnoringFailure([&] {
    const QWidget* sub = parentWidget() ? parentWidget() : this;
    // A maximized or minimized window reports the geometry of that state; the normal geometry is
    // what the next Load should restore.
    const QRect normal = sub->isMaximized() || sub->isMinimized() ? sub->normalGeometry() : sub->geometry();
    settings::writeUserSetting(app, "VorMain", "Top", fmt::format("{}", std::lround(listTw(normal.y()))));
    settings::writeUserSetting(app, "VorMain", "Left", fmt::format("{}", std::lround(listTw(normal.x()))));
    settings::writeUserSetting(app, "VorMain", "Width", fmt::format("{}", std::lround(listTw(normal.width()))));
    settings::writeUserSetting(app, "VorMain", "Height", fmt::format("{}", std::lround(listTw(normal.height()))));
  });
  IgnoringFailure([&] {
    // Whole minutes: "1800" is stored as 30, and any seconds left over are dropped, so "90" is
    // stored as 1.
    const std::int32_t minutes = values::toLong(values::Variant{RefreshPeriod}) / 60;
    settings::writeUserSetting(app, "VorMain", "RefreshRate", std::to_string(minutes));
  });
}

void frmVorMain::Unload() {
  if (!loaded_) return;
  // Cleared before the work, so a second call returns at once and does not save or close again.
  loaded_ = false;
  QueryUnload();
  tmrAutoRefresh.setEnabled(false);
  tmrDataReady.setEnabled(false);
  ConnectionStatusObject.release();
  exec_.api.CloseConfigurationDatabase();
}

void frmVorMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double w = listTw(width()), h = listTw(height());
  // The list gets the height less 1500, so at 1820 twips or less it would have 320 or fewer. Such
  // heights keep the last layout.
  if (h <= 1820) return;
  ListView1->resize(listPx(w - 360), listPx(h - 1500));
  const int top = ListView1->y() + ListView1->height() + listPx(250);
  for (QPushButton* b : {cmdButton[0], cmdButton[1], cmdDetail, cmdRefresh, cmdCancel}) b->move(b->x(), top);
  // Close follows the right edge, 1778 twips in from it, while the other buttons keep their
  // horizontal place.
  cmdCancel->move(listPx(w - 1778), top);
}

// ---- The rows ----------------------------------------------------------------------------

void frmVorMain::prepareList(const std::string& databasePath) {
  // Clearing the rows also loses the highlight, which is why both callers read the highlighted
  // emulator ID before they call this.
  ListView1->clear();
  QStringList headers;
  for (const ListColumn& c : kListColumns) headers << listText(c.header);
  ListView1->setColumnCount(static_cast<int>(kListColumns.size()));
  ListView1->setHeaderLabels(headers);
  const std::string app = exec_.settingsApp();
  for (int c = 0; c < 6; ++c) {
    // The width used when the setting is missing, is not a number or cannot be read.
    double width = 1000;
    IgnoringFailure([&] {
      const std::string stored = settings::readUserSetting(app, "ListView1", kListColumns[static_cast<std::size_t>(c)].widthKey, "1000");
      if (values::isNumber(values::Variant{stored})) width = values::toDouble(values::Variant{stored});
    });
    ui::setColumnWidthTwips(*ListView1->header(), c, width);
  }
  // Column 6 holds the emulator ID. It is hidden from the operator but must stay in the list,
  // because rowEmulatorId reads it.
  ui::setColumnWidthTwips(*ListView1->header(), 6, 0);
  ListView1->setColumnHidden(6, true);
  ListView1->setVisible(true);
  // The callers test listOpen() after this and fill no rows when the database is not open.
  exec_.api.OpenUserDatabase(databasePath);
  // Kept, not shown as the child's title: a maximized child's title would
  // change the frame's caption, which other programs find by its exact text.
  caption_ = std::string(kListCaptionPrefix) + install::GetWorkStationID();
}

// The running test keeps a reference to the search result, so `shown` has to outlive the returned
// object. isDeviceConnected is left unset here; RefreshListWithNemConnectionData adds it when it
// has a status object.
RowSources frmVorMain::rowSources(const windows::Search& shown) {
  RowSources s;
  // A process that did not answer and may be this row's emulation keeps
  // the row running.
  s.running = [&shown](const EmulationRow& row) { return EmulationStateOf(shown, row) != EmulationState::NotRunning; };
  s.scheduleActive = [this](std::int32_t reference) {
    return IsTransferScheduleActive(exec_.api.ConfigDatabase(), reference);
  };
  s.log = [this](const std::string& text) { exec_.LogToMessageHandler(text); };
  s.setPanel1 = [this](const std::string& text) { exec_.setPanel1(text); };
  return s;
}

void frmVorMain::fillRows(const std::vector<ListRow>& rows) {
  const auto& images = ImageList2();
  QList<QTreeWidgetItem*> items;
  for (const ListRow& r : rows) {
    // The row text goes to column 0 and the cells follow from column 1, so the sixth cell lands in
    // the hidden ID column.
    QStringList texts{QString::fromStdString(r.text)};
    for (const std::string& cell : r.cells) texts << QString::fromStdString(cell);
    auto* item = new QTreeWidgetItem(texts);
    // Image numbers count from 1 and the vector from 0: image 8 is at index 7. A row must carry a
    // number from 1 to 24.
    item->setIcon(0, images[static_cast<std::size_t>(r.image - 1)]);
    item->setData(0, Qt::UserRole, r.image);
    items << item;
  }
  ListView1->addTopLevelItems(items);
}

void frmVorMain::SetViewData(const std::string& databasePath) {
  // Read before prepareList empties the list, since keepChosenRow needs it to find the row again.
  const std::int32_t highlighted = highlightedEmulatorId();
  ui::HighlightByCode byCode(ListView1);
  prepareList(databasePath);
  if (!exec_.api.listOpen()) return;
  const windows::Search shown = windows::searchWindows();
  fillRows(BuildListRows(exec_.api.ConfigRecordset(), rowSources(shown), false));
  // A row number that no longer fits is only logged. keepChosenRow goes by the emulator ID and
  // sets the number anew when it finds the row.
  if (SelectedItemIndex != 0) {
    if (SelectedItemIndex > ListView1->topLevelItemCount() || SelectedItemIndex < 0)
      exec_.LogToMessageHandler(fmt::format("Invalid property value (row {}), Err Number=380", SelectedItemIndex));
  }
  keepChosenRow(highlighted);
}

void frmVorMain::RefreshListWithNemConnectionData(const std::string& databasePath) {
  const std::int32_t highlighted = highlightedEmulatorId();
  ui::HighlightByCode byCode(ListView1);
  prepareList(databasePath);
  if (exec_.api.listOpen()) {
    const windows::Search shown = windows::searchWindows();
    RowSources s = rowSources(shown);
    // Without a status object the rows are still built, just with no connection answers.
    if (ConnectionStatusObject) {
      s.isDeviceConnected = [this](const std::string& node, const std::string& address, std::int32_t port,
                                   ConnectionAnswer& answer) {
        // callRef gets the argument list by reference, and elements 3, 4 and 5 are read back after
        // the call as the connected value, description and address. The order here and the three
        // indexes below must stay in step.
        std::vector<bus::Value> args{node, address, port, answer.connected, answer.description, answer.address};
        answer.status = values::toLong(ConnectionStatusObject.callRef("IsDeviceConnected", args).variant());
        answer.connected = values::toLong(args[3].variant());
        answer.description = values::toText(args[4].variant());
        answer.address = values::toText(args[5].variant());
      };
    }
    fillRows(BuildListRows(exec_.api.ConfigRecordset(), s, true));
    keepChosenRow(highlighted);
  }
  // The object serves one query; cmdRefresh_Click creates the next. Released even when the list
  // did not open.
  ConnectionStatusObject.release();
}

std::int32_t frmVorMain::rowEmulatorId(const QTreeWidgetItem* item) {
  return values::toLong(values::Variant{values::leadingNumber(item->text(6).toStdString())});
}

std::int32_t frmVorMain::highlightedEmulatorId() const {
  const QTreeWidgetItem* item = ui::highlightedItem(ListView1);
  // 0 stands for no highlighted row, and keepChosenRow then searches for nothing.
  return item ? rowEmulatorId(item) : 0;
}

void frmVorMain::keepChosenRow(std::int32_t highlighted) {
  // The emulation highlighted before the refill is highlighted again, by
  // its ID, wherever its row went; one whose row is gone leaves none.
  QTreeWidgetItem* found = nullptr;
  // The first row with the ID ends the search.
  for (int i = 0; highlighted != 0 && !found && i < ListView1->topLevelItemCount(); ++i)
    if (rowEmulatorId(ListView1->topLevelItem(i)) == highlighted) found = ListView1->topLevelItem(i);
  if (found) {
    SelectedItemIndex = ListView1->indexOfTopLevelItem(found) + 1;
    ui::highlightItem(ListView1, found);
  }
  // A reference into the executive's state, so assigning to it below changes the selected type
  // itself.
  std::string& type = exec_.state.SelectedDeviceType;
  // Nothing chosen, or a detail request of another program being served.
  if (type.empty() || type == "Remote") return;
  // The selected emulation is still there and highlighted, so only its type text is refreshed, in
  // case the database changed it. In the other cases the old selection no longer matches the list
  // and the detail source is cleared.
  if (found && rowEmulatorId(found) == exec_.state.SelectedEmulatorID) {
    type = found->text(0).toStdString();
    return;
  }
  exec_.api.ClearDetailSource();
}

// Copies the highlighted row into the state just before an action. The row number is worked out
// from the item's present position, as sorting may have moved it since it was chosen.
void frmVorMain::takeHighlightedRow() {
  QTreeWidgetItem* item = ui::highlightedItem(ListView1);
  if (!item) {
    exec_.api.ClearDetailSource();
    return;
  }
  SelectedItemIndex = ListView1->indexOfTopLevelItem(item) + 1;
  exec_.state.SelectedDeviceType = item->text(0).toStdString();
  exec_.state.SelectedEmulatorID = rowEmulatorId(item);
}

void frmVorMain::selectRow(int row) {
  QTreeWidgetItem* item = ListView1->topLevelItem(row - 1);
  // An empty list or a number outside it gives no item, and the highlight stays as it is.
  if (!item) return;
  ListView1->setCurrentItem(item);
  ListView1->scrollToItem(item);
}

// ---- Choosing rows -----------------------------------------------------------------------------

void frmVorMain::ItemClick(int row) {
  QTreeWidgetItem* item = ListView1->topLevelItem(row - 1);
  if (!item) return;
  // A positive ClickedItemIndex tells Click that a row was hit, so that it does not undo this
  // choice.
  ClickedItemIndex = SelectedItemIndex = row;
  exec_.state.SelectedDeviceType = item->text(0).toStdString();
  exec_.state.SelectedEmulatorID = values::toLong(values::Variant{values::leadingNumber(item->text(6).toStdString())});
  // File transfer rows skip the window search, so the panel text for them is made with running
  // false. For the others, a process that does not answer counts as running.
  bool running = false;
  if (exec_.state.SelectedDeviceType != "FILE TRANSFER") {
    const windows::Search shown = windows::searchWindows();
    const std::string title = item->text(4).toStdString();
    running = EmulationStateOf(shown, {exec_.state.SelectedEmulatorID, exec_.state.SelectedDeviceType, title, {}}) !=
              EmulationState::NotRunning;
  }
  exec_.setPanel1(SelectedDeviceText(item->text(2).toStdString(), exec_.state.SelectedDeviceType, running));
  ui::HighlightByCode byCode(ListView1);
  ui::highlightItem(ListView1, item);
}

void frmVorMain::Click() {
  // A row click came just before: use up the mark and keep the choice. Otherwise the panel text,
  // the selected type, the ID and the highlight are all reset together.
  if (ClickedItemIndex > 0) {
    ClickedItemIndex = 0;
    return;
  }
  exec_.setPanel1(std::string(kSelectDevice));
  exec_.state.SelectedDeviceType.clear();
  exec_.state.SelectedEmulatorID = 0;
  // No row stays highlighted when none is chosen.
  ui::HighlightByCode byCode(ListView1);
  ui::highlightItem(ListView1, nullptr);
}

bool frmVorMain::eventFilter(QObject* watched, QEvent* event) {
  // A click on the list that hits no row (pressed and released beside the
  // rows) takes the highlight off, and with it the choice.
  if (watched == ListView1->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    const auto* me = static_cast<QMouseEvent*>(event);
    const bool onNoRow = !ListView1->itemAt(me->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
      // Both halves of the click must miss the rows: a press on a row that is released beside it,
      // or the reverse, leaves the choice alone.
      pressOnNoRow_ = onNoRow;
    } else if (pressOnNoRow_ && onNoRow) {
      pressOnNoRow_ = false;
      ClickedItemIndex = 0;
      Click();
    }
  }
  // The list still gets the event; the filter only watches.
  return QWidget::eventFilter(watched, event);
}

void frmVorMain::DblClick() {
  reported(kStartTitle, [this] {
    // The start reads its target from the state, so the highlighted row is taken over first.
    takeHighlightedRow();
    StartSelectedEmulator();
  });
}

void frmVorMain::ColumnClick(int column) {
  sortColumn_ = column - 1;
  // The direction turns round at each header click, also when the click is on a different column
  // than before.
  sortDescending_ = !sortDescending_;
  ListView1->sortItems(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// ---- Start and shutdown -------------------------------------------------------------------

void frmVorMain::StartSelectedEmulator() {
  // Starts the program that belongs to the selected type. An empty type or one without a program
  // ends here with a panel message, before any search or launch.
  const EmulatorProgram* program = ProgramForType(exec_.state.SelectedDeviceType);
  if (!program) {
    exec_.setPanel1(std::string(kNoDeviceToStart));
    return;
  }
  const std::int32_t id = exec_.state.SelectedEmulatorID;
  const std::string type = exec_.state.SelectedDeviceType;
  std::string node;
  const std::string title = exec_.api.GetEmulatorAppTitle(id, &node);
  const EmulationState state = EmulationStateOf(windows::searchWindows(), {id, type, title, node});
  // A process that did not answer may be this emulation: a second copy
  // would fight it for its node port.
  if (state != EmulationState::NotRunning) {
    exec_.setPanel1(state == EmulationState::Running ? std::string(program->presentText) : NotStartedAgainText(type));
    // For types that do not ask, a running or unanswering emulation ends the request. The others
    // may start a second copy, but only after a Yes.
    if (!program->askBeforeSecondCopy) return;
    // The second button, No, is the default, so a stray Enter does not start another copy.
    const int answer = ui::showMessageBox(kFtWarningText, ui::kYesNo | ui::kDefaultButton2 | ui::kSetForeground,
                                  kFtWarningTitle);
    if (answer != ui::kAnswerYes) return;
  }
  if (const std::string before = program->beforeStart(title, id); !before.empty()) {
    exec_.setPanel1(before);
    exec_.LogToMessageHandler(exec_.panel1());
  }
  const std::string bin = paths::join(exec_.state.InstallPath, "Bin/");
  // The joined path is the fallback; it is replaced only when toLinux finds a path for the Windows
  // form of the name.
  std::string file = paths::join(bin, std::string(program->program));
  if (auto p = paths::toLinux(fmt::format("Bin\\{}.exe", program->program), exec_.state.InstallPath)) file = p->string();
  // The ID and type go along as one argument, made by EmulationArgument.
  const launch::Launched started = launch::start(file, {EmulationArgument(id, type)}, bin);
  if (!started) {
    // Reporting a start that did not happen would leave the operator
    // waiting for a window that never comes.
    const std::string failed = FailedToStartText(title, started.message);
    exec_.LogToMessageHandler(failed);
    exec_.setPanel1(failed);
    return;
  }
  // An empty text means that this program has nothing to log or show after its start.
  if (const std::string logged = program->loggedAfterStart(title, id); !logged.empty()) exec_.LogToMessageHandler(logged);
  if (const std::string after = program->panelAfterStart(title, id); !after.empty()) exec_.setPanel1(after);
}

void frmVorMain::Shutdown() {
  const EmulatorProgram* program = ProgramForType(exec_.state.SelectedDeviceType);
  if (!program) {
    exec_.setPanel1(std::string(kNoDeviceToStop));
    return;
  }
  const std::int32_t id = exec_.state.SelectedEmulatorID;
  std::string node;
  const std::string title = exec_.api.GetEmulatorAppTitle(id, &node);
  const windows::Search shown = windows::searchWindows();
  const windows::Handle handle = GetEmulatorHWNDID(title, node, shown.windows);
  // No matching window counts as NoWindow, the same as a window that went away before the message
  // reached it.
  const windows::Delivery asked =
      handle != 0 ? windows::deliver(handle, windows::WM_CLOSE, 0, 0) : windows::Delivery::NoWindow;
  if (asked != windows::Delivery::NoWindow) {
    // Only a request: a window that refuses it stays open. The log tells
    // which it was once the window has gone or the grace has passed. A
    // process that did not take it yet gets it once it goes on.
    if (asked == windows::Delivery::NoAnswer) {
      const std::string text = NotAnsweringText(exec_.state.SelectedDeviceType);
      exec_.setPanel1(text);
      exec_.LogToMessageHandler(text);
    }
    // The watch keeps its own copy of the ID and type, because the operator may choose another row
    // before the window closes. Its tick count starts at 0.
    pendingStops_.push_back({handle, id, 0, exec_.state.SelectedDeviceType});
    tmrStopWatch.setEnabled(true);
    return;
  }
  // Running, for all that can be told, while a process that may be it does
  // not answer.
  const windows::Search now = handle != 0 ? windows::searchWindows() : shown;
  const std::string text =
      EmulationStateOf(now, {id, exec_.state.SelectedDeviceType, title, node}) == EmulationState::NotAnswering
          ? NotAnsweringText(exec_.state.SelectedDeviceType)
          : NotRunningText(exec_.state.SelectedDeviceType);
  exec_.setPanel1(text);
  exec_.LogToMessageHandler(text);
}

void frmVorMain::stopWatchTick() {
  // Taken out first: a log call may serve calls that come in meanwhile.
  std::vector<PendingStop> watched;
  watched.swap(pendingStops_);
  for (PendingStop& stop : watched) {
    // Message 0 is WM_NULL, which asks nothing of a window; the delivery result only shows whether
    // it is still there and answering.
    const windows::Delivery there = windows::deliver(stop.window, 0);
    if (there == windows::Delivery::NoWindow) {
      exec_.LogToMessageHandler(StoppedText(stop.id));
    } else if (++stop.ticks >= kStopGraceSeconds) {
      // The grace has run out, so the outcome is reported once and the stop is not put back on the
      // list.
      const std::string text = there == windows::Delivery::NoAnswer
                                   ? NotAnsweringText(stop.type)
                                   : StopRefusedText(stop.id);
      exec_.setPanel1(text);
      exec_.LogToMessageHandler(text);
    } else {
      // Still within the grace: kept for the next tick with its raised count.
      pendingStops_.push_back(stop);
    }
  }
  // Tests the member, not the local copy, so a stop added during the log calls keeps the timer
  // running.
  if (pendingStops_.empty()) tmrStopWatch.setEnabled(false);
}

// The chosen row stays chosen after either button, as the list still shows
// it selected: a Shutdown right after a Start stops what was started.
void frmVorMain::cmdButton_Click(int index) {
  reported(kButtonTitle, [&] {
    // Start and Shutdown act on the highlighted row, or on none.
    takeHighlightedRow();
    if (index == 0) StartSelectedEmulator();
    else if (index == 1) Shutdown();
  });
}

// ---- Detail ---------------------------------------------------------------------------------

void frmVorMain::ActivateDetail() {
  reported(kDetailTitle, [this] {
    // The sheet is filled from the open configuration recordset for the selected emulation, so
    // both must be there before it is shown.
    if (!exec_.api.listOpen()) {
      exec_.setPanel1(std::string(kDatabaseNotOpen));
      return;
    }
    if (exec_.state.SelectedDeviceType.empty()) {
      exec_.setPanel1(std::string(kNoDeviceForViewing));
      return;
    }
    if (showDetail) showDetail();
  });
}

void frmVorMain::showDetailSheet() {
  exec_.api.SeekSelectedEmulator();
  // Stays false when the NoMatch test itself fails, so an unusable recordset is reported as a
  // missing device.
  bool found = false;
  IgnoringFailure([&] { found = !exec_.api.ConfigRecordset().NoMatch(); });
  if (!found) {
    const std::string text = fmt::format("No device {} in the data base", exec_.state.SelectedEmulatorID);
    exec_.setPanel1(text);
    exec_.LogToMessageHandler(text);
    return;
  }
  // One sheet is created on first use and filled again for each later request.
  if (!detail_) {
    detail_ = new frmDetail(exec_.frame());
    windows::bindWidget(detail_);
  }
  detail_->setWindowTitle(listText(kDetailCaption));
  // Filled before it is shown, so the operator does not see the previous device's values.
  LoadEmulatorDetail(exec_.api.ConfigRecordset(), *detail_,
                     [this](const std::string& text) { exec_.LogToMessageHandler(text); });
  detail_->show();
  ui::applyPlacement(*detail_, ui::Placement{0, 0, kDetailWidthTwips, kDetailHeightTwips, ui::kWindowNormal});
  detail_->raise();
  detail_->activateWindow();
  detail_->Activate();
}

// ---- The connection status query -----------------------------------------------------------

void frmVorMain::cmdRefresh_Click() {
  // The refill at the end of the query reads the widths from the settings, so widths the operator
  // has just changed are saved first.
  IgnoringFailure([&] { saveListSettings(); });
  StatusPollCount = 0;
  IgnoringFailure([&] { exec_.api.OpenNemDatabase(); });
  IgnoringFailure([&] {
    // The object of an unfinished query is let go before a new one is created. If creation fails,
    // the calls below fail one by one and the poll runs to its limit.
    ConnectionStatusObject.release();
    ConnectionStatusObject = bus::Object::create("Zep.ConnectionStatus");
  });
  IgnoringFailure([&] {
    db::Recordset& nems = exec_.api.NemRecordset();
    if (nems.RecordCount() <= 0) return;
    for (nems.MoveFirst(); !nems.Eof(); nems.MoveNext()) {
      // Each record has its own guard, so one that cannot be read or loaded does not keep the rest
      // from the query.
      IgnoringFailure([&] {
        ConnectionStatusObject.call("LoadNems", {values::toText(nems.Fields("NemidDescription").Value()),
                                                 OstranApi::TrimIPAddress(values::toText(nems.Fields("Nem_IP_Address").Value()))});
      });
    }
  });
  IgnoringFailure([&] {
    const MDIMain* frame = exec_.frame();
    // The handle is 0 when there is no frame.
    ConnectionStatusObject.call("GetAllNemInfo", {static_cast<std::int32_t>(frame ? frame->MainWindowHandle() : 0)});
  });
  // Switched on even when the calls above failed: only the poll, by success or at its limit,
  // enables the button again.
  tmrDataReady.setEnabled(true);
  // The disabled button also marks a query as under way; autoRefreshTick starts none while it is
  // disabled.
  cmdRefresh->setEnabled(false);
  IgnoringFailure([&] { exec_.api.CloseNemDatabase(); });
}

void frmVorMain::tmrDataReady_Timer() {
  bool ready = false;
  // No object, or a call that fails, counts as not ready and uses up one poll.
  IgnoringFailure([&] { ready = ConnectionStatusObject && values::toBool(ConnectionStatusObject.call("IsDataReady").variant()); });
  if (ready) {
    // The timer stops before the refill, which makes bus calls of its own.
    tmrDataReady.setEnabled(false);
    cmdRefresh->setEnabled(true);
    IgnoringFailure([&] { RefreshListWithNemConnectionData(exec_.state.ConfigDatabasePath); });
    // The query is over; stray ticks that were already queued find it idle.
    StatusPollCount = 0;
    return;
  }
  // Polls come every 500 ms, so the wait is half of kStatusPollLimit in seconds. At the limit the
  // failure is shown, and the list is still refilled with what can be had.
  if (++StatusPollCount >= static_cast<std::int32_t>(kStatusPollLimit)) {
    tmrDataReady.setEnabled(false);
    cmdRefresh->setEnabled(true);
    exec_.setPanel1(std::string(kStatusFailed));
    IgnoringFailure([&] { RefreshListWithNemConnectionData(exec_.state.ConfigDatabasePath); });
  }
}

void frmVorMain::autoRefreshTick() {
  std::int32_t period = 0;
  IgnoringFailure([&] { period = values::toLong(values::Variant{RefreshPeriod}); });
  // A period of 0, or one that cannot be read as a number, turns the automatic refresh off.
  if (period == 0) return;
  if (++RefreshCounter < period) return;
  // Reset whether or not a refresh follows. With a period of 1800 the 1800th tick is due; if a
  // query is running then, that turn is skipped and the next comes 1800 ticks later.
  RefreshCounter = 0;
  if (cmdRefresh->isEnabled() && refresh) refresh();
}

}  // namespace vor::ostran

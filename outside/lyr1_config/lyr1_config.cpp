/*
 * Shows the Lyr1 function keys in a grid, where each key's text and transmit mark can be edited,
 * and writes them back to the configuration database. Calls from outside arrive at a bus class,
 * whose instances all work on the one Lyr1Editor; it holds the open form, the database path and
 * who started it. A configurator must hand over its database before the form is shown, because the
 * call is ignored while the editor is open. The form reads the keys on loading and writes them on
 * a confirmed save. Save, cancel and closing the window all end in FormUnloaded, after which the
 * editor can be shown again.
 */
#include "outside/lyr1_config/lyr1_config.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config_control/malvordata/kestra_data.h"
#include "display_station/keys/common/editor_session.h"
#include "display_station/keys/common/key_store.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/bus/in_process.h"
#include "platform/ui/grid_tab.h"
#include "platform/ui/message_box.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"

namespace vor::lyr1 {

namespace {

// The text column's editor, held to the field's size.
class SizedText : public QStyledItemDelegate {
 public:
  explicit SizedText(QObject* parent) : QStyledItemDelegate(parent) {}
  // Read each time a cell editor is created, so the size Load sets holds for editors opened after
  // it.
  int size = 255;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, o, i);
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setMaxLength(size);
    return w;
  }
};

// The key table: Tab and Shift+Tab pass over the cells that take no input
// (the key names and the keys the station does not use), so what is typed
// after a Tab lands in a cell that takes it. Past the last such cell (before
// the first) Tab (Shift+Tab) leaves the grid for the buttons, with the
// cell's editor open or not: the edit is kept and the editor closed.
class KeyGrid : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

 protected:
  // Only the Tab moves are changed. Arrow keys and the rest keep the table's own behaviour, as
  // does a grid with no current cell.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const QModelIndex at = currentIndex();
    if ((action != MoveNext && action != MovePrevious) || !at.isValid())
      return QTableWidget::moveCursor(action, modifiers);
    const auto to = tabTarget(at, action == MovePrevious);
    // None: the current cell, which a key press takes as no move, so the
    // focus goes on to the next control.
    return to ? model()->index(to->first, to->second) : at;
  }

  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    const bool back = hint == QAbstractItemDelegate::EditPreviousItem;
    if ((back || hint == QAbstractItemDelegate::EditNextItem) && !tabTarget(currentIndex(), back)) {
      // The view would open the same cell's editor again, its text all
      // selected for the next key to replace.
      QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
      // Called by its class name because the item view's own override may turn the Tab into a move
      // between cells again. The argument is true for forward.
      QWidget::focusNextPrevChild(!back);
      return;
    }
    QTableWidget::closeEditor(editor, hint);
  }

 private:
  // Gives the next cell that takes input in the Tab direction, or nothing if there is none or no
  // cell is current. Both callers take nothing as the sign to leave the grid.
  std::optional<std::pair<int, int>> tabTarget(const QModelIndex& at, bool back) const {
    if (!at.isValid()) return std::nullopt;
    return ui::tabCell(at.row(), at.column(), 0, rowCount() - 1, columnCount(), back, [this](int row, int column) {
      const Qt::ItemFlags flags = model()->index(row, column).flags();
      // A key name is enabled but neither editable nor checkable, and the cells of an unused key
      // have no flags, so both fail here. Changing the flags set in Load changes where Tab stops.
      return (flags & Qt::ItemIsEnabled) && (flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    });
  }
};

// The second button, No, is the default, so pressing Enter without reading neither saves nor
// throws away edits.
constexpr int kQuestion = ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2;

}  // namespace

Lyr1Editor& Lyr1Editor::instance() {
  static Lyr1Editor editor;
  return editor;
}

// Runs when a bus object is made and when it goes, so a configurator's path does not carry over to
// the next user. With the form open the path stays, because saving still needs it.
void Lyr1Editor::InstanceChanged() {
  // Who started the open editor stays with it.
  if (EditorOpen) return;
  StartedByVorconfig = false;
  ConfigDatabasePath.clear();
}

void Lyr1Editor::Show(std::int32_t top, std::int32_t left) {
  if (EditorOpen) return;
  EditorOpen = true;
  // FormUnloaded clears the pointer, so showing the editor after a close builds a new form and
  // reads the keys again.
  if (!form_) {
    form_ = new frmLyr1FunctionKeys(*this);
    form_->Load();
  }
  // The arguments come as top, left, while move() takes the horizontal position first.
  form_->move(keys::Low16(left), keys::Low16(top));
  // Changing a window flag hides a visible widget in Qt, so this has to come before show().
  form_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  form_->show();
}

void Lyr1Editor::Unload() {
  if (form_) form_->Unload();
}

// Worked out anew for each load and save: the configurator's database if one was handed over,
// otherwise the one KestraData gives for the user.
std::string Lyr1Editor::DatabasePath() const {
  if (StartedByVorconfig) return ConfigDatabasePath;
  kestra::KestraData control;
  return control.GetUSERidFullDatabasePATH();
}

void Lyr1Editor::NotifyConfiguratorDone() { keys::CallConfiguratorBack(ConfigDatabasePath, "Lyr1AllfunctionsDone"); }

void Lyr1Editor::NotifyLyr1(std::int32_t lParam) {
  try {
    auto api = bus::createInProcess<ostrankit::VorAPICustom>(ostrankit::kVersionIndependentProgId);
    api->PostLyr1ConfigDoneMessage("Port:", lParam);
  } catch (const std::exception&) {
    // Without the API library the stations read their keys at their next start.
  }
}

// The form is still inside its closeEvent when it calls this, so it is deleted later and not at
// once. EditorOpen is reset before the callback, which may therefore show the editor again.
void Lyr1Editor::FormUnloaded(QWidget* form) {
  if (form == form_.data()) form_.clear();
  EditorOpen = false;
  form->deleteLater();
  if (onFormUnloaded) onFormUnloaded();
}

// ---- the form ---------------------------------------------------------------------

frmLyr1FunctionKeys::frmLyr1FunctionKeys(Lyr1Editor& owner) : owner_(owner) {
  setObjectName(QStringLiteral("frmLyr1FunctionKeys"));
  setWindowTitle(QStringLiteral("Lyr1 Function Key Configuration"));
  grid_ = new KeyGrid(kLyr1KeyCount, 3, this);
  grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Function Key"), QStringLiteral("Text String"), QStringLiteral("Transmit")});
  grid_->verticalHeader()->hide();
  grid_->setColumnWidth(0, 100);
  grid_->setColumnWidth(1, 260);
  grid_->setColumnWidth(2, 70);
  // The table does not take ownership of a column delegate, so the grid is made its parent to have
  // it deleted in time.
  grid_->setItemDelegateForColumn(1, new SizedText(grid_));
  ok_ = new QPushButton(QStringLiteral("Save"), this);
  ok_->setObjectName(QStringLiteral("cmdOK"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("StatusBar1"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
  layout->addWidget(status_);
  resize(470, 450);
  connect(ok_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  connect(grid_, &QTableWidget::itemChanged, this, [this] { changed_ = true; });
  windows::bindWidget(this);
}

QString frmLyr1FunctionKeys::StatusText() const { return status_->currentMessage(); }

void frmLyr1FunctionKeys::Load() {
  int size = kLyr1TextSize;
  int held = 0;
  // A failed read does not stop the form: the reason goes to the status bar and the grid is filled
  // from keys_ as it stands.
  if (auto failure = ReadLyr1Keys(owner_.DatabasePath(), keys_, &size, &held))
    status_->showMessage(QString::fromStdString("Error Opening DataBase=" + *failure));
  else if (held > 0)
    status_->showMessage(held == 1 ? QStringLiteral("1 text was longer than its column holds and was cut to fit")
                                   : QStringLiteral("%1 texts were longer than their columns hold and were cut to fit").arg(held));
  // The cast relies on the constructor having put a SizedText on column 1. A size of zero or less
  // falls back to kLyr1TextSize.
  static_cast<SizedText*>(grid_->itemDelegateForColumn(1))->size = size > 0 ? size : kLyr1TextSize;
  // Setting the items would raise itemChanged and mark the form as edited, and cancel would then
  // ask about changes nobody made.
  const QSignalBlocker quiet(grid_);
  for (int k = 1; k <= kLyr1KeyCount; ++k) {
    // Keys count from 1, the array and the grid rows from 0: key 1 is keys_[0] in row 0.
    const auto& e = keys_[static_cast<std::size_t>(k - 1)];
    auto* label = new QTableWidgetItem(QString::fromStdString(keys::KeyLabel(k)));
    label->setFlags(Qt::ItemIsEnabled);
    auto* text = new QTableWidgetItem(QString::fromStdString(e.Text));
    auto* transmit = new QTableWidgetItem;
    transmit->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    transmit->setCheckState(e.Transmit ? Qt::Checked : Qt::Unchecked);
    if (IsUnusedKey(k)) {
      for (auto* item : {label, text, transmit}) item->setFlags(Qt::NoItemFlags);
    }
    grid_->setItem(k - 1, 0, label);
    grid_->setItem(k - 1, 1, text);
    grid_->setItem(k - 1, 2, transmit);
  }
  changed_ = false;
}

void frmLyr1FunctionKeys::save() {
  if (ui::showMessageBox("Are you sure you want to save?", kQuestion, "Exit Lyr1 Function Key Configuration") != ui::kAnswerYes) return;
  // Moving to a cell no editor opens on commits a pending edit.
  grid_->setCurrentCell(0, 0);
  // The edits go into a copy, and keys_ takes them only after the write has succeeded. On failure
  // the form stays open with the edits still in the grid.
  Lyr1Keys rows = keys_;
  for (int k = 1; k <= kLyr1KeyCount; ++k) {
    if (IsUnusedKey(k)) continue;  // kept as read
    auto& e = rows[static_cast<std::size_t>(k - 1)];
    e.Text = grid_->item(k - 1, 1)->text().toStdString();
    e.Transmit = grid_->item(k - 1, 2)->checkState() == Qt::Checked;
  }
  if (auto failure = SaveLyr1Keys(owner_.DatabasePath(), rows)) {
    status_->showMessage(QString::fromStdString("Error Saving=" + *failure));
    return;
  }
  keys_ = rows;
  end();
}

// Asks only when a cell has changed. A confirmed cancel leaves through end() like a save, so the
// stations get the same kLyr1EditDone message.
void frmLyr1FunctionKeys::cancel() {
  if (changed_ && ui::showMessageBox("Exit Without Saving ?", kQuestion, "Exit Lyr1 Function Key Configuration") != ui::kAnswerYes)
    return;
  end();
}

void frmLyr1FunctionKeys::end() {
  owner_.NotifyLyr1(kLyr1EditDone);
  if (!owner_.StartedByVorconfig) {
    Unload();
    return;
  }
  // The configurator's callback may close or delete this form. The pointer becomes null on
  // deletion, so it must be tested before closing_ is read.
  QPointer<frmLyr1FunctionKeys> self(this);
  owner_.NotifyConfiguratorDone();
  if (self && !closing_) Unload();
}

void frmLyr1FunctionKeys::Unload() {
  if (closing_) return;
  // Tells closeEvent that the close comes from code, so it does not send the notices; end() has
  // sent its own by then.
  fromCode_ = true;
  close();
}

void frmLyr1FunctionKeys::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Set before the notices go out, because the configurator may answer by unloading the form.
  // Unload then returns at once, and a second close event is accepted without running FormUnloaded
  // twice.
  closing_ = true;
  if (!fromCode_) {
    QPointer<frmLyr1FunctionKeys> self(this);
    owner_.NotifyConfiguratorDone();
    owner_.NotifyLyr1(kLyr1EditClosed);
    // The form was deleted during the notices, so neither its members nor the owner reference may
    // be used any more.
    if (!self) return;
  }
  event->accept();
  owner_.FormUnloaded(this);
}

// ---- the class ------------------------------------------------------------------------

namespace {

constexpr std::int32_t kInvalidArgument = 5;

class Lyr1ConfigClass : public bus::Dispatch<Lyr1ConfigClass> {
 public:
  Lyr1ConfigClass() { Lyr1Editor::instance().InstanceChanged(); }
  ~Lyr1ConfigClass() override { Lyr1Editor::instance().InstanceChanged(); }

  static std::span<const bus::Method<Lyr1ConfigClass>> methods() {
    // The table is static because the returned span only points at it. The numbers that end each
    // row match the arguments the method reads: two, none and one.
    static const bus::Method<Lyr1ConfigClass> table[] = {
        {"ShowLyr1FKeyConfig", 0x60030000, &Lyr1ConfigClass::show, 2, 2},
        {"UnloadLyr1Forms", 0x60030001, &Lyr1ConfigClass::unload, 0, 0},
        {"SetLyr1StartedByVorconfig", 0x60030003, &Lyr1ConfigClass::startedByConfigurator, 1, 1},
    };
    return table;
  }
  bus::Value show(bus::CallArgs& a) {
    Lyr1Editor::instance().Show(a.lng(0), a.lng(1));
    return {};
  }
  bus::Value unload(bus::CallArgs&) {
    Lyr1Editor::instance().Unload();
    return {};
  }
  bus::Value startedByConfigurator(bus::CallArgs& a) {
    auto& editor = Lyr1Editor::instance();
    // While the form is open the call does nothing and reports no error, so a load and a later
    // save use the same database.
    if (editor.EditorOpen) return {};
    const std::string path = a.str(0);
    // The check comes before either field is set, so a refused path leaves the earlier start state
    // as it was and the caller gets the reason.
    if (auto why = keys::CheckConfigDatabase(path, {"Ly1FunctionKeys"}))
      throw bus::Error::server(kInvalidArgument, "SetLyr1StartedByVorconfig: " + *why);
    editor.StartedByVorconfig = true;
    editor.ConfigDatabasePath = path;
    return {};
  }
};

}  // namespace

bus::ServedClass Lyr1ConfigServedClass() {
  // Each call of the factory makes a new object, but none holds state of its own; they all act on
  // the shared editor.
  return {{kLyr1ConfigClassId, {kLyr1ConfigProgId}, {}, {}, "Lyr1ConfigClass"},
          [] { return std::make_unique<Lyr1ConfigClass>(); }};
}

}  // namespace vor::lyr1

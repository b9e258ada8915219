#include "display_station/keys/zandorkeys/key_grid_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>

#include <fmt/format.h>

#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "platform/bus/error.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/grid_tab.h"
#include "platform/ui/line_edit_menu.h"
#include "platform/ui/message_box.h"
#include "platform/windows/widget_window.h"

namespace vor::keys {

namespace {
constexpr int kTwipsPerPixel = 15;
int px(int twips) { return twips / kTwipsPerPixel; }
QRect px(const QRect& r) { return {px(r.x()), px(r.y()), px(r.width()), px(r.height())}; }
// Yes and No, a question icon, No the default.
constexpr int kQuestion = ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2;
}  // namespace

KeyGridForm::KeyGridForm(KeyEditors& owner, Design design) : owner_(owner), design_(std::move(design)) {
  setWindowTitle(QString::fromUtf8(design_.caption));
  QFont bold(QStringLiteral("Arial"));
  bold.setPointSizeF(9.75);
  bold.setBold(true);

  grid_ = new QTableWidget(design_.rows, static_cast<int>(design_.columns.size()), this);
  grid_->setObjectName(QStringLiteral("MSFlexGrid1"));
  grid_->setGeometry(px(design_.gridTwips));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  grid_->installEventFilter(this);
  for (int r = 0; r < design_.rows; ++r)
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setItem(r, c, new QTableWidgetItem);

  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("MSTextEntry"));
  text_->setFont(bold);
  text_->hide();
  // Every key pressed in the box is a change of the grid, the paste keys
  // too: its own filter sees them all, a paste key that brings nothing
  // included.
  ui::keepOwnKeyRule(text_);
  text_->installEventFilter(this);
  // And so is every change of its text the user makes without a key of the
  // box's own: Paste from its menu, the middle button, a drop.
  connect(text_, &QLineEdit::textEdited, this, [this] { owner_.session.GridChanged = true; });

  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("MSComboEntry"));
  ui::makeEditable(*combo_);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setFont(bold);
  combo_->resize(px(2205), px(360));
  combo_->hide();
  combo_->installEventFilter(this);
  combo_->lineEdit()->installEventFilter(this);
  // The list is worked with the mouse only: its box shows the choice and
  // takes no text, neither keys nor a paste nor a drop, and its menu offers
  // Copy alone.
  combo_->lineEdit()->setReadOnly(true);
  connect(combo_, &QComboBox::activated, this, [this] { owner_.session.GridChanged = true; });

  ok_ = new QPushButton(QStringLiteral("Save"), this);
  ok_->setObjectName(QStringLiteral("cmdOK"));
  ok_->setGeometry(px(design_.saveTwips));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_->setGeometry(px(design_.cancelTwips));
  if (design_.saveTip) {
    ok_->setToolTip(QString::fromUtf8(design_.saveTip));
    ok_->setFont(bold);
    cancel_->setToolTip(QString::fromUtf8(design_.cancelTip));
    cancel_->setFont(bold);
  }
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("StatusBar1"));
  status_->setSizeGripEnabled(false);

  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int oldRow, int oldColumn) {
    if (oldRow >= 0 && oldColumn >= 0) leaveCell(oldRow + 1, oldColumn);
    if (row >= 0 && column >= 0) enterCell(row + 1, column);
  });
  connect(grid_, &QTableWidget::cellClicked, this, [this] { gridClicked(); });
  auto hide = [this] {
    text_->hide();
    combo_->hide();
  };
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, hide);
  connect(grid_->horizontalScrollBar(), &QScrollBar::valueChanged, this, hide);
  connect(ok_, &QPushButton::clicked, this, [this] { save(); });
  // Found by its caption and closed by a posted WM_CLOSE like any window.
  windows::bindWidget(this);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
}


QString KeyGridForm::TextMatrix(int row, int column) const {
  if (row == 0) return grid_->horizontalHeaderItem(column) ? grid_->horizontalHeaderItem(column)->text() : QString();
  const QTableWidgetItem* item = grid_->item(row - 1, column);
  return item ? item->text() : QString();
}

void KeyGridForm::SetTextMatrix(int row, int column, const QString& text) {
  if (row == 0) {
    grid_->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
    return;
  }
  grid_->item(row - 1, column)->setText(text);
}

int KeyGridForm::Row() const { return grid_->currentRow() + 1; }
int KeyGridForm::Col() const { return grid_->currentColumn(); }
void KeyGridForm::SetCurrentCell(int row, int column) { grid_->setCurrentCell(row - 1, column); }
QString KeyGridForm::StatusText() const { return status_->currentMessage(); }

void KeyGridForm::ShowError(const std::string& text) { status_->showMessage(QString::fromStdString(text)); }

void KeyGridForm::SetTopmost(bool on) {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown) show();
}

int KeyGridForm::Ask(const char* text, int style) {
  SetTopmost(false);
  const int answer = ui::showMessageBox(text, style, design_.questionTitle);
  SetTopmost(true);
  return answer;
}

void KeyGridForm::BuildGrid() {
  QStringList headers;
  for (std::size_t c = 0; c < design_.columns.size(); ++c) {
    headers << QString::fromUtf8(design_.columns[c].header);
    grid_->setColumnWidth(static_cast<int>(c), px(design_.columns[c].widthTwips));
  }
  grid_->setHorizontalHeaderLabels(headers);
  QFont f = grid_->font();
  f.setPointSize(10);
  grid_->setFont(f);
  // A header shows whole, drawn bold too as the current column's is: a
  // column narrower than its header widens to it, and the widest column
  // gives that room up, so that the grid keeps its width.
  const QHeaderView* header = grid_->horizontalHeader();
  int taken = 0, widest = -1;
  for (int c = 0; c < grid_->columnCount(); ++c) {
    const int width = grid_->columnWidth(c), needed = header->sectionSizeHint(c);
    if (needed > width) {
      taken += needed - width;
      grid_->setColumnWidth(c, needed);
    } else if (widest < 0 || width > grid_->columnWidth(widest)) {
      widest = c;
    }
  }
  if (taken > 0 && widest >= 0)
    grid_->setColumnWidth(widest, std::max(grid_->columnWidth(widest) - taken, header->sectionSizeHint(widest)));
  QStringList choices;
  for (auto c : FunctionChoiceList()) choices << QString::fromUtf8(c.data(), static_cast<int>(c.size()));
  if (design_.sortedList) choices.sort(Qt::CaseInsensitive);
  combo_->addItems(choices);
}

void KeyGridForm::ReadStore(TextSizes& sizes) {
  auto report = [this](const std::string& t) { ShowError(t); };
  KeyStore store;
  if (!store.Open(owner_.DatabasePath(), report)) return;
  const KeyStore::Held read = store.Read(owner_.session.Buttons, owner_.session.FunctionKeys, report);
  // Both tables are read; this editor speaks of its own.
  const int held = EditorNumber() == 1 ? read.keys : read.buttons;
  sizes = store.Sizes();
  store.Close(report);
  if (held > 0)
    ShowError(held == 1 ? std::string("1 text was longer than its column holds and was cut to fit")
                        : fmt::format("{} texts were longer than their columns hold and were cut to fit", held));
}

void KeyGridForm::LoadStep(const char* step, const std::function<void()>& fn) {
  try {
    if (owner_.onLoadStep) owner_.onLoadStep(step);
    fn();
  } catch (const std::exception& e) {
    const auto* be = dynamic_cast<const bus::Error*>(&e);
    ShowError("Error Load Event=" + (be ? be->text() : std::string(e.what())));
  }
}

void KeyGridForm::FitRows() {
  for (int r = 0; r < design_.rows; ++r) grid_->setRowHeight(r, combo_->height());
}

void KeyGridForm::placeOver(QWidget* editor, int row, int column, bool textBox) {
  const QRect cell = grid_->visualItemRect(grid_->item(row - 1, column));
  const QPoint at = grid_->viewport()->mapTo(this, cell.topLeft());
  if (textBox)
    editor->setGeometry(at.x(), at.y(), cell.width() + 1, std::max(cell.height() - 1, 1));
  else
    editor->setGeometry(at.x(), at.y(), cell.width(), editor->height());
  editor->raise();
}

void KeyGridForm::enterCell(int row, int column) {
  if (!Editable(row)) return;
  try {
    if (column == design_.comboColumn) {
      combo_->setEditText(TextMatrix(row, column));
      placeOver(combo_, row, column, false);
      combo_->show();
      text_->hide();
    } else if (TextColumn(column)) {
      text_->setMaxLength(TextSize(column));
      text_->setText(TextMatrix(row, column));
      placeOver(text_, row, column, true);
      text_->show();
      combo_->hide();
      text_->setFocus();
      text_->selectAll();
    } else {
      text_->hide();
      combo_->hide();
    }
  } catch (const std::exception& e) {
    ShowError(design_.enterError + std::string(e.what()));
  }
}

void KeyGridForm::leaveCell(int row, int column) {
  if (!Editable(row)) return;
  try {
    if (column == design_.comboColumn) {
      // Only an entry of the list is a key's function.
      const QString choice = combo_->currentText();
      if (combo_->findText(choice, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) StoreChoice(row, choice);
    } else if (TextColumn(column)) {
      StoreText(row, column, text_->text());
    }
  } catch (const std::exception& e) {
    ShowError(design_.leaveError + std::string(e.what()));
  }
}

bool KeyGridForm::StoreText(int row, int column, const QString& text) {
  SetTextMatrix(row, column, text);
  return true;
}

void KeyGridForm::StoreChoice(int row, const QString& choice) { SetTextMatrix(row, design_.comboColumn, choice); }

void KeyGridForm::gridClicked() {
  // Only the middle text column takes a click, in both editors.
  if (Col() != 2) return;
  text_->show();
  text_->setFocus();
}

bool KeyGridForm::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  if (watched == combo_ || watched == combo_->lineEdit()) {
    // The list is worked with the mouse only.
    return key || event->type() == QEvent::ShortcutOverride;
  }
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    // Tab moves between the cells as in the text box, never out of the grid.
    const auto* k = static_cast<QKeyEvent*>(event);
    if (const int tab = tabKey(*k)) {
      moveByTab(tab < 0);
      return true;
    }
  }
  if (watched == text_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    owner_.session.GridChanged = true;
    if (ui::pasteByKey(text_, k)) return true;
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      moveByEnter();
      return true;
    }
    // Tab goes on to the next cell (Shift+Tab back), not to the buttons, so
    // a blank typed next lands in a cell rather than pressing Save.
    if (const int tab = tabKey(*k)) {
      moveByTab(tab < 0);
      return true;
    }
    const QString typed = k->text();
    if (Capitals(Col()) && typed.size() == 1 && typed[0] >= QLatin1Char('a') && typed[0] <= QLatin1Char('z')) {
      QKeyEvent upper(QEvent::KeyPress, k->key(), k->modifiers(), typed.toUpper(), k->isAutoRepeat(), 1);
      text_->event(&upper);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int KeyGridForm::tabKey(const QKeyEvent& k) {
  // Tab with Ctrl or Alt is no move between cells.
  if (k.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return 0;
  if (k.key() == Qt::Key_Backtab || (k.key() == Qt::Key_Tab && (k.modifiers() & Qt::ShiftModifier))) return -1;
  return k.key() == Qt::Key_Tab ? 1 : 0;
}

bool KeyGridForm::EditedCell(int row, int column) const {
  return Editable(row) && (TextColumn(column) || column == design_.comboColumn);
}

void KeyGridForm::moveByEnter() {
  const int row = Row(), column = Col();
  if (row < 1 || column < 0) return;
  const int to = ColumnAfterEnter(column);
  if (to != column) moveTo(row, to);
}

void KeyGridForm::moveByTab(bool back) {
  const int row = Row(), column = Col();
  if (row < 1 || column < 0) return;
  // Before the first or past the last such cell the current cell stays.
  if (const auto to = ui::tabCell(row, column, 1, design_.rows, grid_->columnCount(), back,
                                  [this](int r, int c) { return EditedCell(r, c); }))
    moveTo(to->first, to->second);
}

void KeyGridForm::moveTo(int row, int column) {
  grid_->setFocus();
  text_->hide();
  // Leaving the cell stores the text box's text; entering the next one
  // shows its editor.
  SetCurrentCell(row, column);
}

void KeyGridForm::save() {
  if (Ask("Are you sure you want to save?", kQuestion) != ui::kAnswerYes) return;
  // Leaving the cell being edited stores it.
  if (Row() >= 1) SetCurrentCell(Row(), 0);
  text_->hide();
  combo_->hide();
  auto report = [this](const std::string& t) { ShowError(t); };
  KeyStore store;
  if (!store.Open(owner_.DatabasePath(), report)) return;
  if (auto failure = Write(store)) {
    store.Close(report);
    ShowError(design_.saveError + *failure);
    return;
  }
  store.Close(report);
  try {
    owner_.NotifyLyr2EditDone();
  } catch (const std::exception& e) {
    const auto* be = dynamic_cast<const bus::Error*>(&e);
    ShowError(design_.saveError + (be ? be->text() : std::string(e.what())));
    return;
  }
  end();
}

void KeyGridForm::cancel() {
  if (owner_.session.GridChanged &&
      Ask("Exit Without Saving ?", kQuestion | ui::kSetForeground) != ui::kAnswerYes)
    return;
  try {
    owner_.NotifyLyr2EditDone();
  } catch (const std::exception&) {
    // Cancel goes on whatever the station windows heard.
  }
  end();
}

void KeyGridForm::end() {
  if (!owner_.session.StartedByVorconfig) {
    Unload();
    return;
  }
  QPointer<KeyGridForm> self(this);
  owner_.NotifyConfiguratorDone();
  // A configurator that has gone cannot unload the editor: it ends here.
  if (self && !closing_) Unload();
}

void KeyGridForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = status_->sizeHint().height();
  status_->setGeometry(0, height() - h, width(), h);
}

void KeyGridForm::Unload() {
  if (closing_) return;
  fromCode_ = true;
  close();
}

void KeyGridForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  closing_ = true;
  if (!fromCode_) {
    // Closed by the user from the window menu (or a posted close). The
    // configurator hears of it first and may at once ask for another editor
    // while this one is still reporting back: from here on the editor counts
    // as closed, so that request is not dropped.
    owner_.session.EditorOpen = owner_.AnyOpen();
    QPointer<KeyGridForm> self(this);
    owner_.NotifyConfiguratorDone();
    try {
      owner_.NotifyLyr2EditClosed();
    } catch (const std::exception&) {
    }
    if (!self) return;
  }
  event->accept();
  owner_.FormUnloaded(this);
}

}  // namespace vor::keys

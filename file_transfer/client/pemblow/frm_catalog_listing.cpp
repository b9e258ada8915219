/*
 * Builds the catalog listing window and its sort dialog out of absolutely placed widgets and joins
 * them to a CatalogListing core. User events run from a widget through a lambda into listing_, and
 * the core works back through the view methods here, which reach a widget by a stored pointer or
 * by its object name. The object names are therefore part of the contract, and the widgets must
 * exist before LoadCatalogList runs at the end of the constructor. The sort dialog acts on the
 * same listing: it turns two keys and two orders into a query, refills the list and then stores
 * the choices.
 */
#include "file_transfer/client/pemblow/frm_catalog_listing.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

#include <functional>

#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/text_pane.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"

namespace vor::pemblow {
namespace {

int lpx(double twips) { return values::pixelsFromTwips(twips); }
QString lq(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QFont captionFont(double points) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  f.setBold(true);
  return f;
}

QFont fixedFont(double points, bool bold) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// The parent is passed last, so W needs a constructor that takes the arguments and then the
// parent, which from then on owns the widget. `at` is relative to that parent. The object name is
// what control() searches for.
template <class W, class... Args>
W* place(QWidget* parent, const char* name, QRect at, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QLatin1String(name));
  w->setGeometry(at);
  return w;
}

// CatSelection: the key-up and mouse-up of the list run once the list has
// taken the key or click; a key-down or mouse-down clears the status.
class CatalogList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  // Each of these callbacks may stay empty. They hang on input events alone, so a selection
  // changed from code, as by SelectRow, does not set off the core's processing again.
  std::function<void()> pressed;
  std::function<void()> keyUp;
  std::function<void()> plainLeftClickUp;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (pressed) pressed();
    QListWidget::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    QListWidget::keyReleaseEvent(e);
    // A held arrow key sends a stream of auto-repeat releases; skipping them leaves one call, at
    // the real release, however many rows the key ran over.
    if (!e->isAutoRepeat() && keyUp) keyUp();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (pressed) pressed();
    QListWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QListWidget::mouseReleaseEvent(e);
    // A click with Shift, Ctrl or Alt is still building a selection, so it is left alone; the
    // release of that key then arrives in keyReleaseEvent and processes the result. buttons() no
    // longer holds the released button, so NoButton means that no other one is down.
    const auto held = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->button() == Qt::LeftButton && e->buttons() == Qt::NoButton && !held && plainLeftClickUp) plainLeftClickUp();
  }
};

// txtFileName: a double click shows its text in the file viewer.
class FileNameBox : public ui::PlainTextPane {
 public:
  using ui::PlainTextPane::PlainTextPane;
  std::function<void()> doubleClicked;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    if (doubleClicked) doubleClicked();
  }
};

constexpr double kListingWidth = 9270;
constexpr double kListingHeight = 6825;

}  // namespace

// The caption's font made smaller where this machine's stand-in for the
// design's font would not fit the caption into its control.
void FitCaption(QWidget* w, const QString& text, bool wrapped) {
  // Starts from the font the widget has now, so the caption font and the geometry must be set
  // first. Steps down by a quarter point until the text fits or 6 points are reached: from 9.75
  // that is at most 15 steps, and at 6 the text is taken unmeasured.
  QFont f = w->font();
  const QRect room = w->contentsRect().adjusted(0, 0, wrapped ? 0 : -8, 0);
  const int flags = wrapped ? Qt::TextWordWrap : Qt::TextSingleLine;
  while (f.pointSizeF() > 6) {
    const QRect needed = QFontMetrics(f).boundingRect(room, flags, text);
    if (needed.width() <= room.width() && needed.height() <= room.height()) break;
    f.setPointSizeF(f.pointSizeF() - 0.25);
  }
  w->setFont(f);
}

QRect ListingRect(double left, double top, double width, double height) {
  return QRect(lpx(left), lpx(top), lpx(width), lpx(height));
}

// ---- frmCatalogListing ------------------------------------------------------------------------

frmCatalogListing::frmCatalogListing(ClientState& state, QWidget* parent)
    : QDialog(parent), state_(state), listing_(state, *this) {
  setObjectName(QStringLiteral("frmCatalogListing"));
  setWindowTitle(QStringLiteral("Kestra Vor File Transfer Catalog Functions"));
  setModal(true);
  setFixedSize(lpx(kListingWidth), lpx(kListingHeight));
  const QFont caption = captionFont(9.75);
  const auto label = [&](const char* name, const char* text, QRect at, bool wrapped = false) {
    auto* l = place<QLabel>(this, name, at, QString::fromUtf8(text));
    l->setFont(caption);
    l->setWordWrap(wrapped);
    FitCaption(l, l->text(), wrapped);
    return l;
  };
  // Auto-default is off because Qt would otherwise let Enter, typed in one of the text boxes,
  // press a button of the dialog.
  const auto button = [&](const char* name, const char* text, QRect at) {
    auto* b = place<QPushButton>(this, name, at, QString::fromUtf8(text));
    b->setFont(caption);
    b->setAutoDefault(false);
    FitCaption(b, b->text(), false);
    return b;
  };
  label("lblVolumeid", "Ferrule Catalog Volume ID =", ListingRect(90, 90, 2730, 240));
  place<QLineEdit>(this, "txtVolume", ListingRect(2895, 60, 990, 315))->setFont(caption);
  label("lblDateTime", "Catalog Time Stamp =", ListingRect(4275, 90, 2130, 240));
  place<QLineEdit>(this, "txtTimeStamp", ListingRect(6465, 60, 2595, 315))->setFont(caption);

  // Entry i of both arrays, of the captions and of SortByColumn belongs to the same column. Column
  // 1 runs from 1065 to 2085 twips and column 2 starts at 2160, a gap of 75. If kCatalogColumns
  // grew without new entries here, the rest would be zero and those buttons would have no width.
  constexpr std::array<double, kCatalogColumns> lefts{120, 1065, 2160, 3585, 4620, 5700, 6795, 7875};
  constexpr std::array<double, kCatalogColumns> widths{855, 1020, 1350, 1005, 1000, 1000, 1000, 1000};
  for (int i = 0; i < kCatalogColumns; ++i) {
    const auto at = static_cast<std::size_t>(i);
    auto* b = place<QPushButton>(this, "cmdButtons", ListingRect(lefts[at], 465, widths[at], 345), lq(kCatalogColumnCaptions[at]));
    b->setProperty("Index", i);
    b->setFont(captionFont(8.25));
    b->setAutoDefault(false);
    FitCaption(b, b->text(), false);
    connect(b, &QPushButton::clicked, this, [this, i] { listing_.SortByColumn(i); });
  }

  auto* list = place<CatalogList>(this, "CatSelection", ListingRect(75, 870, 9075, 3765));
  list->setFont(fixedFont(9.75, false));
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setUniformItemSizes(true);
  list->pressed = [this] { SetStatusText(""); };
  list->keyUp = [this] { listing_.ProcessCatalogSelection(); };
  list->plainLeftClickUp = [this] { listing_.ProcessCatalogSelection(); };
  list_ = list;

  label("lblfilename", "File Name(s):", ListingRect(135, 4845, 1245, 240));
  auto* names = place<FileNameBox>(this, "txtFileName", ListingRect(1500, 4755, 3390, 1410));
  names->setFont(fixedFont(9.75, false));
  names->setLineWrapMode(QPlainTextEdit::NoWrap);
  names->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  names->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  names->setToolTip(QStringLiteral("Double click text box to view list in File Viewer"));
  names->doubleClicked = [this] { listing_.ViewFileNames(); };
  fileNames_ = names;
  label("lblCount", "# Files Selected", ListingRect(5310, 4890, 900, 480), true);
  place<QLineEdit>(this, "txtCount", ListingRect(6360, 4965, 870, 315))->setFont(caption);

  auto* abort = button("cmdAbort", "Abort Selection", ListingRect(180, 5295, 1095, 735));
  abort->setToolTip(QStringLiteral("Abort the current selection list"));
  abort->hide();
  connect(abort, &QPushButton::clicked, this, [this] { listing_.AbortSelection(); });
  connect(button("cmdSort", "Custom Sort", ListingRect(5070, 5565, 1350, 630)), &QPushButton::clicked, this,
          [this] { cmdSort_Click(); });
  connect(button("cmdOK", "Ok", ListingRect(7065, 5565, 990, 630)), &QPushButton::clicked, this, [this] { listing_.Ok(); });
  connect(button("cmdClose", "Cancel", ListingRect(8070, 5565, 1020, 630)), &QPushButton::clicked, this,
          [this] { listing_.Cancel(); });

  status_ = place<QLabel>(this, "StatusBar1", ListingRect(0, kListingHeight - 330, kListingWidth, 330));
  status_->setFrameShape(QFrame::Panel);
  status_->setFrameShadow(QFrame::Sunken);

  // Comes last: listing_ received this window as its view before a widget existed, and a view call
  // made earlier would meet null pointers or make control() throw.
  listing_.LoadCatalogList();
}

// The close is queued, so it runs from the event loop once the window is shown rather than in the
// middle of its own show event.
void frmCatalogListing::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A list that did not load closes the window as soon as it shows.
  if (listing_.LoadFailed) QMetaObject::invokeMethod(this, [this] { QDialog::reject(); }, Qt::QueuedConnection);
}

// Esc and the title bar end here. Normally the core's Cancel decides and the window stays open
// until something hides it; after a failed load there is nothing to cancel, so the dialog closes
// directly.
void frmCatalogListing::reject() {
  if (listing_.LoadFailed) return QDialog::reject();
  listing_.Cancel();
}

void frmCatalogListing::cmdSort_Click() {
  frmCustomSort dialog(*this, this);
  dialog.exec();
}

std::string frmCatalogListing::StatusText() const { return status_->text().toStdString(); }

// Searches children at any depth and gives the first match. An unknown name throws, so callers use
// the result without a null test.
QWidget* frmCatalogListing::control(std::string_view name) const {
  if (auto* w = findChild<QWidget*>(lq(name))) return w;
  throw values::RuntimeError(values::err::ObjectRequired);
}

void frmCatalogListing::ClearList() { list_->clear(); }

// Adds below the rows already there, so a refill needs ClearList first. The rows go in by a single
// addItems call, not one by one.
void frmCatalogListing::AddListRows(const std::vector<std::string>& rows) {
  QStringList texts;
  texts.reserve(static_cast<int>(rows.size()));
  for (const auto& row : rows) texts.push_back(QString::fromStdString(row));
  list_->addItems(texts);
}

int frmCatalogListing::RowCount() const { return list_->count(); }

int frmCatalogListing::SelectedCount() const {
  // The selection's ranges cover each selected row once.
  int count = 0;
  // With rows 2 to 4 and row 7 selected the ranges have heights 3 and 1, giving 4, and no row is
  // visited by itself.
  for (const QItemSelectionRange& range : list_->selectionModel()->selection()) count += range.height();
  return count;
}

bool frmCatalogListing::RowSelected(int row) const {
  return list_->selectionModel()->isSelected(list_->model()->index(row, 0));
}

std::string frmCatalogListing::RowText(int row) const {
  const QListWidgetItem* item = list_->item(row);
  return item ? item->text().toStdString() : std::string();
}

void frmCatalogListing::DeselectRow(int row) {
  list_->selectionModel()->select(list_->model()->index(row, 0), QItemSelectionModel::Deselect);
}

// Select without a clear flag adds the row to the selection. With `current` the keyboard position
// moves there too and the row is scrolled into view; without it the current row stays where it
// was.
void frmCatalogListing::SelectRow(int row, bool current) {
  const QModelIndex index = list_->model()->index(row, 0);
  if (current) {
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
    list_->scrollTo(index);
  } else {
    list_->selectionModel()->select(index, QItemSelectionModel::Select);
  }
}

int frmCatalogListing::CurrentRow() const { return list_->currentRow(); }

std::string frmCatalogListing::Text(std::string_view name) const {
  QWidget* w = control(name);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    // One entry a line, each line ended by CR LF.
    QString s = text->toPlainText();
    s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return s.toStdString();
  }
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmCatalogListing::SetText(std::string_view name, const std::string& text) {
  QWidget* w = control(name);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->setText(QString::fromStdString(text));
  if (auto* box = qobject_cast<QPlainTextEdit*>(w)) return box->setPlainText(QString::fromStdString(text));
  throw values::RuntimeError(values::err::NoSuchMember);
}

void frmCatalogListing::AppendFileName(const std::string& entry) {
  // Writes through a cursor of its own instead of rewriting the box. The line feed after each
  // entry leaves the next one at the start of a fresh line.
  QTextCursor end(fileNames_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdString(entry) + QLatin1Char('\n'));
}

void frmCatalogListing::SetStatusText(const std::string& text) { status_->setText(QString::fromStdString(text)); }
void frmCatalogListing::SetEnabled(std::string_view name, bool enabled) { control(name)->setEnabled(enabled); }
void frmCatalogListing::SetVisible(std::string_view name, bool visible) { control(name)->setVisible(visible); }
// A click delivered here can enter listing_ again while the core method that asked for it is still
// running.
void frmCatalogListing::processPendingEvents() { ui::pumpEvents(); }
void frmCatalogListing::Hide() { hide(); }

// ---- frmCustomSort ------------------------------------------------------------------------------

namespace {

constexpr const char* kSortSections[] = {"cmbPrimary", "cmbSecondary", "optPriOrder", "optSecondaryOrder"};

}  // namespace

frmCustomSort::frmCustomSort(frmCatalogListing& listing, QWidget* parent) : QDialog(parent), listing_(listing) {
  setObjectName(QStringLiteral("frmCustomSort"));
  setWindowTitle(QStringLiteral("Custom Sort Selection"));
  setModal(true);
  setFixedSize(lpx(7620), lpx(4515));
  setFont(captionFont(9.75));
  // The rectangles nest: frameAt is relative to the dialog, comboAt and orderAt to that frame, and
  // the option's position to the Sort Order box inside it.
  struct Key {
    const char* frame;
    QRect frameAt;
    const char* combo;
    QRect comboAt;
    QRect orderAt;
    const char* option;
    double optionLeft, optionTop;
  };
  const Key keys[] = {{"Primary Sort Selection", ListingRect(315, 120, 7125, 1710), "cmbPrimary", ListingRect(270, 555, 3435, 360),
                       ListingRect(3960, 420, 2880, 1080), "optPriOrder", 450, 300},
                      {"Secondary Sort Selection", ListingRect(300, 1935, 7110, 1710), "cmbSecondary",
                       ListingRect(270, 525, 3435, 360), ListingRect(3945, 405, 2880, 1080), "optSecondaryOrder", 465, 315}};
  const char* defaults[] = {"NAME", "PASSWORD"};
  for (int k = 0; k < 2; ++k) {
    auto* frame = new QGroupBox(QString::fromUtf8(keys[k].frame), this);
    frame->setGeometry(keys[k].frameAt);
    auto* box = place<QComboBox>(frame, keys[k].combo, keys[k].comboAt);
    ui::makeEditable(*box);
    // Enter on a typed text must not add it to the list, or chosenEntry would then accept it as a
    // key.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view key : kCustomSortKeys) box->addItem(lq(key));
    // Radio buttons exclude each other within one parent, so a box for each key keeps the two
    // orders independent.
    auto* order = new QGroupBox(QStringLiteral("Sort Order"), frame);
    order->setGeometry(keys[k].orderAt);
    auto& options = k == 0 ? primaryOrder_ : secondaryOrder_;
    for (int i = 0; i < 2; ++i) {
      options[static_cast<std::size_t>(i)] =
          place<QRadioButton>(order, keys[k].option,
                              ListingRect(keys[k].optionLeft, keys[k].optionTop + 375 * i, 1695, 330),
                              i == 0 ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
      options[static_cast<std::size_t>(i)]->setProperty("Index", i);
    }
    (k == 0 ? primary_ : secondary_) = box;
    // The remembered key: the first entry of the same text, else none.
    const std::string remembered = settings::readUserSetting(kProgramName, keys[k].combo, "LastItem", defaults[k]);
    const int at = box->findText(QString::fromStdString(remembered), Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(at);
    if (at < 0) box->setEditText(QString());
    // A missing setting reads as True, hence ascending; a stored text other than True means
    // descending.
    const bool ascending = settings::readUserSetting(kProgramName, kSortSections[2 + k], "LastItem", "True") == "True";
    options[ascending ? 0 : 1]->setChecked(true);
  }
  auto* sort = place<QPushButton>(this, "cmdSort", ListingRect(4290, 3765, 1335, 615), QStringLiteral("Sort"));
  auto* cancel = place<QPushButton>(this, "cmdClose", ListingRect(5655, 3765, 1335, 615), QStringLiteral("Cancel"));
  sort->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(sort, &QPushButton::clicked, this, [this] { cmdSort_Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Goes by the text because typing does not move the current index. With NAME in the list, a typed
// Name gives -1.
int frmCustomSort::chosenEntry(const QComboBox* box) {
  // A typed text is an entry of the list only when it is one exactly.
  return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

bool frmCustomSort::RunCustomSort() {
  constexpr int kBoxStyle = ui::kIconInformation | ui::kSetForeground;
  // Positions become 1-based, with 0 for a text that is no entry: the first key gives 1, an
  // unknown text -1 + 1 = 0.
  const int p = chosenEntry(primary_) + 1;
  const int s = chosenEntry(secondary_) + 1;
  const auto query = CustomSortQuery(p, primaryOrder_[0]->isChecked(), s, secondaryOrder_[0]->isChecked());
  if (!query) {
    ui::showMessageBox("Invalid sort request", kBoxStyle, "Sort Error");
    return false;
  }
  try {
    // A fault in the refill is shown and turned into false, so it does not pass through Qt's event
    // handling and the dialog stays open for another try.
    listing_.listing().FillList(*query);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kBoxStyle, "Sort selection error");
    return false;
  }
  return true;
}

// The choices are stored after a successful refill, so a cancelled or refused sort leaves the
// remembered ones as they were.
void frmCustomSort::cmdSort_Click() {
  if (!RunCustomSort()) return;
  settings::writeUserSetting(kProgramName, "cmbPrimary", "LastItem", primary_->currentText().toStdString());
  settings::writeUserSetting(kProgramName, "cmbSecondary", "LastItem", secondary_->currentText().toStdString());
  settings::writeUserSetting(kProgramName, "optPriOrder", "LastItem", primaryOrder_[0]->isChecked() ? "True" : "False");
  settings::writeUserSetting(kProgramName, "optSecondaryOrder", "LastItem",
                        secondaryOrder_[0]->isChecked() ? "True" : "False");
  listing_.SetStatusText(std::string(kCustomSortFinished));
  accept();
}

}  // namespace vor::pemblow

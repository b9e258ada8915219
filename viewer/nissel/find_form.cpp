/*
 * Searches the viewer's document for typed text and keeps a list of search strings in the
 * settings. A search starts at FindStartPos and selects the match in the viewer's text view; a
 * miss, or leaving the text field, sends the next search back to the top. The form is deleted when
 * closed, so the last text, the list and its size limit live in the frmViewer, which must outlive
 * the form. The findstore functions keep list and limit under one settings key, and the limit has
 * to be read before the list.
 */
#include "viewer/nissel/find_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <charconv>

#include "platform/settings/settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/editable_combo.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/text_search.h"
#include "viewer/nissel/text_view.h"

namespace vor::nissel {

namespace findstore {
namespace {

// Keeps two failures apart: a main key that does not open, and an opened key whose subkey or value
// cannot be read. The callers fall back to a default only in the second case.
struct Read {
  bool keyOpened = false;
  std::optional<std::string> value;
};

Read readDefault(std::string_view subKey) {
  Read r;
  settings::Key key;
  if (settings::Key::open(settings::HKLM, kKey, settings::KEY_READ, key) != settings::kSuccess) return r;
  r.keyOpened = true;
  settings::Key sub;
  settings::Value value;
  if (key.openSubKey(subKey, settings::KEY_READ, sub) == settings::kSuccess &&
      sub.getValue("", value) == settings::kSuccess)
    r.value = settings::textOf(value.data);
  return r;
}

// Gives up silently when a key cannot be opened or created, so callers get no sign that nothing
// was stored.
void writeDefault(std::string_view subKey, const std::string& text) {
  settings::Key key;
  if (settings::Key::open(settings::HKLM, kKey, settings::KEY_CREATE_SUB_KEY | settings::KEY_SET_VALUE, key) !=
      settings::kSuccess)
    return;
  settings::Key sub;
  if (key.createSubKey(subKey, settings::KEY_SET_VALUE, sub) != settings::kSuccess) return;
  sub.setString("", text);
}

}  // namespace

// Gives 5 when the key opens but holds no size, and nothing when the key does not open or the text
// is not a whole number. " 20 " gives 20, while "20x" and "+5" give nothing, since from_chars
// takes no plus sign and the whole text must be used up. The range is not checked here: "7" gives
// 7, which markListSize later replaces.
std::optional<std::int32_t> readListSize() {
  const Read r = readDefault("DATAITEMS");
  if (!r.keyOpened) return std::nullopt;
  if (!r.value) return 5;
  std::string_view text = *r.value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void writeListSize(std::int32_t size) { writeDefault("DATAITEMS", std::to_string(size)); }

std::optional<std::string> readList() {
  const Read r = readDefault("FINDDATA");
  if (!r.keyOpened) return std::nullopt;
  // The same word that ClearFindList writes, so a cleared list and one not stored yet read alike.
  return r.value.value_or("DATA");
}

void writeList(const std::string& stored) { writeDefault("FINDDATA", stored); }

}  // namespace findstore

FindForm::FindForm(frmViewer& viewer) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), viewer_(viewer) {
  setObjectName("FindForm");
  setWindowTitle("Find What in File");
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(420, 190);

  FindLabel = new QLabel("Search for:", this);
  FindLabel->setObjectName("FindLabel");
  FindLabel->setGeometry(10, 14, 70, 20);
  FindText = new QComboBox(this);
  FindText->setObjectName("FindText");
  ui::makeEditable(*FindText);
  // Pressing Enter in the field must not add its text to the list; entries are added through the
  // menu's save command.
  FindText->setInsertPolicy(QComboBox::NoInsert);
  FindText->setGeometry(85, 10, 230, 24);

  auto* frame = new QGroupBox("Search Options", this);
  frame->setGeometry(10, 44, 305, 72);
  chWholeWord = new QCheckBox("Find Whole word Only", frame);
  chWholeWord->setObjectName("chWholeWord");
  chWholeWord->setGeometry(10, 20, 280, 20);
  chkMatchCase = new QCheckBox("Case sensitive", frame);
  chkMatchCase->setObjectName("chkMatchCase");
  chkMatchCase->setGeometry(10, 44, 280, 20);

  FindNext = new QPushButton("&Search", this);
  FindNext->setObjectName("FindNext");
  FindNext->setToolTip("Next Search Cntrl F5 or F3 or Cntrl s");
  FindNext->setGeometry(325, 10, 85, 26);
  CancelFind = new QPushButton("Close", this);
  CancelFind->setObjectName("CancelFind");
  CancelFind->setGeometry(325, 42, 85, 26);
  // The symbol font's "t" is a downward triangle; no such font is installed
  // here, so the triangle itself is the caption.
  Command1 = new QPushButton(QString(QChar(0x25BC)), this);
  Command1->setObjectName("Command1");
  Command1->setToolTip("Selection Options");
  Command1->setGeometry(325, 74, 85, 26);

  Label1 = new QLabel("Next search use: F3 or  Cntrl F5 or  Cntrl S or Enter", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(10, 124, 400, 20);
  txtFoundMsg = new QLabel(this);
  txtFoundMsg->setObjectName("txtFoundMsg");
  txtFoundMsg->setGeometry(10, 150, 400, 24);

  mnuSelectionOption = new QMenu("Selection Option", this);
  mnuSelectionOption->setObjectName("mnuSelectionOption");
  auto add = [this](const char* name, const char* caption) {
    QAction* a = mnuSelectionOption->addAction(QString::fromLatin1(caption));
    a->setObjectName(name);
    return a;
  };
  QObject::connect(add("mnuSaveSelection", "Save Current Selection"), &QAction::triggered, this,
                   [this] { mnuSaveSelection_Click(); });
  QObject::connect(add("mnuclear", "Clear Selection List"), &QAction::triggered, this, [this] { mnuclear_Click(); });
  mnuSelectionOption->addSeparator();
  mnuSave5 = add("mnuSave5", "Save 5 items");
  mnuSave10 = add("mnuSave10", "Save 10 items");
  mnuSave20 = add("mnuSave20", "Save 20 items");
  // The init-capture n = n gives the lambda its own copy of the number, which it needs after the
  // loop has ended.
  for (auto [a, n] : {std::pair{mnuSave5, 5}, {mnuSave10, 10}, {mnuSave20, 20}}) {
    a->setCheckable(true);
    QObject::connect(a, &QAction::triggered, this, [this, n = n] { setListSize(n); });
  }

  QObject::connect(FindNext, &QPushButton::clicked, this, [this] { FindNext_Click(); });
  QObject::connect(CancelFind, &QPushButton::clicked, this, [this] { CancelFind_Click(); });
  QObject::connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

  // The box sees its keys before its controls do.
  installEventFilter(this);
  // Key presses go to the focused control, not to the form. findChildren also reaches nested
  // widgets, such as the check boxes in the frame and the combo's line edit, but only those that
  // exist by now, so this has to follow the creation of the controls.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  ui::watchBoxFocus(FindText, {}, [this] { FindText_LostFocus(); });

  // The size comes first because LoadFindList uses it to choose the entries. The field's text is
  // set last, since adding the first item to an empty QComboBox makes that item current and would
  // replace the text.
  GetFindListSize();
  LoadFindList();
  const std::string selected = viewer_.view()->selectedText();
  FindText->setEditText(fromAnsi(selected.empty() ? viewer_.LastFindText : selected));
}

FindForm::~FindForm() = default;

bool FindForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only these three modifiers count, so the keypad flag does not spoil a match. Shift+F3 is not
    // taken as F3, whereas Enter in the field searches whatever modifiers are held.
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool enterInField = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                              (watched == FindText || watched == FindText->lineEdit());
    const bool ctrlKey = mods == Qt::ControlModifier && (key->key() == Qt::Key_S || key->key() == Qt::Key_F5);
    const bool f3 = mods == Qt::NoModifier && key->key() == Qt::Key_F3;
    if (enterInField || ctrlKey || f3) {
      FindNext_Click();
      // Consuming the key keeps the control from acting on it too, and keeps an ignored press from
      // travelling up to the parent and starting a second search.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Finds the next match from FindStartPos. A hit of "ABC" at 40 is selected and moves the start to
// 43, so overlapping matches are passed over. On a miss the start returns to 0, which makes the
// following search begin again at the top; FindHitCount decides whether the message says that
// nothing was found or that the end was reached.
void FindForm::FindNext_Click() {
  txtFoundMsg->clear();
  const int options = (chWholeWord->isChecked() ? kFindWholeWord : 0) + (chkMatchCase->isChecked() ? kFindMatchCase : 0);
  const std::string what = toAnsi(FindText->currentText());
  TextView* view = viewer_.view();
  const std::int64_t pos =
      nissel::findText(*view->model(), what, static_cast<std::uint64_t>(std::max(0, FindStartPos)), options);
  if (pos >= 0) {
    view->setSelection(static_cast<std::uint64_t>(pos), what.size());
    FindStartPos = static_cast<std::int32_t>(std::min<std::int64_t>(pos + static_cast<std::int64_t>(what.size()), INT32_MAX));
    ++FindHitCount;
    return;
  }
  txtFoundMsg->setText(FindHitCount == 0 ? "Search text not found" : "End of search string");
  FindStartPos = 0;
  FindHitCount = 0;
}

// Stores the text in the viewer, where the next FindForm picks it up if the view has no selection.
// Typing alone does not reset the position, so Enter in the field goes on from the last match.
void FindForm::FindText_LostFocus() {
  viewer_.LastFindText = toAnsi(FindText->currentText());
  FindStartPos = 0;
  FindHitCount = 0;
}

void FindForm::CancelFind_Click() {
  // The list is read from the combo's items, so it must be saved before close(), which leads to
  // the form's deletion.
  SaveFindList();
  close();
}

// Accepts only the three sizes on the menu and turns others into 5, so that one entry is always
// ticked. A stored 7 becomes 5 in the viewer, but the settings keep 7 until a size is chosen.
void FindForm::markListSize() {
  const std::int32_t n = viewer_.FindListSize;
  if (n != 5 && n != 10 && n != 20) viewer_.FindListSize = 5;
  mnuSave5->setChecked(viewer_.FindListSize == 5);
  mnuSave10->setChecked(viewer_.FindListSize == 10);
  mnuSave20->setChecked(viewer_.FindListSize == 20);
}

void FindForm::Command1_Click() {
  markListSize();
  // popup() returns at once, so the marks have to be right before it; the choice arrives later
  // through the triggered signals.
  mnuSelectionOption->popup(QCursor::pos());
}

// Clicking a checkable action flips its own mark, so picking the size already in force would
// untick it; markListSize puts the marks right. The items now in the box stay as they are, and the
// new limit applies when a list is next loaded.
void FindForm::setListSize(std::int32_t size) {
  viewer_.FindListSize = size;
  SaveFindListSize();
  markListSize();
}

// Adds to the end without looking for duplicates, so saving the same text twice lists it twice.
// The settings change only when SaveFindList runs.
void FindForm::mnuSaveSelection_Click() { FindText->addItem(FindText->currentText()); }

void FindForm::mnuclear_Click() { ClearFindList(); }

std::vector<std::string> FindForm::listItems() const {
  std::vector<std::string> items;
  for (int i = 0; i < FindText->count(); ++i) items.push_back(toAnsi(FindText->itemText(i)));
  return items;
}

void FindForm::GetFindListSize() {
  // When no size can be read, the viewer keeps the one it already has.
  if (const auto n = findstore::readListSize()) viewer_.FindListSize = *n;
}

void FindForm::SaveFindListSize() { findstore::writeListSize(viewer_.FindListSize); }

void FindForm::LoadFindList() {
  const auto stored = findstore::readList();
  // The viewer gets the whole stored list, while the box gets only what findListToLoad picks for
  // the current size.
  viewer_.FindListItems = splitFindList(stored.value_or(""));
  for (const auto& item : findListToLoad(viewer_.FindListItems, viewer_.FindListSize)) FindText->addItem(fromAnsi(item));
}

// readList serves as a test that the key opens. It gives a value even when no list is stored yet,
// so a first save goes through.
void FindForm::SaveFindList() {
  // Nothing is stored where the key cannot be opened.
  if (!findstore::readList()) return;
  findstore::writeList(joinFindList(listItems()));
}

void FindForm::ClearFindList() {
  if (findstore::readList()) findstore::writeList("DATA");
  // The field keeps its text; only the list goes.
  const QString text = FindText->currentText();
  // On an editable combo clear() empties the edit line as well as the items, hence the copy taken
  // before it.
  FindText->clear();
  FindText->setEditText(text);
}

}  // namespace vor::nissel

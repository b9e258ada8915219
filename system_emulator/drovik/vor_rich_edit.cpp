/*
 * Handles the keys, context menu and colours of a terminal view. A key press goes first to the Alt
 * handler or the function key handler, then to onChar, which collects characters in pending_ and
 * hands the finished line to the dialog on Enter; what none of them takes goes to the Qt base
 * class. Received text enters by appendText and never touches pending_, so output arriving in the
 * middle of a line does not disturb what is being typed.
 */
#include "system_emulator/drovik/vor_rich_edit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>

#include <memory>

#include "platform/ui/dialogs.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "typer/common/paper_text.h"

namespace vor::drovik {
namespace {

constexpr char kEscape = 27, kEnter = 13, kBackspace = 8;

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down; }

}  // namespace

VorRichEdit::VorRichEdit(CDrovikDlg& dlg, QWidget* parent) : ui::PlainTextPane(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("VorRichEdit"));
  setTranscript(true);
  // Uses the same line limit as onChar, so the two have to change together.
  setPasteBounds({static_cast<int>(kMaxPendingLine), ui::kPasteCharacters});
  typer::setUpPaper(*this);
  // The selection stays visible while another window has the focus.
  QPalette p = palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  setPalette(p);
}

// The font is set on the widget, on the document and in the current character format, so existing
// text, new text and the caret's format agree.
void VorRichEdit::setTerminalFormat(std::int32_t twips, std::int32_t textColour, std::int32_t background) {
  const QFont font = typer::paperFont({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono")}, twips);
  setFont(font);
  document()->setDefaultFont(font);
  setBackgroundColour(background);
  QTextCharFormat f = currentCharFormat();
  f.setFont(font);
  f.setForeground(ui::fromBgr(textColour));
  setCurrentCharFormat(f);
}

void VorRichEdit::setBackgroundColour(std::int32_t background) {
  QPalette p = palette();
  p.setColor(QPalette::Base, ui::fromBgr(background));
  setPalette(p);
}

// Qt applies the format to the selected text when there is a selection; otherwise it only affects
// what is inserted next.
void VorRichEdit::setSelectionColour(std::int32_t colour) {
  QTextCharFormat f = currentCharFormat();
  f.setForeground(ui::fromBgr(colour));
  setCurrentCharFormat(f);
}

void VorRichEdit::appendText(const std::string& text, std::int32_t colour) {
  typer::appendAtEnd(*this, text, colour, kTextLimit);
  // Leaves the insertion colour at that of the appended text; onKeyDown switches back to the user
  // colour when typing resumes.
  setSelectionColour(colour);
  ensureCursorVisible();
}

// Moves by text block, that is by real line, not by wrapped row. On the last line the caret stays
// where it is.
void VorRichEdit::caretToNextLine() {
  QTextCursor c = textCursor();
  const QTextBlock next = c.block().next();
  if (!next.isValid()) return;
  c.setPosition(next.position());
  setTextCursor(c);
}

// Qt counts the final paragraph separator too, so an empty document has a count of 1 and a length
// of 0.
int VorRichEdit::textLength() const { return document()->characterCount() - 1; }

// True means the key is used up. During a transfer Ctrl+F1 only queues a notice and returns false,
// so no break is sent and pending_ is kept.
bool VorRichEdit::onKeyDown(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int key = e->key();
  if (key == Qt::Key_F1 && ctrl) {
    if (!dlg_.transferActive()) {
      dlg_.sendBreak(false);
      pending_.clear();
      return true;
    }
    dlg_.QueueSerialText("Key entry serial port active..\r\n");
  } else if (key == Qt::Key_F1 && !shift) {
    dlg_.OnHelpUsing();
    return true;
  }
  if (key != Qt::Key_Escape && !shift && !ctrl && !isArrow(key)) setSelectionColour(dlg_.setup().userColour);
  return false;
}

// During a transfer any Alt key gives the notice and goes on to the base class; the break on
// Alt+F1 is possible only without one.
bool VorRichEdit::onSysKeyDown(QKeyEvent* e) {
  if (dlg_.transferActive()) {
    dlg_.QueueSerialText("Key entry serial port active..\r\n");
    return false;
  }
  if (e->key() == Qt::Key_F1) {
    dlg_.sendBreak(false);
    pending_.clear();
    return true;
  }
  return false;
}

void VorRichEdit::onChar(QKeyEvent* e, char c) {
  // In a Telnet session each character goes out at once and nothing is gathered or drawn here.
  if (dlg_.sessionCommand() == kTelnetSession) {
    dlg_.SendTelnetByte(c);
    return;
  }
  dlg_.setTypedLine(pending_);
  switch (c) {
    case kEscape:
      // pendingLine() returns these two bytes while sendBreak runs, and is empty again afterwards.
      pending_ = "\x02\r";
      dlg_.sendBreak(true);
      pending_.clear();
      return;
    case kBackspace:
      if (!pending_.empty()) pending_.pop_back();
      return;
    default:
      break;
  }
  // Enter is exempt, so a full line can still be sent: 255 characters plus the CR make 256 bytes.
  // A refused character is neither stored nor shown.
  if (c != kEnter && pending_.size() >= kMaxPendingLine) {
    QApplication::beep();
    return;
  }
  pending_ += c;
  if (c == kEnter) {
    dlg_.sendLine(pending_);
    pending_.clear();
  }
  dlg_.setTypedLine(pending_);
  // This call draws the character. ESC, Backspace and refused characters have returned before it.
  QPlainTextEdit::keyPressEvent(e);
}

void VorRichEdit::keyPressEvent(QKeyEvent* e) {
  dlg_.showLockKeys();
  if (e->modifiers() & Qt::AltModifier) {
    if (!onSysKeyDown(e)) QPlainTextEdit::keyPressEvent(e);
    return;
  }
  // Has to come before onChar, since it sets the colour in which the character is then inserted.
  if (onKeyDown(e)) return;
  if (const char c = typer::typedCharacter(e)) {
    onChar(e, c);
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// The caller deletes the menu. "&Edit" must stay the first action, because contextMenuEvent opens
// the submenu of the front one.
QMenu* VorRichEdit::contextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  QMenu* edit = menu->addMenu(QStringLiteral("&Edit"));
  const bool selection = textCursor().hasSelection();
  QAction* copy = edit->addAction(QStringLiteral("&Copy\tCtrl+C"));
  copy->setObjectName(QStringLiteral("ctx%1").arg(ID_COPY));
  copy->setData(ID_COPY);
  copy->setEnabled(selection);
  QAction* clear = edit->addAction(QStringLiteral("Clear Bufer"));
  clear->setObjectName(QStringLiteral("ctx%1").arg(ID_CLEAR_BUFFER));
  clear->setData(ID_CLEAR_BUFFER);
  dlg_.enableCopy(selection);
  return menu;
}

void VorRichEdit::runContextCommand(int id) {
  if (id == ID_COPY) copy();
  if (id == ID_CLEAR_BUFFER) clear();
}

// exec() runs its own event loop, in which the editor or the menu may be destroyed; the QPointers
// turn null in that case. The id is read before the menu is deleted, because the chosen action
// goes with it.
void VorRichEdit::contextMenuEvent(QContextMenuEvent* e) {
  // The menu is the editor's child: it goes with the editor, and is deleted
  // here only while it is still there.
  QPointer<QMenu> menu(contextMenu());
  QPointer<VorRichEdit> self(this);
  // The pop-up itself, as the resource's first pop-up is tracked.
  QPointer<QMenu> edit(menu->actions().front()->menu());
  QAction* chosen = edit->exec(e->globalPos());
  const bool picked = chosen && edit;
  const int id = picked ? chosen->data().toInt() : 0;
  delete menu.data();
  if (self && picked) runContextCommand(id);
}

void VorRichEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  // The base class selects the word first; only then does hasSelection() give the new state.
  QPlainTextEdit::mouseDoubleClickEvent(e);
  dlg_.enableCopy(textCursor().hasSelection());
}

}  // namespace vor::drovik

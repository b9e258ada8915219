/*
 * Turns the operator's keys, mouse and scrolling on the paper into edits of the text, lines for
 * the node and hold or release calls on the dialog. A key goes first through the key-down rules,
 * and if they leave it, a key carrying a character goes to the serial or the plain character
 * rules; the rest go to the base editor. The plain build sends what stands on the caret's line,
 * while the serial build collects its own buffer beside the paper. Both share the history.
 * Handlers hold the display first and release it last, so a key that sends leaves it released.
 */
#include "typer/common/vor_rich_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <fmt/format.h>

#include "platform/ui/box_focus.h"
#include "platform/ui/dialogs.h"
#include "typer/common/paper_text.h"
#include "typer/common/typer_dialog.h"

namespace vor::typer {
namespace {

// The two recall codes are what Ctrl with a letter yields: D is the 4th letter and U the 21st.
constexpr char kEscape = 27, kEnter = 13, kTab = 9, kBackspace = 8, kRecallOlder = 4, kRecallNewer = 21;

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down; }

}  // namespace

CVorRichEdit::CVorRichEdit(CTolvaneDlg& dlg, int textLimit, QWidget* parent)
    : ui::PlainTextPane(parent), dlg_(dlg), textLimit_(textLimit) {
  setObjectName(QStringLiteral("CVorRichEdit"));
  setTranscript(true);
  setTakesPaste(!dlg_.build().readOnly);
  // The serial build sends a line through the node's input buffer.
  setPasteBounds({static_cast<int>(dlg_.build().serial ? kInputLimit : kMaxLineLength), ui::kPasteCharacters});
  setUpPaper(*this);
  // Qt emits actionTriggered for scroll actions and not for setValue, so the scroll to the end in
  // appendOutput neither holds nor releases the display.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { onVerticalScroll(action); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { dlg_.HoldDisplay(); });
  // While the operator is on the paper, new output does not scroll it. A
  // popup over the paper (its menu) and another application's activation
  // leave the operator on the paper.
  ui::watchBoxFocus(
      this, [this] { dlg_.setNoAutoScroll(true); },
      [this] {
        dlg_.setNoAutoScroll(false);
        if (dlg_.build().serial) dlg_.ShowStatusText("");
      });
}

// Three places need the font: the document default, the text already there, which carries formats
// of its own, and the format for what is typed next.
void CVorRichEdit::setPaperFormat(std::int32_t twips, std::int32_t outputColour, std::int32_t background) {
  const QFont font = paperFont({QStringLiteral("DejaVu Sans Mono")}, twips);
  setFont(font);
  document()->setDefaultFont(font);
  // Tab stops every half inch, as a rich edit control has them.
  setTabStopDistance(logicalDpiX() / 2.0);
  QPalette p = palette();
  p.setColor(QPalette::Base, ui::fromBgr(background));
  p.setColor(QPalette::Text, ui::fromBgr(outputColour));
  setPalette(p);
  // The whole text takes the new font, as the format is applied to all.
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  QTextCharFormat f;
  f.setFont(font);
  // f holds a font and nothing else, so the merge leaves the colour of each earlier line as it
  // was.
  all.mergeCharFormat(f);
  QTextCharFormat current = currentCharFormat();
  current.setFont(font);
  current.setForeground(ui::fromBgr(outputColour));
  setCurrentCharFormat(current);
}

void CVorRichEdit::appendOutput(const std::string& text, std::int32_t colour, bool keepView) {
  appendAtEnd(*this, text, colour, textLimit_);
  if (!keepView) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// A count below 0 removes nothing and one past the end removes everything; the caret goes to the
// end in either case.
void CVorRichEdit::deleteFirst(int count) {
  QTextCursor c(document());
  c.setPosition(0);
  c.setPosition(std::clamp(count, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  c.movePosition(QTextCursor::End);
  setTextCursor(c);
}

// Qt counts one closing paragraph mark that is not text, hence the minus one: an empty paper gives
// 0, and "AB", a line end and "C" give 4.
int CVorRichEdit::textLength() const { return document()->characterCount() - 1; }
int CVorRichEdit::lineCount() const { return document()->blockCount(); }
int CVorRichEdit::lineLength(int line) const { return document()->findBlockByNumber(line).length(); }

// The limit counts UTF-16 units before the conversion to UTF-8, so a line with characters outside
// ASCII can come out longer than 1024 bytes.
std::string CVorRichEdit::GetCurrentLine() const {
  return textCursor().block().text().left(kMaxLineLength).toStdString();
}

// On the last line the break goes in at the caret and splits the line if text follows it, so a
// caller that wants the whole line must read it first.
void CVorRichEdit::AdvanceInputLine() {
  QTextCursor c = textCursor();
  const QTextBlock next = c.block().next();
  if (next.isValid()) {
    c.setPosition(next.position());
  } else {
    c.insertText(QStringLiteral("\n"));
  }
  setTextCursor(c);
}

// Sets the colour for text typed next; if something is selected, Qt applies the format to the
// selection too.
void CVorRichEdit::useInputColour() {
  QTextCharFormat f = currentCharFormat();
  f.setForeground(ui::fromBgr(dlg_.inputColour()));
  setCurrentCharFormat(f);
}

// Selects the line without its line end, so the insertion replaces the text and the lines below
// stay apart. An empty text just clears the line.
void CVorRichEdit::replaceCurrentLine(const std::string& text) {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::StartOfBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  setTextCursor(c);
  useInputColour();
  // textCursor() returns a copy, so the cursor is fetched again after the format change and has to
  // be set back after the insertion.
  c = textCursor();
  c.insertText(QString::fromStdString(text), currentCharFormat());
  setTextCursor(c);
}

// Cuts from the caret, or from the start of a selection, up to the line end but not through it.
// With "HELLO" starting at 10 and the caret at 12, the block length is 6, the cut ends at 15 and
// "HE" remains.
void CVorRichEdit::deleteToLineEnd() {
  const QTextCursor kept = textCursor();
  QTextCursor c(document());
  c.setPosition(kept.selectionStart());
  const QTextBlock line = kept.block();
  c.setPosition(std::max(kept.selectionStart(), line.position() + line.length() - 1), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  const int end = textLength();
  QTextCursor restored(document());
  restored.setPosition(std::min(kept.anchor(), end));
  restored.setPosition(std::min(kept.position(), end), QTextCursor::KeepAnchor);
  setTextCursor(restored);
}

// Returning true ends the key here. Returning false passes it on, so a branch that only holds or
// releases, such as the arrows, still lets the editor move the caret.
bool CVorRichEdit::onKeyDown(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int key = e->key();
  dlg_.updateSelectionMenus(textCursor().hasSelection());
  if (dlg_.build().readOnly) return onReadOnlyKeyDown(e);
  // Tested before the page moves: with a page step of 25, a bar at 30 releases and one at 25 does
  // not.
  if (key == Qt::Key_PageDown && verticalScrollBar()->value() > verticalScrollBar()->pageStep()) dlg_.ReleaseDisplay();
  if (key == Qt::Key_PageUp) dlg_.HoldDisplay();
  if (key == Qt::Key_F1 && !ctrl && !shift) {
    dlg_.command(ID_HELP_USING);
    return true;
  }
  if (key == Qt::Key_F1 && ctrl) {
    if (dlg_.build().serial) {
      serialBreak();
      return true;
    }
    dlg_.markInputSent();
    dlg_.SendBreak();
    return true;
  }
  if (isArrow(key)) {
    dlg_.HoldDisplay();
    // Compares the start of the caret's line with the text length, so it holds only on an empty
    // last line. For "AB" and a line end the length is 3: the empty line starts at 3 and releases,
    // while the line "AB" starts at 0 and does not.
    if (key == Qt::Key_Down && textCursor().block().position() >= textLength()) dlg_.ReleaseDisplay();
  }
  if (ctrl && key == Qt::Key_End) dlg_.ReleaseDisplay();
  if (ctrl && key == Qt::Key_Home) dlg_.HoldDisplay();
  if (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    deleteToLineEnd();
    return true;
  }
  if (ctrl && key == Qt::Key_F) {
    dlg_.command(ID_FIND);
    return true;
  }
  if (key == Qt::Key_F3) {
    dlg_.command(ID_FIND_NEXT);
    return true;
  }
  if (key == Qt::Key_Tab) return true;
  if (!shift && !ctrl && !isArrow(key)) useInputColour();
  if (key == Qt::Key_Insert) {
    insertMode_ = !insertMode_;
    dlg_.showInsertMode(insertMode_);
    setOverwriteMode(!insertMode_);
  }
  return false;
}

bool CVorRichEdit::onReadOnlyKeyDown(QKeyEvent* e) {
  // Nothing typed reaches the node or the paper; the keys that move about
  // the paper and its commands stay.
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int key = e->key();
  if (key == Qt::Key_F1 && !ctrl && !shift) {
    dlg_.command(ID_HELP_USING);
    return true;
  }
  // F1 with Ctrl or Shift stops here, so the read-only paper sends no break.
  if (key == Qt::Key_F1) return true;
  if (isArrow(key)) {
    dlg_.HoldDisplay();
    if (key == Qt::Key_Down && textCursor().block().position() >= textLength()) dlg_.ReleaseDisplay();
  }
  if (ctrl && key == Qt::Key_End) dlg_.ReleaseDisplay();
  if (ctrl && key == Qt::Key_Home) dlg_.HoldDisplay();
  if (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    deleteToLineEnd();
    dlg_.ShowStatusText("");
    return true;
  }
  if (ctrl && key == Qt::Key_V) return true;
  // Must come before the test for typed text below, which would swallow these keys, as Ctrl with a
  // letter can carry a control character.
  if (ctrl && (key == Qt::Key_C || key == Qt::Key_A || key == Qt::Key_Insert)) return false;
  if (ctrl && key == Qt::Key_F) {
    dlg_.command(ID_FIND);
    return true;
  }
  if (key == Qt::Key_F3) {
    dlg_.command(ID_FIND_NEXT);
    return true;
  }
  if (typedCharacter(e) != 0 || !e->text().isEmpty()) {
    dlg_.HoldDisplay();
    return true;
  }
  return false;
}

void CVorRichEdit::onChar(QKeyEvent* e, char c) {
  dlg_.HoldDisplay();
  switch (c) {
    case kEscape:
      dlg_.markInputSent();
      dlg_.SendBreak();
      dlg_.ShowStatusText("Break..");
      dlg_.ReleaseDisplay();
      return;
    case kRecallOlder:
      replaceCurrentLine(history_.recallOlder());
      return;
    case kRecallNewer:
      replaceCurrentLine(history_.recallNewer());
      return;
    case kTab:
      return;
    case kEnter:
      // Qt can merge repeated presses into one event with a higher count; such an Enter goes to
      // the editor as an ordinary key and sends nothing.
      if (e->count() <= 1) {
        sendLine();
        return;
      }
      break;
    default:
      break;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// Keeps input_ in step with the keys, since the buffer and not the paper is what gets sent. Cases
// that return leave the key off the paper; those that break hand it to the editor after the buffer
// has taken it.
void CVorRichEdit::onSerialChar(QKeyEvent* e, char c) {
  try {
    dlg_.HoldDisplay();
    switch (c) {
      case kEscape:
        serialBreak();
        return;
      case kRecallOlder:
      case kRecallNewer: {
        std::string text = c == kRecallOlder ? history_.recallOlder() : history_.recallNewer();
        // Entries keep the carriage return they were sent with; the paper
        // and the buffer take the text before it, so Enter ends it once.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        replaceCurrentLine(text);
        // Cut to 254 bytes, which leaves one of the 255 for the carriage return that Enter adds.
        input_ = text.substr(0, kInputLimit - 1);
        return;
      }
      case kTab:
        return;
      case kBackspace:
        // The paper keeps the character; only the buffer forgets it.
        if (!input_.empty()) input_.pop_back();
        return;
      case kEnter:
        if (input_.empty()) {
          // Enter on a line typed before (or printed): the line as it
          // stands is sent, then the line end on its own.
          input_ = GetCurrentLine().substr(0, kInputLimit);
          // Noted before the send, because sendSerialInput empties the buffer. A line that already
          // holds a carriage return gets no second one.
          const bool ended = input_.find('\r') != std::string::npos;
          sendSerialInput();
          if (ended) break;
        }
        input_ += '\r';
        // The history takes the line before the send clears it. Typing LIST and Enter stores and
        // sends "LIST" with its carriage return as one piece.
        history_.add(input_);
        sendSerialInput();
        break;
      default:
        if (input_.size() >= kInputLimit - 1) {
          // The buffer keeps room for the line end; the node takes no more.
          dlg_.refuseInput();
          return;
        }
        input_ += c;
        break;
    }
    QPlainTextEdit::keyPressEvent(e);
  } catch (const std::exception& ex) {
    dlg_.QueueDisplayLine(fmt::format("{} {} \r\n File - {} \r\n", ex.what(), dlg_.MakeTimeStamp(), dlg_.echoFileName()));
    // A send that threw never reached its own clear, so the line is dropped here and the next key
    // starts a new one. The release undoes the hold made at the top.
    input_.clear();
    dlg_.ReleaseDisplay();
  }
}

void CVorRichEdit::sendSerialInput() {
  dlg_.sendSerialLine(input_);
  input_.clear();
  dlg_.ReleaseDisplay();
}

// Drops the half-typed line from the buffer but does not take it off the paper, so an Enter right
// after it finds the buffer empty and reads the caret's line instead.
void CVorRichEdit::serialBreak() {
  input_.clear();
  dlg_.SendBreak();
  dlg_.ShowStatusText("Break..");
  dlg_.ReleaseDisplay();
}

// The text is read before the caret advances, as afterwards the caret stands on another line. An
// empty line is still sent, but it enters neither the history nor the echo file.
void CVorRichEdit::sendLine() {
  dlg_.markInputSent();
  const std::string text = GetCurrentLine();
  history_.add(text);
  dlg_.SendKestraMsg(text);
  AdvanceInputLine();
  dlg_.ReleaseDisplay();
  dlg_.ShowStatusText("Send Cmd..." + text);
  // The operator's line goes to the echo file, not to the echo printer.
  if (!text.empty()) dlg_.echoToFileLine(text + "\r\n");
}

void CVorRichEdit::keyPressEvent(QKeyEvent* e) {
  dlg_.showLockKeys();
  if (onKeyDown(e)) return;
  const char c = typedCharacter(e);
  if (dlg_.build().serial && (c != 0 || !e->text().isEmpty()))
    onSerialChar(e, c);
  else if (c != 0 || !e->text().isEmpty())
    onChar(e, c);
  else
    QPlainTextEdit::keyPressEvent(e);
}

void CVorRichEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    dlg_.updateSelectionMenus(textCursor().hasSelection());
    dlg_.HoldDisplay();
  }
  ui::PlainTextPane::mousePressEvent(e);
  if (e->button() == Qt::LeftButton && dlg_.build().serial) dlg_.ShowStatusText("Ready..");
}

void CVorRichEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  // The editor goes first because the double click makes the selection that the menus are then set
  // by.
  QPlainTextEdit::mouseDoubleClickEvent(e);
  dlg_.updateSelectionMenus(textCursor().hasSelection());
}

// Builds a new menu on each call, so the caller has to delete it. Items a build does not offer are
// left out; those that do not suit the selection are shown disabled: Paste needs no selection,
// Copy and the two other pastes need one.
QMenu* CVorRichEdit::contextMenu() {
  dlg_.HoldDisplay();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  const bool selection = textCursor().hasSelection();
  struct Item {
    int id;
    const char* text;
  };
  const Item items[] = {{ID_COPY, "&Copy"},           {ID_PASTE, "&Paste"},          {ID_PASTE_TO_FILE, "Paste To &File"},
                        {ID_PASTE_TO_PRINTER, "Paste To P&rinter"}, {ID_SELECT_ALL, "Select A&ll"}, {0, nullptr},
                        {ID_FIND, "&Find..."},        {ID_FIND_NEXT, "Find &Next"}};
  for (const Item& item : items) {
    if (!item.text) {
      menu->addSeparator();
      continue;
    }
    if (item.id == ID_PASTE && !dlg_.build().pasteItem) continue;
    if (item.id == ID_FIND_NEXT && dlg_.build().readOnly) continue;
    QAction* a = menu->addAction(QString::fromLatin1(item.text));
    a->setObjectName(QStringLiteral("ctx%1").arg(item.id));
    a->setData(item.id);
    bool on = true;
    if (item.id == ID_COPY || item.id == ID_PASTE_TO_FILE || item.id == ID_PASTE_TO_PRINTER) on = on && selection;
    if (item.id == ID_PASTE) on = on && !selection;
    a->setEnabled(on);
  }
  dlg_.updateSelectionMenus(selection);
  return menu;
}

void CVorRichEdit::runContextCommand(int id) {
  switch (id) {
    case ID_COPY: copy(); break;
    case ID_PASTE: paste(); break;
    case ID_SELECT_ALL: selectAll(); break;
    case ID_PASTE_TO_FILE:
    case ID_PASTE_TO_PRINTER:
    case ID_FIND:
    case ID_FIND_NEXT:
      dlg_.command(id);
      break;
    default: break;
  }
}

void CVorRichEdit::contextMenuEvent(QContextMenuEvent* e) {
  // The menu is the editor's child: it goes with the editor, and is deleted
  // here only while it is still there.
  QPointer<QMenu> menu(contextMenu());
  QPointer<CVorRichEdit> self(this);
  // exec runs its own event loop, in which the editor and its menu can be destroyed; the two
  // QPointers show afterwards what is left.
  QAction* chosen = menu->exec(e->globalPos());
  const bool picked = chosen && menu;
  // The chosen action belongs to the menu, so its id is read before the menu is deleted.
  const int id = picked ? chosen->data().toInt() : 0;
  delete menu.data();
  if (self && picked) runContextCommand(id);
}

void CVorRichEdit::pasteWasCut() { dlg_.refuseInput(); }

void CVorRichEdit::onVerticalScroll(int action) {
  // The read-only paper holds for every request, a line up included.
  if (action != QAbstractSlider::SliderSingleStepSub || dlg_.build().readOnly) dlg_.HoldDisplay();
  const QScrollBar* bar = verticalScrollBar();
  // Comes after the hold so that a bar at its maximum ends released. When all the text fits, value
  // and maximum are both 0, which counts as the bottom.
  if (bar->value() == bar->maximum())
    dlg_.ReleaseDisplay();
  else if (bar->pageStep() == 0)
    dlg_.HoldDisplay();
}

}  // namespace vor::typer

// The editable text panes of the programs: QPlainTextEdit and QTextEdit with
// the toolkit's own ways of putting text into them kept in bounds.
//
// Whatever a pane is given to insert (a paste, a drop, a middle-button
// paste) goes in only when it holds text. Given data without text (an X
// clipboard that nobody owns hands over data without a single format, which
// the toolkit's own insertion cannot take) the pane does nothing.
//
// A transcript pane shows what its program writes and takes text only by the
// program's own typing and paste commands: it refuses drops, ignores the
// middle-button paste of the X selection, and a drag of its selected text
// offers a copy only, so nothing of the transcript moves away. A pane that
// takes no paste refuses every paste, its keys included.
//
// A paste reads the clipboard's text once and inserts that copy alone, never
// the clipboard's own data object (see insertFromMimeData).
//
// What a paste or drop puts in is cut to the pane's paste bounds before the
// document takes any of it (the document and its layout, not the text, are
// what a large paste costs), so any paste returns at once and adds little;
// a cut paste is signalled as the pane signals a full line.
#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>

#include "platform/ui/clipboard_offer.h"

namespace vor::ui {

// True when `source` holds text a pane can insert.
inline bool holdsText(const QMimeData* source) { return ClipboardOffer(source).hasText(); }

// How much of a paste a pane takes.
struct PasteBounds {
  // Characters a line may hold once the paste is in, counting what the
  // caret's line holds before and after the pasted text; 0: no bound.
  int lineLength = 0;
  // Characters, line ends included, one paste may add. Where they run out
  // inside a line after the first, the paste ends with the line before.
  int characters = kPasteCharacters;
  // Lines one paste may hold, the last with its line end; 0: no bound.
  int lines = 0;
};

struct CutPaste {
  QString text;      // what fits, its lines ended by LF alone
  bool cut = false;  // something was left out
};

// `text` (lines ended by CR LF, LF, CR or the paragraph separator) cut to
// `bounds`, pasted where the caret's line holds `before` characters before
// the paste and `after` characters after it. Whole lines are kept in order
// until the characters or the lines run out; a line longer than its room
// keeps its start. The kept lines end in LF alone.
CutPaste cutPaste(QStringView text, const PasteBounds& bounds, int before, int after);

template <class Edit>
class TextPane : public Edit {
 public:
  using Edit::Edit;

  void setTranscript(bool on) {
    transcript_ = on;
    this->setAcceptDrops(!on);
    this->viewport()->setAcceptDrops(!on);
  }
  bool isTranscript() const { return transcript_; }
  void setTakesPaste(bool on) { takesPaste_ = on; }
  bool takesPaste() const { return takesPaste_; }
  void setPasteBounds(const PasteBounds& bounds) { pasteBounds_ = bounds; }
  const PasteBounds& pasteBounds() const { return pasteBounds_; }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return takesPaste_ && holdsText(source) && Edit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (!takesPaste_) return;
    // The formats are asked for once and the text is read once, and only
    // that copy goes on. Reading the clipboard waits for its owner's data;
    // meanwhile the owner may end or the display go, and `source` is then
    // left holding no format at all, which the toolkit's own insertion
    // cannot take. A read cut short that way gives no text: the paste ends
    // there.
    const ClipboardOffer offer(source);
    if (!offer.hasText()) return;
    const QString text = offer.text(-1);
    if (text.isEmpty()) return;
    // The toolkit has put the caret where the text goes (a drop's point).
    const QTextCursor at = this->textCursor();
    const QTextBlock first = this->document()->findBlock(at.selectionStart());
    const QTextBlock last = this->document()->findBlock(at.selectionEnd());
    const int before = at.selectionStart() - first.position();
    const int after = last.position() + last.length() - 1 - at.selectionEnd();
    const CutPaste kept = cutPaste(text, pasteBounds_, before, after);
    QMimeData copy;
    copy.setText(kept.text);
    Edit::insertFromMimeData(&copy);
    if (kept.cut) pasteWasCut();
  }
  // A paste was cut to the bounds: the pane signals it as a full line.
  virtual void pasteWasCut() { QApplication::beep(); }

  void dragEnterEvent(QDragEnterEvent* e) override {
    if (transcript_)
      e->ignore();
    else
      Edit::dragEnterEvent(e);
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (transcript_)
      e->ignore();
    else
      Edit::dragMoveEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (transcript_)
      e->ignore();
    else
      Edit::dropEvent(e);
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (transcript_ && e->button() == Qt::MiddleButton) {
      e->accept();
      return;
    }
    // A left press inside the selection may start a drag of it.
    pressInSelection_ = false;
    if (e->button() == Qt::LeftButton && this->textCursor().hasSelection()) {
      const int at = this->cursorForPosition(e->position().toPoint()).position();
      pressInSelection_ = at >= this->textCursor().selectionStart() && at <= this->textCursor().selectionEnd();
    }
    Edit::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (transcript_ && e->button() == Qt::MiddleButton) {
      e->accept();
      return;
    }
    if (e->button() == Qt::LeftButton) pressInSelection_ = false;
    Edit::mouseReleaseEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const Qt::TextInteractionFlags flags = this->textInteractionFlags();
    if (!transcript_ || !pressInSelection_ || !(e->buttons() & Qt::LeftButton) || !(flags & Qt::TextEditable)) {
      Edit::mouseMoveEvent(e);
      return;
    }
    // The drag of the selection starts and runs within this move: while it
    // runs the pane is not editable, so the toolkit offers the drag as a
    // copy and removes nothing when it ends.
    this->setTextInteractionFlags(flags & ~Qt::TextEditable);
    Edit::mouseMoveEvent(e);
    this->setTextInteractionFlags(flags);
  }

 private:
  bool transcript_ = false;
  bool takesPaste_ = true;
  PasteBounds pasteBounds_;
  bool pressInSelection_ = false;
};

using PlainTextPane = TextPane<QPlainTextEdit>;
using RichTextPane = TextPane<QTextEdit>;

}  // namespace vor::ui

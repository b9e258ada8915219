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
#pragma once

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vor::ui {

// True when `source` holds text a pane can insert.
inline bool holdsText(const QMimeData* source) { return source && source->hasText(); }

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

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return takesPaste_ && holdsText(source) && Edit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (takesPaste_ && holdsText(source)) Edit::insertFromMimeData(source);
  }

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
  bool pressInSelection_ = false;
};

using PlainTextPane = TextPane<QPlainTextEdit>;
using RichTextPane = TextPane<QTextEdit>;

}  // namespace vor::ui

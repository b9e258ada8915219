// The viewer's view (`Viewer`): a text box over a TextModel that draws only
// the lines in sight, so a document of any length opens at once and costs
// the same memory. It takes a file-backed model whose file is still being
// indexed (or still being written) and takes in the rest in steps between
// events, the scroll range growing as it goes. Characters are the model's
// bytes in Windows-1252; tabs stop every 8 columns; lines do not wrap.
//
// The operator moves the caret and selects with keys and mouse, types,
// and deletes; CR LF counts as two characters in every position but is
// stepped over and deleted as one line end.
#pragma once

#include <QAbstractScrollArea>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "viewer/nissel/text_model.h"

namespace vor::nissel {

class TextView : public QAbstractScrollArea {
 public:
  explicit TextView(QWidget* parent = nullptr);
  ~TextView() override;

  // Replaces what the view shows; the caret goes to the start.
  void setModel(std::shared_ptr<TextModel> model);
  const std::shared_ptr<TextModel>& model() const { return model_; }
  // A model over the file of `fd` (owned by the model), `size` bytes long
  // for now.
  void loadFile(int fd, std::uint64_t size);
  // The model's file now holds `end` bytes (a listing being written).
  void fileGrew(std::uint64_t end);
  // Replaces the text / appends to it.
  void setText(std::string_view text);
  void appendText(std::string_view text);
  // The whole text (for small documents: it is read into memory).
  std::string text() const;
  std::uint64_t length() const { return model_->length(); }

  // The selection runs from the anchor to the caret.
  std::uint64_t caret() const { return caret_; }
  std::uint64_t selStart() const { return std::min(caret_, anchor_); }
  std::uint64_t selLength() const { return caret_ > anchor_ ? caret_ - anchor_ : anchor_ - caret_; }
  void setSelection(std::uint64_t start, std::uint64_t length);
  // The selected characters.
  std::string selectedText() const { return model_->text(selStart(), selLength()); }
  // Puts `text` in place of the selection; the caret after it.
  void replaceSelection(std::string_view text);
  // While read-only, keys move the caret and select but change nothing.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool isReadOnly() const { return readOnly_; }

  // The window's reactions: a key before the view handles it (true: taken),
  // a changed selection, and a right click at a global position.
  std::function<bool(QKeyEvent*)> onKeyDown;
  std::function<void()> onSelChange;
  std::function<void(QPoint)> onRightClick;
  // The caret after the last character, the whole document indexed first.
  void moveCaretToEnd();

  // What the view shows and where, to go back to.
  struct State {
    std::shared_ptr<TextModel> model;
    std::uint64_t caret = 0, anchor = 0;
    int top = 0, left = 0;
  };
  State state() const;
  void restore(const State& state);

  // Space left of the text, in pixels.
  void setLeftIndent(int pixels);
  // The first line in sight.
  std::uint64_t topLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int lineHeight() const;
  int charWidth() const;
  int visibleLines() const;
  int visibleColumns() const;
  void updateScrollBars();
  void indexStep();
  void scheduleIndexing();
  // Display columns of the first `chars` characters of the line.
  std::uint64_t columnOf(std::uint64_t pos) const;
  // The position nearest to a display column on a line.
  std::uint64_t positionAt(std::uint64_t line, std::uint64_t column) const;
  std::uint64_t positionAt(const QPoint& point) const;
  void moveCaret(std::uint64_t pos, bool extend);
  void ensureCaretVisible();
  void selectionMoved(std::uint64_t caret, std::uint64_t anchor);
  std::uint64_t stepLeft(std::uint64_t pos) const;
  std::uint64_t stepRight(std::uint64_t pos) const;

  std::shared_ptr<TextModel> model_;
  std::uint64_t caret_ = 0;
  std::uint64_t anchor_ = 0;
  std::uint64_t goalColumn_ = 0;
  bool goalKept_ = false;
  int leftIndent_ = 0;
  std::uint64_t widestSeen_ = 0;
  QTimer indexer_;
  bool readOnly_ = false;
};

// Windows-1252 text of the model as a display string and back.
QString fromAnsi(std::string_view bytes);
std::string toAnsi(const QString& text);

}  // namespace vor::nissel

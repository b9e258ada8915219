// The window both screen controls put over their screens. `Control` is the
// control's own class (it derives from this one and declares the control's
// events as its signals); `Screen` is its Qt-free screen. What is the same
// in both windows lives here: the widget's focus and paint settings, Tab
// and Shift+Tab kept for the screen, the window following the view's size,
// the mouse's press, release and click, the typed characters of a key, and
// the events both controls raise alike (Show, Hide, Resize, LogError, the
// key events, MouseDown and MouseUp), raised through the control's signals.
#pragma once

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#include "display_station/controls/common/screen_input.h"
#include "display_station/controls/common/screen_shape.h"
#include "platform/values/codepage.h"
#include "platform/windows/window_snapshot.h"

namespace vor::controls {

template <class Control, class Screen>
class ScreenWidget : public QWidget, public Screen, public windows::ShownText {
 public:
  ScreenWidget(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // The screen's characters, a line each, blanks at a line's end left out
  // (what a window snapshot shows of the painted screen).
  std::string shownText() const override {
    std::string text;
    for (int line = 0; line < kLines; ++line) {
      std::string row(kColumns, ' ');
      for (int col = 0; col < kColumns; ++col) {
        const auto c = static_cast<char>(this->cell(col, line).Char);
        if (c != '\0') row[static_cast<std::size_t>(col)] = c;
      }
      row.erase(row.find_last_not_of(' ') + 1);
      text += values::fromWindows1252(row) + "\n";
    }
    return text;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    emit control().Show();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    emit control().Hide();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    emit control().Resize();
  }
  // A left press and release inside the window is a click (not the second
  // press of a double click, which is the double click alone).
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
    doubleClicked_ = false;
    toScreen(&Screen::ControlMouseDown, event->button(), *event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = pressed_ && !doubleClicked_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    toScreen(&Screen::ControlMouseUp, event->button(), *event);
    if (click) onWindowClick();
  }
  // Tab and Shift+Tab are the screen's keys, not the focus chain's.
  bool focusNextPrevChild(bool) override { return false; }

  void onLogError(const std::string& text) override { emit control().LogError(QString::fromStdString(text)); }
  void onRefresh() override { update(); }
  void onViewChanged() override {
    updateGeometry();
    resize(sizeHint());
    update();
  }
  void onKeyDown(std::int16_t KeyCode, std::int16_t Shift) override { emit control().KeyDown(KeyCode, Shift); }
  void onKeyPress(std::int16_t KeyAscii) override { emit control().KeyPress(KeyAscii); }
  void onKeyUp(std::int16_t KeyCode, std::int16_t Shift) override { emit control().KeyUp(KeyCode, Shift); }
  void onMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) override {
    emit control().MouseDown(Button, Shift, X, Y);
  }
  void onMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) override {
    emit control().MouseUp(Button, Shift, X, Y);
  }

  // A click of the window (see mouseReleaseEvent).
  virtual void onWindowClick() = 0;

  // One of the screen's mouse handlers called with `buttons`, the event's
  // modifiers and its position.
  void toScreen(void (Screen::*handler)(std::int16_t, std::int16_t, float, float), Qt::MouseButtons buttons,
                const QMouseEvent& event) {
    const QPointF at = event.position();
    (this->*handler)(buttonOf(buttons), shiftOf(event.modifiers()), static_cast<float>(at.x()),
                     static_cast<float>(at.y()));
  }
  // The screen's KeyPress for each character the key typed, in the system
  // code page; with Ctrl or Alt held only the control characters the
  // keyboard gives.
  void typeCharacters(const QKeyEvent& event, std::int16_t shift) {
    for (const char ch : values::toWindows1252(event.text().toStdString())) {
      const auto code = static_cast<unsigned char>(ch);
      if (code == 0 || code == 0x7F || ((shift & 6) && code >= 32)) continue;
      this->ControlKeyPress(static_cast<std::int16_t>(code));
    }
  }
  // The container's ambient font: the parent's, the application's without
  // a parent.
  QFont ambientFont() const { return parentWidget() ? parentWidget()->font() : QApplication::font(); }

  bool pressed_ = false;
  bool doubleClicked_ = false;

 private:
  Control& control() { return static_cast<Control&>(*this); }
};

}  // namespace vor::controls

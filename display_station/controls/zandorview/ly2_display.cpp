#include "display_station/controls/zandorview/ly2_display.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/vbrt/codepage.h"
#include "platform/vbrt/errors.h"

namespace vor::zandorview {

Ly2Display::Ly2Display(QWidget* parent) : QWidget(parent) {
  setObjectName("Display");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(sizeHint());
  // Lock keys are learned from key events: watch from the start.
  ui::trackKeys();
}

Ly2Display::~Ly2Display() { stopBlinkTimer(); }

QSize Ly2Display::sizeHint() const {
  return {kColumns * ScreenSize() + 2 * kMargin, kLines * ScreenSize() + 2 * kMargin};
}

void Ly2Display::readProperties(const PropertyBag& bag) {
  const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
  Ly2Screen::readProperties(bag, ambient.toString().toStdString());
}

void Ly2Display::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const Ly2Image& img = image();
  const QImage surface(reinterpret_cast<const uchar*>(img.pixels()), img.width(), img.height(), img.width() * 4,
                       QImage::Format_RGB32);
  p.fillRect(rect(), Qt::black);
  p.drawImage(event->rect(), surface, event->rect());
  const Ly2Caret& c = caret();
  if (c.shown && c.kind != 0) {
    // The caret inverts what it covers, as the system caret did: a bar
    // along the foot of the cell, or a frame around a protected cell.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor invert(Qt::white);
    const int s = c.size;
    if (c.kind == 2) {
      p.fillRect(c.x, c.y, s, 2, invert);
      p.fillRect(c.x, c.y + s - 2, s, 2, invert);
      p.fillRect(c.x, c.y + 2, 2, s - 4, invert);
      p.fillRect(c.x + s - 2, c.y + 2, 2, s - 4, invert);
    } else {
      const int bar = c.kind == 3 ? 2 : 3;
      p.fillRect(c.x, c.y + s - bar, s, bar, invert);
    }
  }
  p.end();
  emit Paint();
}

void Ly2Display::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  SetBlinkTimerEnabled(true);
  SizeCaret();
}

void Ly2Display::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit Show();
}

void Ly2Display::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Hide();
}

void Ly2Display::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resize();
}

namespace {

std::int16_t buttonOf(Qt::MouseButtons buttons) {
  return static_cast<std::int16_t>((buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
                                   (buttons & Qt::MiddleButton ? 4 : 0));
}

}  // namespace

void Ly2Display::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  doubleClicked_ = false;
  const QPointF at = event->position();
  ControlMouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                   static_cast<float>(at.y()));
}

void Ly2Display::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  ControlMouseMove(buttonOf(event->buttons()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                   static_cast<float>(at.y()));
}

void Ly2Display::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && !doubleClicked_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  const QPointF at = event->position();
  ControlMouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                 static_cast<float>(at.y()));
  if (click) ControlClick();
}

void Ly2Display::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is the double click alone.
  if (event->button() != Qt::LeftButton) return;
  doubleClicked_ = true;
  pressed_ = true;
  ControlDblClick();
}

std::optional<Keystroke> Ly2Display::keystrokeOf(const QKeyEvent& event, bool& fromTable) const {
  fromTable = false;
  if (OrqType() != 2) {
    if (auto k = keyTable_.find(event.nativeScanCode())) {
      fromTable = true;
      return k;
    }
  }
  return pcKeystroke(event.key(), event.modifiers(), event.nativeScanCode());
}

void Ly2Display::keyPressEvent(QKeyEvent* event) {
  event->accept();
  bool fromTable = false;
  const std::optional<Keystroke> k = keystrokeOf(*event, fromTable);
  const std::int16_t shift = shiftOf(event->modifiers());
  if (k) {
    KeyboardHookProc(k->keyCode, k->scanCode, k->extended);
    ControlKeyDown(k->keyCode, shift);
  }
  if (fromTable) return;
  // The typed characters; with Ctrl or Alt held only control characters
  // are typed, as the platform's keyboard gave them.
  const std::string text = vbrt::toWindows1252(event->text().toStdString());
  for (const char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    if (code == 0 || code == 0x7F) continue;
    if ((shift & 6) && code >= 32) continue;
    ControlKeyPress(static_cast<std::int16_t>(code));
  }
}

void Ly2Display::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat()) return;
  bool fromTable = false;
  const std::optional<Keystroke> k = keystrokeOf(*event, fromTable);
  if (!k) return;
  KeyboardHookProc(k->keyCode, k->scanCode, k->extended);
  ControlKeyUp(k->keyCode, shiftOf(event->modifiers()));
}

bool Ly2Display::focusNextPrevChild(bool) { return false; }

void Ly2Display::onSendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& Line) {
  emit SendFCLine(X, Y, FC, QString::fromStdString(Line));
}
void Ly2Display::onSendFCText(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& UserStr) {
  emit SendFCText(X, Y, FC, QString::fromStdString(UserStr));
}
void Ly2Display::onSendFunctionKey(std::int16_t KeyCode, std::int16_t Shift) { emit SendFunctionKey(KeyCode, Shift); }
void Ly2Display::onSendXMITCursor(std::int32_t X, std::int32_t Y) { emit SendXMITCursor(X, Y); }
void Ly2Display::onSilenceRelays() { emit SilenceRelays(); }
void Ly2Display::onModeChanged(bool Mode) { emit ModeChanged(Mode); }
void Ly2Display::onKeyDown(std::int16_t KeyCode, std::int16_t Shift) { emit KeyDown(KeyCode, Shift); }
void Ly2Display::onKeyUp(std::int16_t KeyCode, std::int16_t Shift) { emit KeyUp(KeyCode, Shift); }
void Ly2Display::onKeyPress(std::int16_t KeyAscii) { emit KeyPress(KeyAscii); }
void Ly2Display::onClick() { emit Click(); }
void Ly2Display::onDblClick() { emit DblClick(); }
void Ly2Display::onMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  emit MouseDown(Button, Shift, X, Y);
}
void Ly2Display::onMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  emit MouseMove(Button, Shift, X, Y);
}
void Ly2Display::onMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  emit MouseUp(Button, Shift, X, Y);
}

void Ly2Display::onKeyboardChanged(KBEvent event) {
  switch (event) {
    case KBEvent::ColorChanged: emit ColorChanged(); break;
    case KBEvent::IntensityChanged: emit IntensityChanged(); break;
    case KBEvent::InverseChanged: emit InverseChanged(); break;
    case KBEvent::CharSizeChanged: emit CharSizeChanged(); break;
    case KBEvent::VertRptDownChanged: emit VertRptDownChanged(); break;
    case KBEvent::VertRptUpChanged: emit VertRptUpChanged(); break;
    case KBEvent::BlinkChanged: emit BlinkChanged(); break;
    case KBEvent::InsertChanged: emit InsertChanged(); break;
  }
}

void Ly2Display::onKeyboardMapsLoaded(std::int16_t kind) {
  keyTable_.load(kind, [this](const std::string& problem) {
    logError("Display.LoadKeyboardMaps ", problem, vbrt::err::InvalidProcedureCall);
  });
}

void Ly2Display::showMessage(const std::string& text) { ui::msgBox(text, ui::vbOKOnly); }

bool Ly2Display::capsLockOn() const {
  return ui::lockKeyOn(ui::LockKey::CapsLock) || ui::keyState(Qt::Key_CapsLock) < 0;
}

bool Ly2Display::scrollLockOn() const {
  return ui::lockKeyOn(ui::LockKey::ScrollLock) && ui::keyState(Qt::Key_ScrollLock) >= 0;
}

void Ly2Display::onLogError(const std::string& text) { emit LogError(QString::fromStdString(text)); }

void Ly2Display::onSendRowCol(std::int32_t row, std::int32_t col) { emit SendRowCol(row, col); }

void Ly2Display::onRefresh() { update(); }

void Ly2Display::onCaretChanged() { update(); }

void Ly2Display::onViewChanged() {
  updateGeometry();
  resize(sizeHint());
  update();
}

void Ly2Display::post(std::function<void()> job) {
  if (QThread::currentThread() == thread())
    job();
  else
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

}  // namespace vor::zandorview

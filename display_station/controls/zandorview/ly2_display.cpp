/*
 * Joins the screen logic of Ly2Screen to a Qt widget. Qt's key, mouse and focus events are
 * translated and passed down to the Control handlers, and the on... hooks come back up as Qt
 * signals or repaint requests. Refreshes and caret changes share one path, repaintAtFrame, which
 * limits painting to about once per display frame; paintEvent then copies the finished image and
 * lays the caret over it. Timer and painting belong to the widget's thread, and post carries work
 * there from other threads.
 */
#include "display_station/controls/zandorview/ly2_display.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>

#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/values/codepage.h"
#include "platform/values/errors.h"

namespace vor::zandorview {

Ly2Display::Ly2Display(QWidget* parent) : ScreenWidget(QStringLiteral("Display"), parent) {
  resize(sizeHint());
  // Lock keys are learned from key events: watch from the start.
  ui::trackKeys();
  // One shot per postponed repaint. Precise, because a frame is only 4 to 40 ms and a coarse timer
  // may drift.
  frameEnd_.setSingleShot(true);
  frameEnd_.setTimerType(Qt::PreciseTimer);
  connect(&frameEnd_, &QTimer::timeout, this, [this] { update(); });
}

// Stops the ticks while this class's overrides are still in force; after this body, virtual calls
// would no longer reach them.
Ly2Display::~Ly2Display() { stopBlinkTimer(); }

QSize Ly2Display::sizeHint() const {
  // With 14-pixel cells, 80 columns and 48 lines this gives 1124 by 676 pixels, the margin counted
  // on both sides.
  return {kColumns * ScreenSize() + 2 * kMargin, kLines * ScreenSize() + 2 * kMargin};
}

void Ly2Display::readProperties(const PropertyBag& bag) {
  Ly2Screen::readProperties(bag, ambientFont().toString().toStdString());
}

int Ly2Display::frameMs() const {
  const QScreen* s = screen();
  const qreal hz = s && s->refreshRate() > 0 ? s->refreshRate() : 60;
  // 60 Hz gives 16 ms, cut down from 16.67; 20 Hz would give 50 and is held at 40. No screen, or a
  // rate of zero, counts as 60 Hz.
  return std::clamp(static_cast<int>(1000 / hz), 4, 40);
}

void Ly2Display::repaintAtFrame() {
  // The pending shot will paint the newest state, so further requests merge into it.
  if (frameEnd_.isActive()) return;
  const int frame = frameMs();
  // Before the first paint a whole frame counts as passed, so that request goes straight through.
  // With a 16 ms frame and a paint 5 ms ago, the timer gets 11 ms.
  const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : frame;
  if (since >= frame)
    update();
  else
    frameEnd_.start(static_cast<int>(frame - since));
}

void Ly2Display::paintEvent(QPaintEvent* event) {
  sincePaint_.start();
  QPainter p(this);
  const Ly2Image& img = image();
  // Wraps the screen's pixels without copying them, so they must stay in place until drawing ends.
  // Rows are packed, four bytes to a pixel.
  const QImage surface(reinterpret_cast<const uchar*>(img.pixels()), img.width(), img.height(), img.width() * 4,
                       QImage::Format_RGB32);
  p.fillRect(rect(), Qt::black);
  p.drawImage(event->rect(), surface, event->rect());
  const Ly2Caret& c = caret();
  if (c.shown && c.kind != 0) {
    // The caret inverts what it covers, so what is under it stays readable: a bar
    // along the foot of the cell, or a frame around a protected cell.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white flips the colour bits: green 0x00FF00 turns magenta. A pixel covered twice
    // would flip back, so the four strips of the frame must not overlap; at size 14 the sides take
    // rows 2 to 11 only.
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
  // Ended before the signal, since a widget takes one painter at a time and a slot may want to
  // draw.
  p.end();
  emit Paint();
}

void Ly2Display::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  SetBlinkTimerEnabled(true);
  SizeCaret();
}

// A move carries every button held.
void Ly2Display::mouseMoveEvent(QMouseEvent* event) { toScreen(&Ly2Screen::ControlMouseMove, event->buttons(), *event); }

void Ly2Display::onWindowClick() { ControlClick(); }

void Ly2Display::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is the double click alone.
  if (event->button() != Qt::LeftButton) return;
  // Qt sends the double click in place of a second press, so the button is marked as held here.
  doubleClicked_ = true;
  pressed_ = true;
  ControlDblClick();
}

std::optional<Keystroke> Ly2Display::keystrokeOf(const QKeyEvent& event, bool& fromTable) const {
  fromTable = false;
  // The key table is consulted unless OrqType is 2; a scan code it lacks falls through to the PC
  // translation.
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
  // A key found in the table types no text of its own. One that neither translation knows still
  // does.
  if (!fromTable) typeCharacters(*event, shift);
}

void Ly2Display::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // A held key can deliver repeated releases; only the real one counts, while repeated presses all
  // go through.
  if (event->isAutoRepeat()) return;
  bool fromTable = false;
  const std::optional<Keystroke> k = keystrokeOf(*event, fromTable);
  if (!k) return;
  KeyboardHookProc(k->keyCode, k->scanCode, k->extended);
  ControlKeyUp(k->keyCode, shiftOf(event->modifiers()));
}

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
void Ly2Display::onClick() { emit Click(); }
void Ly2Display::onDblClick() { emit DblClick(); }
void Ly2Display::onMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  emit MouseMove(Button, Shift, X, Y);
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
    logError("Display.LoadKeyboardMaps ", problem, values::err::InvalidProcedureCall);
  });
}

void Ly2Display::showMessage(const std::string& text) { ui::showMessageBox(text, ui::kOkOnly); }

bool Ly2Display::capsLockOn() const {
  // A negative key state is enough for Caps Lock on its own, but rules Scroll Lock out below even
  // when its lock is on.
  return ui::lockKeyOn(ui::LockKey::CapsLock) || ui::keyState(Qt::Key_CapsLock) < 0;
}

bool Ly2Display::scrollLockOn() const {
  return ui::lockKeyOn(ui::LockKey::ScrollLock) && ui::keyState(Qt::Key_ScrollLock) >= 0;
}

void Ly2Display::onSendRowCol(std::int32_t row, std::int32_t col) { emit SendRowCol(row, col); }

void Ly2Display::onRefresh() { repaintAtFrame(); }

void Ly2Display::onCaretChanged() { repaintAtFrame(); }

void Ly2Display::post(std::function<void()> job) {
  // On the widget's own thread the job has finished when post returns. From another thread it is
  // only queued, and is dropped if the widget is destroyed first.
  if (QThread::currentThread() == thread())
    job();
  else
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

}  // namespace vor::zandorview

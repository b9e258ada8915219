#include "display_station/controls/zandorview/ly2_display.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

namespace vor::zandorview {

Ly2Display::Ly2Display(QWidget* parent) : QWidget(parent) {
  setObjectName("Display");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(sizeHint());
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

void Ly2Display::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void Ly2Display::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QWidget::mouseReleaseEvent(event);
  if (click) emit Click();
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

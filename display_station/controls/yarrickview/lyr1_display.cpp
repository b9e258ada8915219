#include "display_station/controls/yarrickview/lyr1_display.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace vor::yarrickview {

namespace {

short buttonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

short shiftOf(Qt::KeyboardModifiers m) {
  short s = 0;
  if (m & Qt::ShiftModifier) s |= 1;
  if (m & Qt::ControlModifier) s |= 2;
  if (m & Qt::AltModifier) s |= 4;
  return s;
}

}  // namespace

Lyr1_Display::Lyr1_Display(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Ly1Display1"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCanvas(&canvas_);
  resize(sizeHint());
}

Lyr1_Display::~Lyr1_Display() { setCanvas(nullptr); }

QSize Lyr1_Display::sizeHint() const { return {imageWidth(), imageHeight()}; }

void Lyr1_Display::readProperties(const PropertyBag& bag) {
  const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
  Ly1Screen::readProperties(bag, ambient.family().toStdString());
}

void Lyr1_Display::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(rgbOf(BackColor())));
  p.drawImage(QPoint(0, 0), canvas_.image());
  const Ly1Caret& c = caret();
  if (c.exists && c.shown && c.height > 0) {
    // The caret inverts what it covers, as the system caret did.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(c.x, c.y, c.width, c.height, Qt::white);
  }
  p.end();
  (void)event;
  emit Paint();
}

void Lyr1_Display::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  EnterFocus();
  GotFocus();
}

void Lyr1_Display::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit Show();
}

void Lyr1_Display::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Hide();
}

void Lyr1_Display::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resize();
}

void Lyr1_Display::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  const QPointF at = event->position();
  emit MouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                 static_cast<float>(at.y()));
}

void Lyr1_Display::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  const QPointF at = event->position();
  emit MouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
               static_cast<float>(at.y()));
  if (click) emit Click();
}

void Lyr1_Display::onItemToProcess(const std::string& item) { emit ItemToProcess(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()))); }

void Lyr1_Display::onLogError(const std::string& text) { emit LogError(QString::fromStdString(text)); }

void Lyr1_Display::onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) {
  emit SendDataToForm(data, count);
}

void Lyr1_Display::onLightYellow() { emit LightYellow(); }

void Lyr1_Display::onReportLy1Error(const std::string& text) { emit ReportLy1Error(QString::fromStdString(text)); }

void Lyr1_Display::onBell() {
  ++bells_;
  QApplication::beep();
}

void Lyr1_Display::onRefresh() { update(); }

void Lyr1_Display::onCaretChanged() {
  if (!InputActive()) update();
}

void Lyr1_Display::onViewChanged() {
  updateGeometry();
  resize(sizeHint());
  update();
}

}  // namespace vor::yarrickview

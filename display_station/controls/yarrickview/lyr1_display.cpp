#include "display_station/controls/yarrickview/lyr1_display.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "display_station/controls/zandorview/ly2_keys.h"
#include "platform/print/print.h"
#include "platform/ui/msgbox.h"
#include "platform/vbrt/codepage.h"
#include "typer/common/echo_file.h"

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

using zandorview::shiftOf;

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
  ControlMouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                   static_cast<float>(at.y()));
}

void Lyr1_Display::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  ControlMouseMove(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                   static_cast<float>(at.y()));
}

void Lyr1_Display::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  const QPointF at = event->position();
  ControlMouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), static_cast<float>(at.x()),
                 static_cast<float>(at.y()));
  if (click) emit Click();
}

void Lyr1_Display::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const std::int16_t shift = shiftOf(event->modifiers());
  if (const auto k = zandorview::pcKeystroke(event->key(), event->modifiers(), event->nativeScanCode()))
    ControlKeyDown(k->keyCode, shift);
  // The typed characters in the system code page; with Ctrl or Alt held
  // only the control characters the keyboard gives.
  for (const char ch : vbrt::toWindows1252(event->text().toStdString())) {
    const auto code = static_cast<unsigned char>(ch);
    if (code == 0 || code == 0x7F || ((shift & 6) && code >= 32)) continue;
    ControlKeyPress(static_cast<std::int16_t>(code));
  }
}

void Lyr1_Display::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat()) return;
  if (const auto k = zandorview::pcKeystroke(event->key(), event->modifiers(), event->nativeScanCode()))
    ControlKeyUp(k->keyCode, shiftOf(event->modifiers()));
}

bool Lyr1_Display::focusNextPrevChild(bool) { return false; }

void Lyr1_Display::CollectSelectBlock(std::int16_t& WAction, std::string& DevName) {
  if (!SelectionShown()) return;
  const std::string text = blockPrintText(WAction != 0 ? 9 : 0);
  const std::string failed = "Error Writing to File : " + DevName;
  if (WAction == 0) {
    if (!typer::appendToFile(DevName, text + "\r\n")) ui::msgBox(failed, ui::vbOKOnly);
    return;
  }
  if (!print::printerExists(DevName)) {
    ui::msgBox("Printer defined in data base does not exist on this machine.", ui::vbExclamation | ui::vbMsgBoxSetForeground,
               "Printer Selection error");
    return;
  }
  // One document in a monospaced 8-point face, from 800 twips below the top.
  print::PositionedJob job;
  if (!job.begin(DevName, {print::PageSetup{}.fontFamily, 8, true, "Letter"}, "Lyr1 selection")) {
    ui::msgBox(failed, ui::vbOKOnly);
    return;
  }
  const double step = job.lineHeightTwips();
  double y = 800;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", from);
    if (y + step > job.pageHeightTwips() && y > 800) {
      job.newPage();
      y = 800;
    }
    job.text(0, y, vbrt::fromWindows1252(text.substr(from, end == std::string::npos ? std::string::npos : end - from)));
    y += step;
    if (end == std::string::npos) break;
    from = end + 2;
  }
  if (!job.end().ok) ui::msgBox(failed, ui::vbOKOnly);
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

void Lyr1_Display::onKeyDown(std::int16_t KeyCode, std::int16_t Shift) { emit KeyDown(KeyCode, Shift); }
void Lyr1_Display::onKeyPress(std::int16_t KeyAscii) { emit KeyPress(KeyAscii); }
void Lyr1_Display::onKeyUp(std::int16_t KeyCode, std::int16_t Shift) { emit KeyUp(KeyCode, Shift); }
void Lyr1_Display::onMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  emit MouseDown(Button, Shift, X, Y);
}
void Lyr1_Display::onMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) { emit MouseUp(Button, Shift, X, Y); }
void Lyr1_Display::onEnableMenu(bool GVal) { emit EnableMenu(GVal); }
void Lyr1_Display::onUpdateStatusBar() { emit UpdateStatusBar(); }

void Lyr1_Display::onSendKeystroke(std::int16_t KeyCode, std::int16_t Shift) {
  // The keystroke arrives after what the function key does, as a keystroke
  // sent to the active window did.
  QMetaObject::invokeMethod(this, [this, KeyCode, Shift] { ControlKeyDown(KeyCode, Shift); }, Qt::QueuedConnection);
}

std::optional<std::string> Lyr1_Display::clipboardText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  // Lines from this platform's programs end in LF alone: as CR LF they end
  // the pasted line as the screen's own copies do.
  std::string text = vbrt::toWindows1252(data->text().toStdString());
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  return lines;
}

void Lyr1_Display::setClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->clear();
  QGuiApplication::clipboard()->setText(QString::fromStdString(vbrt::fromWindows1252(text)));
}

void Lyr1_Display::onTone() {
  // No speaker tone on this platform: the desktop's bell stands for it.
  ++tones_;
  QApplication::beep();
}

void Lyr1_Display::onMessage(const std::string& text) { ui::msgBox(text, ui::vbOKOnly); }

void Lyr1_Display::onViewChanged() {
  updateGeometry();
  resize(sizeHint());
  update();
}

}  // namespace vor::yarrickview

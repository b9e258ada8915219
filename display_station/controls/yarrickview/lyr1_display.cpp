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
#include "platform/ui/message_box.h"
#include "platform/ui/text_pane.h"
#include "platform/values/codepage.h"
#include "platform/echo/echo_file.h"

namespace vor::yarrickview {

using controls::shiftOf;

Lyr1_Display::Lyr1_Display(QWidget* parent) : ScreenWidget(QStringLiteral("Ly1Display1"), parent) {
  setCanvas(&canvas_);
  resize(sizeHint());
}

Lyr1_Display::~Lyr1_Display() { setCanvas(nullptr); }

QSize Lyr1_Display::sizeHint() const { return {imageWidth(), imageHeight()}; }

void Lyr1_Display::readProperties(const PropertyBag& bag) {
  Ly1Screen::readProperties(bag, ambientFont().family().toStdString());
}

void Lyr1_Display::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(rgbOf(BackColor())));
  p.drawImage(QPoint(0, 0), canvas_.image());
  const Ly1Caret& c = caret();
  if (c.exists && c.shown && c.height > 0) {
    // The caret inverts what it covers, so the character under it stays readable.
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

// A move carries the button that changed, which is none.
void Lyr1_Display::mouseMoveEvent(QMouseEvent* event) { toScreen(&Ly1Screen::ControlMouseMove, event->button(), *event); }

void Lyr1_Display::onWindowClick() { emit Click(); }

void Lyr1_Display::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const std::int16_t shift = shiftOf(event->modifiers());
  if (const auto k = zandorview::pcKeystroke(event->key(), event->modifiers(), event->nativeScanCode()))
    ControlKeyDown(k->keyCode, shift);
  typeCharacters(*event, shift);
}

void Lyr1_Display::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat()) return;
  if (const auto k = zandorview::pcKeystroke(event->key(), event->modifiers(), event->nativeScanCode()))
    ControlKeyUp(k->keyCode, shiftOf(event->modifiers()));
}

void Lyr1_Display::CollectSelectBlock(std::int16_t& WAction, std::string& DevName) {
  if (const auto text = SelectedBlockText(WAction)) WriteSelectBlock(WAction, DevName, *text);
}

std::optional<std::string> Lyr1_Display::SelectedBlockText(std::int16_t WAction) const {
  if (!SelectionShown()) return std::nullopt;
  return blockPrintText(WAction != 0 ? 9 : 0);
}

void Lyr1_Display::WriteSelectBlock(std::int16_t WAction, const std::string& DevName, const std::string& text) {
  const std::string failed = "Error Writing to File : " + DevName;
  if (WAction == 0) {
    if (!echo::appendToFile(DevName, text + "\r\n")) ui::showMessageBox(failed, ui::kOkOnly);
    return;
  }
  if (!print::printerExists(DevName)) {
    ui::showMessageBox("Printer defined in data base does not exist on this machine.", ui::kIconExclamation | ui::kSetForeground,
               "Printer Selection error");
    return;
  }
  // One document in a monospaced 8-point face, from 800 twips below the top.
  print::PositionedJob job;
  if (!job.begin(DevName, {print::PageSetup{}.fontFamily, 8, true, "Letter"}, "Lyr1 selection")) {
    ui::showMessageBox(failed, ui::kOkOnly);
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
    job.text(0, y, values::fromWindows1252(text.substr(from, end == std::string::npos ? std::string::npos : end - from)));
    y += step;
    if (end == std::string::npos) break;
    from = end + 2;
  }
  if (!job.end().ok) ui::showMessageBox(failed, ui::kOkOnly);
}

void Lyr1_Display::onItemToProcess(const std::string& item) { emit ItemToProcess(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()))); }

void Lyr1_Display::onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) {
  emit SendDataToForm(data, count);
}

void Lyr1_Display::onLightYellow() { emit LightYellow(); }

void Lyr1_Display::onReportLy1Error(const std::string& text) { emit ReportLy1Error(QString::fromStdString(text)); }

void Lyr1_Display::onBell() {
  ++bells_;
  QApplication::beep();
}

void Lyr1_Display::onCaretChanged() {
  if (!InputActive()) update();
}

void Lyr1_Display::onEnableMenu(bool GVal) { emit EnableMenu(GVal); }
void Lyr1_Display::onUpdateStatusBar() { emit UpdateStatusBar(); }

void Lyr1_Display::onSendKeystroke(std::int16_t KeyCode, std::int16_t Shift) {
  // The keystroke is queued, so that it arrives after what the function key
  // does.
  QMetaObject::invokeMethod(this, [this, KeyCode, Shift] { ControlKeyDown(KeyCode, Shift); }, Qt::QueuedConnection);
}

std::optional<std::string> Lyr1_Display::clipboardText(int lines, int columns) {
  // The formats are asked for once and the text read once: the clipboard's
  // owner may not answer, or end, or the display go, while its data is
  // waited for, and the read then gives no text. Only what the screen can
  // take goes on.
  const ui::ClipboardOffer offer;
  if (!offer.hasText()) return std::nullopt;
  const QString text = offer.text(-1);
  if (text.isEmpty()) return std::string();
  ui::PasteBounds bounds;
  bounds.lineLength = std::max(columns, 1);
  bounds.lines = std::max(lines, 1);
  const ui::CutPaste kept = ui::cutPaste(text, bounds, 0, 0);
  // The kept lines end in LF alone: as CR LF they end the pasted line as
  // the screen's own copies do.
  std::string cp1252 = values::toWindows1252(kept.text.toStdString());
  std::string out;
  out.reserve(cp1252.size() + static_cast<std::size_t>(bounds.lines));
  for (const char c : cp1252) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void Lyr1_Display::setClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->clear();
  QGuiApplication::clipboard()->setText(QString::fromStdString(values::fromWindows1252(text)));
}

void Lyr1_Display::onTone() {
  // No speaker tone on this platform: the desktop's bell stands for it.
  ++tones_;
  QApplication::beep();
}

void Lyr1_Display::onMessage(const std::string& text) { ui::showMessageBox(text, ui::kOkOnly); }

}  // namespace vor::yarrickview

// The Lyr2 screen control `Ly2Display` ("Zandorview.Ly2Display"): the
// window over Ly2Screen. It shows the persistent image, draws the caret,
// starts blinking and places the caret when it gets the focus, and raises
// the control's events 1-32 as signals. It is repainted once a display
// frame at most, whatever number of changes the frame brings.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>

#include "display_station/controls/common/screen_widget.h"
#include "display_station/controls/zandorview/ly2_keys.h"
#include "display_station/controls/zandorview/ly2_screen.h"

namespace vor::zandorview {

using controls::AsyncProperty;

// The control's window: the persistent image, the caret, and the keyboard
// and mouse turned into the screen's key and mouse handling.

class Ly2Display : public vor::controls::ScreenWidget<vor::zandorview::Ly2Display, vor::zandorview::Ly2Screen> {
  Q_OBJECT

 public:
  static constexpr const char* kProgId = "Zandorview.Ly2Display";
  static constexpr const char* kClsid = "{13055087-1A9C-4D66-98CF-D15F1FDED915}";

  explicit Ly2Display(QWidget* parent = nullptr);
  ~Ly2Display() override;

  // The view's size: 80 x 48 cells and the margins.
  QSize sizeHint() const override;

  // Loads the persisted properties; the parent's font (the application's
  // without a parent) stands for the container's ambient font.
  using Ly2Screen::readProperties;
  void readProperties(const PropertyBag& bag);

  // The translation table of the station keyboard loaded last.
  const StationKeyTable& keyTable() const { return keyTable_; }

  // True while a change waits for the end of the frame of the last paint.
  bool repaintPending() const { return frameEnd_.isActive(); }

 signals:
  void LogError(QString ErrMsg);
  void ColorChanged();
  void IntensityChanged();
  void InverseChanged();
  void CharSizeChanged();
  void VertRptDownChanged();
  void VertRptUpChanged();
  void BlinkChanged();
  void InsertChanged();
  void SilenceRelays();
  void ModeChanged(bool Mode);
  void SendXMITCursor(int X, int Y);
  void SendRowCol(int row, int col);
  void SendFCLine(int X, int Y, short FC, QString Line);
  void SendFCText(int X, int Y, short FC, QString UserStr);
  void SendFunctionKey(short KeyCode, short Shift);
  void Click();
  void DblClick();
  void KeyDown(short KeyCode, short Shift);
  void KeyPress(short KeyAscii);
  void KeyUp(short KeyCode, short Shift);
  void MouseDown(short Button, short Shift, float X, float Y);
  void MouseMove(short Button, short Shift, float X, float Y);
  void MouseUp(short Button, short Shift, float X, float Y);
  void WriteProperties(vor::zandorview::PropertyBag* PropBag);
  void Show();
  void Resize();
  void ReadProperties(vor::zandorview::PropertyBag* PropBag);
  void Paint();
  void InitProperties();
  void Hide();
  void AsyncReadComplete(vor::zandorview::AsyncProperty* AsyncProp);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

  void onSendRowCol(std::int32_t row, std::int32_t col) override;
  void onRefresh() override;
  void onCaretChanged() override;
  void onWindowClick() override;
  void post(std::function<void()> job) override;
  void onSendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& Line) override;
  void onSendFCText(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& UserStr) override;
  void onSendFunctionKey(std::int16_t KeyCode, std::int16_t Shift) override;
  void onSendXMITCursor(std::int32_t X, std::int32_t Y) override;
  void onSilenceRelays() override;
  void onModeChanged(bool Mode) override;
  void onClick() override;
  void onDblClick() override;
  void onMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) override;
  void onKeyboardChanged(KBEvent event) override;
  void onKeyboardMapsLoaded(std::int16_t kind) override;
  void showMessage(const std::string& text) override;
  bool capsLockOn() const override;
  bool scrollLockOn() const override;

 private:
  // The keystroke of a key event: from the station keyboard's table, else
  // as the PC keyboard sends it. `fromTable` tells which.
  std::optional<Keystroke> keystrokeOf(const QKeyEvent& event, bool& fromTable) const;
  // Asks for a repaint of a change: at once when the last paint is a frame
  // ago or more, else at the end of its frame (with every change until
  // then), so that a host stream that changes the screen in many small
  // turns never has it painted more often than the display shows it.
  void repaintAtFrame();
  // The display's frame, in milliseconds.
  int frameMs() const;

  StationKeyTable keyTable_;
  QElapsedTimer sincePaint_;
  QTimer frameEnd_;
};

}  // namespace vor::zandorview

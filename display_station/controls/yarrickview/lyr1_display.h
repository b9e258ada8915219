// The Lyr1 screen control `Lyr1_Display` ("Yarrickview.Lyr1_Display"): the
// window over Ly1Screen. It shows the persistent image and the caret,
// recreates the caret and takes its background colour when it gets the
// focus, sounds the bell on the desktop and raises the control's events
// 1-29 as signals.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display_station/controls/common/screen_widget.h"
#include "display_station/controls/yarrickview/ly1_image.h"
#include "display_station/controls/yarrickview/ly1_screen.h"

namespace vor::yarrickview {

using controls::AsyncProperty;

class Lyr1_Display : public vor::controls::ScreenWidget<vor::yarrickview::Lyr1_Display, vor::yarrickview::Ly1Screen> {
  Q_OBJECT
  // Read-only members a container reaches by name.
  Q_PROPERTY(qint32 hwnd READ hwnd)
  Q_PROPERTY(qint32 hdc READ hdc)

 public:
  static constexpr const char* kProgId = "Yarrickview.Lyr1_Display";
  static constexpr const char* kClsid = "{9F366FC2-E7E4-4331-9022-1F6A563FCCBC}";

  explicit Lyr1_Display(QWidget* parent = nullptr);
  ~Lyr1_Display() override;

  // The view's image.
  QSize sizeHint() const override;
  const QImage& image() const { return canvas_.image(); }
  const Ly1Image& canvas() const { return canvas_; }
  // Bells and tones sounded so far.
  int bells() const { return bells_; }
  int tones() const { return tones_; }

  // Paste To Printer (WAction non-zero: the printer named DevName, exactly)
  // and Paste To File (zero: appended to the file DevName) of the block.
  void CollectSelectBlock(std::int16_t& WAction, std::string& DevName);
  // CollectSelectBlock in two steps, for a host that must take the block
  // before it asks where it goes (host text may remove the selection
  // meanwhile): the text it writes of the block shown now (nullopt with
  // none), and that text printed or appended as CollectSelectBlock does.
  std::optional<std::string> SelectedBlockText(std::int16_t WAction) const;
  void WriteSelectBlock(std::int16_t WAction, const std::string& DevName, const std::string& text);

  // The clipboard's text for a paste, read once and cut to `lines` lines
  // of `columns` characters, in the screen's code page with its lines
  // ended by CR LF; nothing when the clipboard holds no text.
  std::optional<std::string> clipboardText(int lines, int columns) override;

  // Loads the persisted properties; the parent's font (the application's
  // without a parent) stands for the container's ambient font.
  using Ly1Screen::readProperties;
  void readProperties(const PropertyBag& bag);

  // The screen's members of the same names as the window's.
  using Ly1Screen::setFont;
  using Ly1Screen::setWindowState;

 signals:
  void LightGreen();
  void LightYellow();
  void LightRed();
  void VorCommError(int eSource, int eValue);
  void LogError(QString ErrMsg);
  void ReportVorCommError(QString ErrStr);
  void ReconnectRequest();
  void ReportLy1Error(QString ErrStr);
  void ItemToProcess(QString Item);
  void EnableMenu(bool GVal);
  void UpdateStatusBar();
  void SendFunctionKey(short Keycode, short Shift);
  void SendDataToForm(const std::vector<std::uint8_t>& sData, int NumChars);
  void Click();
  void DblClick();
  void KeyDown(short Keycode, short Shift);
  void KeyPress(short KeyAscii);
  void KeyUp(short Keycode, short Shift);
  void MouseDown(short Button, short Shift, float X, float Y);
  void MouseMove(short Button, short Shift, float X, float Y);
  void MouseUp(short Button, short Shift, float X, float Y);
  void WriteProperties(vor::controls::PropertyBag* PropBag);
  void Show();
  void Resize();
  void ReadProperties(vor::controls::PropertyBag* PropBag);
  void Paint();
  void InitProperties();
  void Hide();
  void AsyncReadComplete(vor::controls::AsyncProperty* AsyncProp);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

  void onItemToProcess(const std::string& item) override;
  void onSendDataToForm(const std::vector<std::uint8_t>& data, std::int32_t count) override;
  void onLightYellow() override;
  void onReportLy1Error(const std::string& text) override;
  void onBell() override;
  void onCaretChanged() override;
  void onWindowClick() override;
  void onEnableMenu(bool GVal) override;
  void onUpdateStatusBar() override;
  void onSendKeystroke(std::int16_t KeyCode, std::int16_t Shift) override;
  void setClipboardText(const std::string& text) override;
  void onTone() override;
  void onMessage(const std::string& text) override;

 private:
  Ly1Image canvas_;
  int bells_ = 0;
  int tones_ = 0;
};

}  // namespace vor::yarrickview

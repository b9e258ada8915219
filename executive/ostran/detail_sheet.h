// frmDetail, the read-only detail sheet of one configured emulation: its
// labels, locked value boxes, colour swatches and the window-title frame,
// driven by the rules of detail_rules.h through the controls' names. Its
// OK button closes it (and the window goes); a file transfer sheet is
// shorter, its OK button under the window-title frame.
#pragma once

#include <QWidget>

#include "executive/ostran/detail_rules.h"

class QGroupBox;
class QPushButton;

namespace vor::ostran {

inline constexpr std::string_view kDetailDesignCaption = "Kestra Vor Executive - Device Detail";
inline constexpr double kDetailWidthTwips = 8940;
inline constexpr double kDetailHeightTwips = 8565;
inline constexpr double kTransferDetailHeightTwips = 7245;

class frmDetail : public QWidget, public SheetControls {
 public:
  // Builds the design and runs the load handler (FillDetailLabels).
  explicit frmDetail(QWidget* parent = nullptr);

  // The Activate handler: a file transfer sheet gets its short height and
  // its OK button under Frame1.
  void Activate();

  void setText(std::string_view control, const std::string& text) override;
  std::string text(std::string_view control) const override;
  void setEnabled(std::string_view control, bool on) override;
  void setVisible(std::string_view control, bool on) override;
  void setSwatch(std::string_view swatch, std::uint32_t bbggrr) override;
  void setChecked(std::string_view control, bool on) override;

  using QWidget::setEnabled;
  using QWidget::setVisible;

  QWidget* control(std::string_view name) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QGroupBox* Frame1 = nullptr;
  QPushButton* cmdOK = nullptr;
};

}  // namespace vor::ostran

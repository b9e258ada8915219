// VorAbout, the console's About box: three read-only fields and OK
// (ctl1032). ctl1033 shows "Release: " and the release text, ctl1034
// "Vor Product: " and the product text (in bold), ctl1035 "File Version: "
// and the file version text; the caller sets the three texts before the box
// is shown.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

namespace vor::drovik {

class VorAbout : public QDialog {
 public:
  explicit VorAbout(QWidget* parent = nullptr);

  void SetProductText(std::string text) { product_ = std::move(text); }
  void SetFileVersionText(std::string text) { fileVersion_ = std::move(text); }
  void SetReleaseText(std::string text) { release_ = std::move(text); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string product_, fileVersion_, release_;
  QLineEdit* releaseField_ = nullptr;
  QLineEdit* productField_ = nullptr;
  QLineEdit* versionField_ = nullptr;
};

}  // namespace vor::drovik

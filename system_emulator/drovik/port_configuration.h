// DrovikPortConfiguration, "Save As (Port Configuration)": the port whose
// settings Save Setup As writes. The list (ctl1049) holds COM1 to COM8 and
// starts with none chosen; "Save" (ctl1) is offered once a port is chosen,
// "Cancel" (ctl2) writes nothing.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QPushButton;

namespace vor::drovik {

class DrovikPortConfiguration : public QDialog {
 public:
  explicit DrovikPortConfiguration(QWidget* parent = nullptr);

  // The chosen port ("" while none is chosen).
  std::string selectedPort() const;

 private:
  QComboBox* ports_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vor::drovik

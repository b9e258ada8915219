// frmPrintSelection, "Vor Print Setup": the viewer's own print dialog for
// documents up to 100,000 bytes: printer, paper, orientation and range,
// remembered per user in the section "FTViewPrint".
#pragma once

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vor::nissel {

class frmViewer;

class frmPrintSelection : public QDialog {
 public:
  explicit frmPrintSelection(frmViewer& viewer);

  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  frmViewer& viewer_;
  QLabel* lblName = nullptr;
  QComboBox* cmbPName = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cmbPaperSize = nullptr;
  std::array<QRadioButton*, 2> optOrientation{};
  QRadioButton* optSelection = nullptr;
  QRadioButton* optAll = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
};

}  // namespace vor::nissel

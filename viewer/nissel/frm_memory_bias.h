// frmMemoryBias, "Memory Bias": the starting address of the renumbering and
// its range (all lines, the selection, or a block from a start address over
// a number of octal words), or the bias for the document's next listing.
// Loaded anew at every opening; it sets the viewer's BiasMode and BiasValue.
#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vor::nissel {

class frmViewer;

class frmMemoryBias : public QDialog {
 public:
  explicit frmMemoryBias(frmViewer& viewer);

  void optSelection_Click(int index);
  void chkInitialLoad_Click();
  void cmdLocate_Click();
  void cmdCalc_Click();
  void cmdOK_Click();
  void cmdcancel_Click();
  void txtEndpoint_Change();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  frmViewer& viewer_;
  QLabel* lblBias = nullptr;
  QLineEdit* txtBias = nullptr;
  QCheckBox* chkInitialLoad = nullptr;
  std::array<QRadioButton*, 3> optSelection{};
  QLabel* lblStartAddr = nullptr;
  QLineEdit* txtStartAddr = nullptr;
  QLabel* lblEnterEnd = nullptr;
  QLineEdit* txtEndpoint = nullptr;
  QPushButton* cmdLocate = nullptr;
  QPushButton* cmdCalc = nullptr;
  QLabel* lblExample = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdcancel = nullptr;
};

}  // namespace vor::nissel

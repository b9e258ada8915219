// FindForm, the line printer window's find box: each "Find Next" selects
// the next display line holding the text (without regard to case) and
// wraps to the top after the last. The search itself is ClientCore's.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace vor::lineprinter {
class ClientCore;
}

namespace vor::quorrel {

class FindForm : public QDialog {
 public:
  // `lastText` lives as long as the program: the box offers it again.
  FindForm(lineprinter::ClientCore& core, std::string& lastText, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void findNext();

  lineprinter::ClientCore& core_;
  std::string& lastText_;
  QLineEdit* findText_;
  QPushButton* next_;
};

}  // namespace vor::quorrel

// CFindWhat: the typer's modeless Find dialog. It searches the paper window
// forward from the kept position and hands what it searched with to the
// main dialog, so that Find Next (F3) goes on with it after the dialog is
// gone. Controls by object name: "ctl1016" the text, "ctl1017" whole word,
// "ctl1018" match case, "ctl1015" Find Next, "ctl2" Cancel.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vor::typer {

class CTolvaneDlg;

// What a search needs and where the next one starts.
struct FindState {
  std::string text;
  int rangeStart = 0;
  int rangeEnd = -1;  // -1: to the end of the text
  bool wholeWord = false;
  bool matchCase = false;
};

class CFindWhat : public QDialog {
 public:
  CFindWhat(CTolvaneDlg& dlg, const std::string& findText, QWidget* parent);

  const FindState& state() const { return state_; }
  void findNext();

 private:
  CTolvaneDlg& dlg_;
  FindState state_;
  QLineEdit* text_;
  QCheckBox* wholeWord_;
  QCheckBox* matchCase_;
};

}  // namespace vor::typer

// Yol: the Pek string input error dialog. YolCPekErrDlg shows a text with
// each character coloured by whether the Pek character set can hold it
// (blue: it can; red: it cannot), says "Invalid Pek characters are
// included." and lets the user take over only the valid characters ("Copy
// valid chars") or keep the text ("Cancel").
//
// Whether a character is valid is told by the localisation provider
// libpek_i18n.so in the library's own folder. Without it the dialog does not
// open: DoModal gives -1 and Create FALSE, and the library's event log says
// why. The first 1024 characters are checked (the rest count as invalid);
// the first 255 are painted.
//
// Runs on the thread of the application's user interface. The dialog's
// window is a QDialog named "YolCPekErrDlg"; its controls are named by their
// ids: "1" (Copy valid chars), "2" (Cancel), "1002" (the message), and
// "icon130" and "pekText" for the icon and the coloured text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "yol_base.h"

class QWidget;

class YOL_API YolCPekErrDlg {
 public:
  explicit YolCPekErrDlg(QWidget* parent);
  YolCPekErrDlg();
  virtual ~YolCPekErrDlg();
  YolCPekErrDlg(const YolCPekErrDlg&) = delete;
  YolCPekErrDlg& operator=(const YolCPekErrDlg&) = delete;

  // Modeless: shows the dialog for `text`; the outcome stays in the
  // dialog. FALSE when it cannot be created (or `text` is null).
  virtual YOL_BOOL Create(QWidget* parent, const std::u16string* text);
  // Modal: 1 after "Copy valid chars" (`outcome` gets the valid
  // characters), 2 after "Cancel" or closing (`outcome` gets `text`
  // unchanged); -1 when the dialog cannot be created or an argument is null.
  virtual int DoModal(const std::u16string* text, std::u16string* outcome);
  // The window's creation: checks the text and makes the coloured text
  // control. 0, or -1 when the provider cannot be used.
  int OnCreate(void* createData);
  virtual void OnOK();
  virtual void OnCancel();

 private:
  struct Window;
  bool makeWindow(QWidget* parent);

  std::u16string validText_;
  std::u16string* resultTarget_;
  std::vector<unsigned char> flags_;
  QWidget* textControl_ = nullptr;
  std::u16string inputText_;
  QWidget* parent_ = nullptr;
  std::unique_ptr<Window> window_;
};

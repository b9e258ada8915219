// Test seam for everything of vor_ui that waits for the operator: message
// boxes and common dialogs. With a hook installed, nothing is shown: the hook
// sees each request and gives the answer.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"

namespace vor::ui {

struct MessageBoxRequest {
  std::string text;
  int style = 0;
  std::string title;  // as shown: the program's title when none was given
};

class UiHook {
 public:
  virtual ~UiHook() = default;
  virtual int showMessageBox(const MessageBoxRequest& request) = 0;
  // Dialog answers: a result with cancelled set is a cancel; the library
  // raises 32755 for it when the request asks for that.
  virtual FileDialogResult fileDialog(const FileDialogRequest& request) = 0;
  virtual PrinterDialogResult printerDialog(const PrinterDialogRequest& request) = 0;
  virtual ColorDialogResult colorDialog(const ColorDialogRequest& request) = 0;
  virtual FontDialogResult fontDialog(const FontDialogRequest& request) = 0;
};

// Installs `hook` for the whole process (any thread); nullptr removes it.
void installHook(UiHook* hook);
UiHook* installedHook();

// A hook that records every request and answers from scripts queued by the
// test, in order per kind; with nothing queued a box gets its default answer
// and a dialog is cancelled. Installs itself while it lives. Thread-safe.
class ScriptedUi : public UiHook {
 public:
  ScriptedUi();
  ~ScriptedUi() override;
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  void answerMessageBox(int answer);
  // A file dialog's choice; fileTitle is derived from the path, filter
  // index 0 keeps the request's.
  void answerFile(std::string path, int filterIndex = 0);
  void answerPrinter(std::string printer);
  void answerColor(std::int32_t bgr);
  void answerFont(FontDialogResult font);
  // A cancel in its place in the queue of its kind.
  void cancelFile();
  void cancelPrinter();
  void cancelColor();
  void cancelFont();

  std::vector<MessageBoxRequest> messageBoxes() const;
  std::vector<FileDialogRequest> fileDialogs() const;
  std::vector<PrinterDialogRequest> printerDialogs() const;
  std::vector<ColorDialogRequest> colorDialogs() const;
  std::vector<FontDialogRequest> fontDialogs() const;

  int showMessageBox(const MessageBoxRequest& request) override;
  FileDialogResult fileDialog(const FileDialogRequest& request) override;
  PrinterDialogResult printerDialog(const PrinterDialogRequest& request) override;
  ColorDialogResult colorDialog(const ColorDialogRequest& request) override;
  FontDialogResult fontDialog(const FontDialogRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<int> messageBoxAnswers_;
  std::deque<FileDialogResult> fileAnswers_;
  std::deque<PrinterDialogResult> printerAnswers_;
  std::deque<ColorDialogResult> colorAnswers_;
  std::deque<FontDialogResult> fontAnswers_;
  std::vector<MessageBoxRequest> messageBoxes_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<PrinterDialogRequest> printerDialogs_;
  std::vector<ColorDialogRequest> colorDialogs_;
  std::vector<FontDialogRequest> fontDialogs_;
};

}  // namespace vor::ui

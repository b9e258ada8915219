// The tool's log boxes and the logs that write into them: in the automatic
// run the progress window's two boxes, otherwise the main window's two panes.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <string_view>

#include "tools/harrox/upgrade_apis.h"

namespace vor::harrox {

// A multi-line text box that keeps the text exactly as appended (line ends
// CR LF) and shows it with plain line breaks.
class LogBox : public QPlainTextEdit {
 public:
  explicit LogBox(QWidget* parent = nullptr);
  const std::string& text() const { return text_; }
  void setText(std::string_view text);
  // Appends `text` at the end; the caret ends `caretBack` characters before
  // the end of the text.
  void append(std::string_view text, int caretBack = 0);
  // The caret's position in characters from the end (0: at the end).
  int caretFromEnd() const;

 private:
  std::string text_;
};

class frmHarrox;
class frmInstallMessage;

class WindowLogs : public Logs {
 public:
  // The state whose AutomaticRun decides where the logs go.
  void setState(const Harrox* h) { h_ = h; }
  void setMain(frmHarrox* main) { main_ = main; }
  void setProgress(frmInstallMessage* progress) { progress_ = progress; }

  void AppendMessageText(std::string_view text) override;
  void AppendGeneralMessageText(std::string_view text) override;
  void AppendUpgradeText(std::string_view text) override;
  void ReplaceMessageText(std::string_view text) override;
  void Repaint() override;

 private:
  bool automatic() const { return h_ && h_->AutomaticRun && progress_; }
  const Harrox* h_ = nullptr;
  frmHarrox* main_ = nullptr;
  frmInstallMessage* progress_ = nullptr;
};

}  // namespace vor::harrox

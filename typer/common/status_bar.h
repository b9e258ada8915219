// VorCStatusBar: the typer's seven status panels, 1 "Status" (status
// texts), 2 "CAPS", 3 "NUM", 4 "INS", 5 "Echo File", 6 "Echo Printer",
// 7 "Locked". A panel that is switched off is drawn greyed. A click on a
// panel is reported with its number.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace vor::typer {

class VorCStatusBar : public QWidget {
 public:
  static constexpr int kPanels = 7;

  VorCStatusBar(std::vector<std::string> texts, QWidget* parent);

  void setText(int panel, const std::string& text);
  std::string text(int panel) const;
  void setOn(int panel, bool on);
  bool isOn(int panel) const;
  QLabel* panel(int panel) const;

  void onClick(std::function<void(int panel)> handler) { click_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<QLabel*> panels_;
  std::function<void(int)> click_;
};

}  // namespace vor::typer

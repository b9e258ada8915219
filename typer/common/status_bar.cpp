/*
 * Shows a row of sunken labels as numbered panels and reports clicks on them. The constructor
 * makes one label for each text given; the other methods reach them through panel, which turns the
 * number from 1 into an index. On and off is kept nowhere but in the label's enabled state.
 */
#include "typer/common/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace vor::typer {

VorCStatusBar::VorCStatusBar(std::vector<std::string> texts, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VorCStatusBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto* label = new QLabel(QString::fromStdString(texts[i]), this);
    label->setObjectName(QStringLiteral("panel%1").arg(i + 1));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setEnabled(false);
    // Clicks go to the bar, which knows the panel, greyed or not.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first panel takes all spare width.
    row->addWidget(label, i == 0 ? 1 : 0);
    panels_.push_back(label);
  }
  // The status text is always readable.
  if (!panels_.empty()) panels_[0]->setEnabled(true);
}

QLabel* VorCStatusBar::panel(int panel) const {
  // Any other number gives null, which the callers turn into no action, an empty text or false.
  return panel >= 1 && panel <= static_cast<int>(panels_.size()) ? panels_[static_cast<std::size_t>(panel - 1)] : nullptr;
}

void VorCStatusBar::setText(int n, const std::string& text) {
  if (QLabel* p = panel(n)) p->setText(QString::fromStdString(text));
}

std::string VorCStatusBar::text(int n) const {
  const QLabel* p = panel(n);
  return p ? p->text().toStdString() : std::string();
}

void VorCStatusBar::setOn(int n, bool on) {
  if (QLabel* p = panel(n)) p->setEnabled(on);
}

bool VorCStatusBar::isOn(int n) const {
  const QLabel* p = panel(n);
  // Qt also reports a label as disabled while the bar or a parent is.
  return p && p->isEnabled();
}

void VorCStatusBar::mousePressEvent(QMouseEvent* event) {
  for (std::size_t i = 0; i < panels_.size(); ++i)
    if (panels_[i]->geometry().contains(event->position().toPoint())) {
      // Calling an empty std::function would throw. The press is used up even without a handler.
      if (click_) click_(static_cast<int>(i + 1));
      return;
    }
  // Presses in the gaps between panels end here.
  QWidget::mousePressEvent(event);
}

}  // namespace vor::typer

/*
 * Builds a status bar of three panels and turns mouse events on it into panel numbers. A press is
 * translated to a button number and handed to clicks; the release then works out the panel under
 * the pointer and passes it to onPanelClick. The callback gets only the panel, so the button has
 * to be recorded by the press before it.
 */
#include "executive/ostran/message_zone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace vor::ostran {

namespace {

int formsButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return kLeftButton;
    case Qt::RightButton:
      return kRightButton;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

QLabel* sunkenLabel(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

MessageZone::MessageZone(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("MessageZone"));
  setSizeGripEnabled(false);

  // Panel 1 is a box holding the picture and the text, so that both share
  // its sunken frame.
  auto* first = new QFrame(this);
  first->setObjectName(QStringLiteral("Panel1Box"));
  first->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* row = new QHBoxLayout(first);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(4);
  picture_ = new QLabel(first);
  picture_->setObjectName(QStringLiteral("Panel1Picture"));
  picture_->hide();
  panels_[0] = new QLabel(first);
  panels_[0]->setObjectName(QStringLiteral("Panel1"));
  panels_[0]->setToolTip(QStringLiteral("Left click to clear right click to view DB "));
  row->addWidget(picture_);
  row->addWidget(panels_[0], 1);
  // Panel 1 gets a stretch of 1 and so takes the spare width; panels 2 and 3 have none and keep at
  // least 90 and 230 pixels.
  addWidget(first, 1);

  panels_[1] = sunkenLabel(this, QStringLiteral("Panel2"));
  panels_[1]->setMinimumWidth(90);
  addWidget(panels_[1]);
  panels_[2] = sunkenLabel(this, QStringLiteral("Panel3"));
  panels_[2]->setMinimumWidth(230);
  addWidget(panels_[2]);
}

// Panels count from 1 but the array from 0, so panel 3 is panels_[2]. For 0 or 4 the result is
// nullptr, which panelText turns into an empty text and setPanelText ignores.
QLabel* MessageZone::panel(int panel) const { return (panel >= 1 && panel <= 3) ? panels_[panel - 1] : nullptr; }

QString MessageZone::panelText(int panel) const {
  const QLabel* label = this->panel(panel);
  return label ? label->text() : QString();
}

void MessageZone::setPanelText(int panel, const QString& text) {
  if (QLabel* label = this->panel(panel)) label->setText(text);
}

void MessageZone::setPanel1Picture(const QPixmap& picture) {
  picture_->setPixmap(picture);
  picture_->setVisible(!picture.isNull());
}

// Climbs from the innermost child under the point towards the bar, so the margin of the box and
// the picture count as panel 1 too. A point on no panel gives 0.
int MessageZone::panelAt(const QPoint& pos) const {
  for (QWidget* w = childAt(pos); w && w != this; w = w->parentWidget()) {
    if (w == panels_[0] || w == picture_ || w->objectName() == QLatin1String("Panel1Box")) return 1;
    if (w == panels_[1]) return 2;
    if (w == panels_[2]) return 3;
  }
  return 0;
}

void MessageZone::mousePressEvent(QMouseEvent* event) {
  clicks.mouseDown(formsButton(event->button()));
  event->accept();
}

// The panel is the one under the pointer at release, not at press. Releasing beside the panels
// calls nothing.
void MessageZone::mouseReleaseEvent(QMouseEvent* event) {
  const int hit = panelAt(event->position().toPoint());
  if (hit != 0 && onPanelClick) onPanelClick(hit);
  event->accept();
}

}  // namespace vor::ostran

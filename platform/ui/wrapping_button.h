#pragma once

#include <QPushButton>

namespace vor::ui {

// A command button whose caption, when one line is wider than the button,
// breaks at its blanks onto further lines, each centred: a tall, narrow
// button shows "Page Fwd" as "Page" over "Fwd". text() stays the caption as
// it was set. The button carries the property "wrapsCaption" (true), by
// which a check of cut texts lays its caption out the same way.
class WrappingButton : public QPushButton {
 public:
  explicit WrappingButton(QWidget* parent = nullptr);

  // The flags the caption is drawn with: centred, broken at blanks.
  static constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vor::ui

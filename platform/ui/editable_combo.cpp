#include "platform/ui/editable_combo.h"

#include <QComboBox>
#include <QLineEdit>

namespace vor::ui {

void makeEditable(QComboBox& box) {
  if (!box.isEditable()) {
    // What setEditable(true) does, apart from readying the drop-down.
    auto* edit = new QLineEdit(&box);
    edit->setPalette(box.palette());
    box.setLineEdit(edit);
    if (!box.testAttribute(Qt::WA_Resized)) box.adjustSize();
  }
  // setLineEdit gave the line edit the toolkit's inline completer; the line
  // edit deletes it when it is taken away.
  box.setCompleter(nullptr);
}

}  // namespace vor::ui

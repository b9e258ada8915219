#include "serial_driver/dialogs/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QValidator>

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "platform/net/net.h"
#include "platform/ui/clipboard_offer.h"

namespace vor::pinwick {
namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// How a text stands as what the control holds: at most four groups
// separated by dots, each of at most three digits with a value up to 255.
struct Shape {
  bool fits = true;
  int over = -1;  // a group's value above 255 that keeps it from fitting
};

Shape shapeOf(const QString& text) {
  int groups = 1;
  int digits = 0;
  int value = 0;
  for (const QChar c : text) {
    if (c == QLatin1Char('.')) {
      if (++groups > 4) return {false};
      digits = value = 0;
      continue;
    }
    if (!isDigit(c) || ++digits > 3) return {false};
    value = value * 10 + (c.unicode() - '0');
    if (value > 255) return {false, value};
  }
  return {};
}

// Keeps every edit of the box to the control's shape.
class GroupsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override { return shapeOf(input).fits ? Acceptable : Invalid; }
};

// The control's word for a group above 255.
QString overWord(int value) {
  return QStringLiteral("%1 is not a valid entry. Please specify a value between 0 and 255.").arg(value);
}

// The numbers of a text: each run of digits and points from a digit on,
// without the points that end it ("127.0.77.131." at the end of a
// sentence is 127.0.77.131).
std::vector<std::string_view> numbersIn(std::string_view text) {
  std::vector<std::string_view> numbers;
  std::size_t at = 0;
  while ((at = text.find_first_of("0123456789", at)) != std::string_view::npos) {
    std::size_t end = text.find_first_not_of("0123456789.", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view number = text.substr(at, end - at);
    while (number.back() == '.') number.remove_suffix(1);
    numbers.push_back(number);
    at = end;
  }
  return numbers;
}

}  // namespace

std::string addressInPastedText(const std::string& text, std::string* why) {
  const std::vector<std::string_view> numbers = numbersIn(text);
  if (numbers.empty()) {
    if (why) *why = "it holds no digit";
    return {};
  }
  std::uint32_t a = 0;
  if (!net::parseIPv4(numbers.front(), a, why)) return {};
  // A port or a node name after the address is left out, as a masked
  // address box leaves out what does not fit it; a second address makes
  // the text no one address.
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    if (std::uint32_t other = 0; net::parseIPv4(numbers[i], other)) {
      if (why) *why = fmt::format("it holds two addresses, {} and {}", numbers.front(), numbers[i]);
      return {};
    }
  }
  return net::formatIPv4(a);
}

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new GroupsValidator(this));
  connect(this, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
}

std::string IpAddressEdit::address() const {
  if (std::uint32_t a = 0; net::parseIPv4(text().toStdString(), a)) return net::formatIPv4(a);
  int fields[4] = {0, 0, 0, 0};
  const QStringList parts = text().split(QLatin1Char('.'));
  for (int i = 0; i < 4 && i < parts.size(); ++i) fields[i] = parts[i].toInt();
  return fmt::format("{}.{}.{}.{}", fields[0], fields[1], fields[2], fields[3]);
}

void IpAddressEdit::setAddress(const std::string& text) {
  // A whole address shows as the control spells it, the node list's
  // zero-padded groups ("010.000.000.002") read as decimal.
  if (std::uint32_t a = 0; net::parseIPv4(text, a)) {
    setText(QString::fromStdString(net::formatIPv4(a)));
    return;
  }
  const QString t = QString::fromStdString(text);
  const bool full = t.count(QLatin1Char('.')) == 3 && shapeOf(t).fits;
  setText(full ? t : QString());
}

void IpAddressEdit::refuse(const QString& word) {
  refusal_ = word;
  QApplication::beep();
  QToolTip::showText(mapToGlobal(cursorRect().bottomLeft()), word, this);
}

void IpAddressEdit::takePasted(const QString& text) {
  std::string why;
  const std::string whole = addressInPastedText(text.toStdString(), &why);
  if (!whole.empty()) {
    // Over all of the groups, one undo step with the paste.
    selectAll();
    insert(QString::fromStdString(whole));
    return;
  }
  const QString piece = text.trimmed();
  QString after = this->text();
  int at = cursorPosition();
  if (hasSelectedText()) {
    at = selectionStart();
    after.remove(at, selectedText().size());
  }
  after.insert(at, piece);
  if (const Shape shape = shapeOf(after); !shape.fits) {
    refuse(shape.over >= 0 ? overWord(shape.over)
                           : QStringLiteral("\"%1\" is not an address: %2").arg(piece, QString::fromStdString(why)));
    return;
  }
  insert(piece);
}

void IpAddressEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (isReadOnly() || !plain || typed.size() != 1 || !isDigit(typed[0])) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QString now = text();
  int caret = cursorPosition();
  QString insertion = typed;
  if (hasSelectedText()) {
    caret = selectionStart();
    now.remove(caret, selectedText().size());
  } else {
    // A digit at the end of a group of three begins the next group: after
    // the dot that ends it, or after a dot put in when it is the last
    // group so far. The fourth group takes no fourth digit.
    const int start = caret == 0 ? 0 : now.lastIndexOf(QLatin1Char('.'), caret - 1) + 1;
    const bool groupEnd = caret == now.size() || now[caret] == QLatin1Char('.');
    if (groupEnd && caret - start == 3) {
      if (caret < now.size()) {
        ++caret;
      } else if (now.count(QLatin1Char('.')) < 3) {
        insertion = QLatin1Char('.') + typed;
      }
    }
  }
  QString after = now;
  after.insert(caret, insertion);
  if (const Shape shape = shapeOf(after); shape.over >= 0) {
    refuse(overWord(shape.over));
    event->accept();
    return;
  }
  if (!hasSelectedText() && caret != cursorPosition()) setCursorPosition(caret);
  if (insertion.size() > 1) {
    insert(insertion);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void IpAddressEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) {
    QLineEdit::mouseReleaseEvent(event);
    return;
  }
  // The press has put the caret where the button went down.
  deselect();
  ui::pasteInto(this, QClipboard::Selection);
  event->accept();
}

void IpAddressEdit::dropEvent(QDropEvent* event) {
  // The box's own selection dragged within it moves as in any box.
  if (isReadOnly() || event->source() == this || !event->mimeData()->hasText()) {
    QLineEdit::dropEvent(event);
    return;
  }
  const QString text = ui::ClipboardOffer(event->mimeData()).text(ui::kPasteCharacters);
  deselect();
  setCursorPosition(cursorPositionAt(event->position().toPoint()));
  ui::endUndoStep(this);
  takePasted(text);
  ui::endUndoStep(this);
  event->acceptProposedAction();
}

}  // namespace vor::pinwick

// The platform's IP address control as the port setup dialog uses it: four
// groups of up to three digits separated by dots, each a decimal number from
// 0 to 255 (077 is 77). Its text always reads as a full dotted address:
// empty or missing groups read as 0, so an empty control reads "0.0.0.0".
//
// Typed: digits and dots only; a dot ends a group, a fourth digit at the end
// of a group of three begins the next group, as the control moves on after
// three digits; a digit that would take a group above 255 is refused with
// the control's word ("256 is not a valid entry. Please specify a value
// between 0 and 255.") shown at the box. Both forms the suite shows are
// taken as typed: 127.0.77.150 and 127.000.077.150.
//
// Pasted (the paste keys, the menu, the middle button) or dropped: a text
// that holds one whole address, with blanks, tabs, line ends or words such
// as "IP: " around it, or a port or a node name after it
// ("127.0.77.131:8080", the node list's "127.000.077.134:NODE-134"), gives
// the box that address over all of its groups, as the control takes a
// pasted address and a masked address box takes what fits it; any other
// text goes in at the caret with the blanks around it left out, where it
// keeps the box an address, and is refused with a word at the box
// otherwise (a text with two addresses among them).
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/ui/line_edit_menu.h"

class QDropEvent;
class QKeyEvent;
class QMouseEvent;

namespace vor::pinwick {

class IpAddressEdit : public QLineEdit, public ui::PasteReader {
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // "a.b.c.d" with every field a number.
  std::string address() const;
  // Shows a dotted address (zero-padded groups read as decimal); text that
  // is not one leaves the control empty.
  void setAddress(const std::string& text);

  // The word the box last showed for a key or a text it refused; empty when
  // it has refused nothing.
  const QString& refusal() const { return refusal_; }

  void takePasted(const QString& text) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The middle button pastes the X selection where it goes down, read as a
  // paste is.
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refuse(const QString& word);

  QString refusal_;
};

// The one whole address a pasted text holds, in the form "a.b.c.d", or an
// empty text: the text's first number (its first run of digits and points,
// without the points that end it), read by net::parseIPv4, when no later
// number of the text is an address too. So "IP: 127.000.077.150\r\n"
// holds 127.0.77.150, and "127.0.77.131:8080" and "127.000.077.131:NODE-131"
// hold 127.0.77.131. When it holds none, `why` (if given) says why.
std::string addressInPastedText(const std::string& text, std::string* why = nullptr);

}  // namespace vor::pinwick

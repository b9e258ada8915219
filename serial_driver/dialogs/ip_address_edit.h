// The platform's IP address control as the port setup dialog uses it: four
// numbers 0-255 separated by dots. Its text always reads as a full dotted
// address: empty or missing fields read as 0, so an empty control reads
// "0.0.0.0".
#pragma once

#include <QLineEdit>
#include <string>

namespace vor::pinwick {

class IpAddressEdit : public QLineEdit {
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // "a.b.c.d" with every field a number.
  std::string address() const;
  // Shows a dotted address (zero-padded groups read as decimal); text that
  // is not one leaves the control empty.
  void setAddress(const std::string& text);
};

}  // namespace vor::pinwick

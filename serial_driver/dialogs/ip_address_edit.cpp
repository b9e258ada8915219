#include "serial_driver/dialogs/ip_address_edit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <fmt/format.h>

#include "platform/net/net.h"

namespace vor::pinwick {
namespace {

const QString kField = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?");

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
  const QString pattern = QStringLiteral("^%1(\\.%1(\\.%1(\\.%1)?)?)?$").arg(kField);
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

std::string IpAddressEdit::address() const {
  int fields[4] = {0, 0, 0, 0};
  const QStringList parts = text().split(QLatin1Char('.'));
  for (int i = 0; i < 4 && i < parts.size(); ++i) fields[i] = parts[i].toInt();
  return fmt::format("{}.{}.{}.{}", fields[0], fields[1], fields[2], fields[3]);
}

void IpAddressEdit::setAddress(const std::string& text) {
  // A whole address shows as the control spells it, so that the node list's
  // zero-padded groups ("010.000.000.002") fit the fields.
  if (std::uint32_t a = 0; net::parseIPv4(text, a)) {
    setText(QString::fromStdString(net::formatIPv4(a)));
    return;
  }
  const QString t = QString::fromStdString(text);
  int pos = 0;
  QString copy = t;
  const bool full = t.count(QLatin1Char('.')) == 3 && validator()->validate(copy, pos) == QValidator::Acceptable;
  setText(full ? t : QString());
}

}  // namespace vor::pinwick

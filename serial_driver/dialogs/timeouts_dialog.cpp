/*
 * Builds a dialog for five serial time-out values and moves them between the edits, the port and
 * the caller's holder. The read, write and default handlers open the port by name in a local Port
 * for that one operation. Values obtained from the port go through showValues, which fills the
 * edits and the holder together, so text that is typed but not set stays out of the holder.
 * Reading and writing return a status, which the button handlers pass to showFailure.
 */
#include "serial_driver/dialogs/timeouts_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fmt/format.h>

#include "platform/serial/port.h"

namespace vor::pinwick {

using namespace serialdriver;

namespace {

// A number as a dialog edit gives it: the whole text must be one, else 0.
std::uint32_t editNumber(const QLineEdit* edit, bool isSigned) {
  bool ok = false;
  if (isSigned) {
    // The cast keeps the bit pattern, so "-1" becomes 4294967295. The unsigned branch below
    // rejects "-1" and gives 0.
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? static_cast<std::uint32_t>(v) : 0;
  }
  const uint v = edit->text().trimmed().toUInt(&ok);
  return ok ? v : 0;
}

}  // namespace

// The holder is kept by reference and must outlive the dialog.
TimeoutsDialog::TimeoutsDialog(std::string portName, PortSettings& holder, QWidget* parent)
    : QDialog(parent), portName_(std::move(portName)), holder_(holder) {
  setWindowTitle(QString::fromStdString(portName_ + " Timeouts"));
  // The order matters: showValues and writeTimeouts address the edits by index, 0 to 2 for reading
  // and 3 to 4 for writing.
  const struct {
    const char* label;
    const char* name;
    int id;
  } fields[] = {
      {"Read Interval Timeout:", "txtReadInterval", 237},
      {"Read Total Timeout Multipler:", "txtReadMultiplier", 238},
      {"Read Total Timeout Constant:", "txtReadConstant", 239},
      {"Write Total Timeout Multiplier:", "txtWriteMultiplier", 240},
      {"Write Total Timeout Constant:", "txtWriteConstant", 241},
  };
  auto* read = new QGroupBox(QStringLiteral("Read Timeouts"));
  auto* rl = new QGridLayout(read);
  auto* write = new QGroupBox(QStringLiteral("Write Timeouts"));
  auto* wl = new QGridLayout(write);
  for (int i = 0; i < 5; ++i) {
    edits_[i] = new QLineEdit;
    edits_[i]->setObjectName(QString::fromLatin1(fields[i].name));
    edits_[i]->setProperty("controlId", fields[i].id);
    QGridLayout* l = i < 3 ? rl : wl;
    // Rows restart in the second group: i = 3 lands in row 0 and i = 4 in row 1 of the write box.
    const int row = i < 3 ? i : i - 3;
    l->addWidget(new QLabel(QString::fromLatin1(fields[i].label)), row, 0);
    l->addWidget(edits_[i], row, 1);
  }
  auto button = [](const char* text, const char* name, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("controlId", id);
    // Qt makes push buttons in a dialog auto-default; with that off, Enter goes to Ok rather than
    // to a focused button that would touch the port.
    b->setAutoDefault(false);
    return b;
  };
  auto* get = button("Get Time Outs", "cmdGetTimeOuts", 233);
  auto* set = button("Set Time Outs", "cmdSetTimeOuts", 234);
  auto* def = button("Default Settings", "cmdDefaultSettings", 235);
  auto* ok = button("Ok", "cmdOk", 1);
  ok->setDefault(true);
  status_ = new QLineEdit;
  status_->setObjectName(QStringLiteral("txtStatus"));
  status_->setProperty("controlId", 256);
  status_->setReadOnly(true);

  auto* top = new QGridLayout(this);
  top->addWidget(read, 0, 0, 1, 2);
  top->addWidget(write, 1, 0, 1, 2);
  top->addWidget(new QLabel(QStringLiteral("Note:              All time settings in milliseconds.")), 2, 0, 1, 2);
  top->addWidget(get, 3, 0);
  top->addWidget(set, 3, 1);
  top->addWidget(def, 4, 0);
  top->addWidget(ok, 4, 1);
  top->addWidget(status_, 5, 0, 1, 2);

  connect(get, &QPushButton::clicked, this, [this] { showFailure(readTimeouts()); });
  connect(set, &QPushButton::clicked, this, [this] { showFailure(writeTimeouts()); });
  connect(def, &QPushButton::clicked, this, [this] { defaults(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Must come after the edits and the status line are created, as it uses both.
  readTimeouts();  // a failure at start shows nothing
  status_->setVisible(false);
}

void TimeoutsDialog::showValues(const serial::CommTimeouts& t) {
  // Shown signed, so 4294967295 appears as -1, the form editNumber turns back into the same value.
  edits_[0]->setText(QString::number(static_cast<std::int32_t>(t.ReadIntervalTimeout)));
  edits_[1]->setText(QString::number(t.ReadTotalTimeoutMultiplier));
  edits_[2]->setText(QString::number(t.ReadTotalTimeoutConstant));
  edits_[3]->setText(QString::number(t.WriteTotalTimeoutMultiplier));
  edits_[4]->setText(QString::number(t.WriteTotalTimeoutConstant));
  holder_.timeouts = t;
}

std::int32_t TimeoutsDialog::readTimeouts() {
  // The member itself changes, and the constructor already runs this, so defaults() also finds
  // COM1 in place of COM0 without a check of its own.
  if (portName_ == "COM0") portName_ = "COM1";
  // Hides the message of an earlier failure, because showFailure leaves the line untouched on
  // success.
  status_->setVisible(false);
  serial::Port port;
  if (port.open(portName_) != serial::kOk) return kOpenFailed;
  serial::CommTimeouts t;
  // Returning before showValues leaves the edits and the holder with their previous values.
  if (port.getTimeouts(t) != serial::kOk) return kReadTimeoutsFailed;
  port.close();
  showValues(t);
  return kStatusOk;
}

std::int32_t TimeoutsDialog::writeTimeouts() {
  if (portName_ == "COM0") portName_ = "COM1";
  status_->setVisible(false);
  serial::Port port;
  if (port.open(portName_) != serial::kOk) return kOpenFailed;
  serial::CommTimeouts t{editNumber(edits_[0], true), editNumber(edits_[1], false), editNumber(edits_[2], false),
                         editNumber(edits_[3], false), editNumber(edits_[4], false)};
  if (port.setTimeouts(t) != serial::kOk) return kReadTimeoutsFailed;
  // Reads the values back so that the edits and the holder follow the port rather than the typed
  // text.
  port.getTimeouts(t);
  showValues(t);
  return kStatusOk;
}

void TimeoutsDialog::defaults() {
  serial::Port port;
  if (const serial::Error e = port.open(portName_); e != serial::kOk) {
    status_->setText(QString());
    status_->setVisible(true);
    return;
  }
  // The edits and the holder are filled from the read-back below, not from the defaults passed in
  // here.
  port.setTimeouts(serial::nodeDefaultTimeouts());
  serial::CommTimeouts t;
  if (const serial::Error e = port.getTimeouts(t); e != serial::kOk) {
    status_->setText(QString::fromStdString(fmt::format("Failed default settting.. err = {}", e)));
    return;
  }
  showValues(t);
}

void TimeoutsDialog::showFailure(std::int32_t status) {
  if (status == kStatusOk) return;
  status_->setText(status == kOpenFailed ? QStringLiteral("ERR_INVALID_HANDLE_VALUE_ONCREATEFILE") : QString());
  status_->setVisible(true);
}

}  // namespace vor::pinwick

/*
 * Shows and edits a port's flow control through one DCB copy held for the dialog's life. The
 * constructor builds the controls, opens the port once to fill the copy, shows its fields and
 * connects the signals last. Edits and presets touch only the widgets; apply() moves the check
 * box, character and list values into the copy, opens the port afresh and writes the whole copy.
 * Ok merely closes the dialog, so edits that were not applied are dropped.
 */
#include "serial_driver/dialogs/flow_control_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fmt/format.h>

#include <optional>

#include "platform/serial/port.h"

namespace vor::pinwick {

namespace {

// Hands the pointer back with its own type, so a widget can be created, tagged and stored in one
// expression. The widget has no parent yet; it gets one, and with it an owner, when the
// constructor puts it in a layout.
template <class W>
W* named(W* w, const char* name, int id) {
  w->setObjectName(QString::fromLatin1(name));
  w->setProperty("controlId", id);
  return w;
}

// Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the focused
// one. With that off, Enter goes to Ok, the one button made default.
QPushButton* flowButton(const char* text, const char* name, int id) {
  auto* b = named(new QPushButton(QString::fromLatin1(text)), name, id);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

FlowControlDialog::FlowControlDialog(std::string portName, QWidget* parent)
    : QDialog(parent), portName_(std::move(portName)) {
  setWindowTitle(QString::fromStdString(portName_ + " Flow Control Settings"));
  cts_ = named(new QCheckBox(QStringLiteral("CTS Output Control")), "chkCtsOutput", 241);
  dsr_ = named(new QCheckBox(QStringLiteral("DSR Output Control")), "chkDsrOutput", 242);
  sensitivity_ = named(new QCheckBox(QStringLiteral("Sensitivity (Input Control)")), "chkDsrSensitivity", 243);
  auto* rtsCts = flowButton("&Rts/Cts", "cmdRtsCts", 244);
  auto* dtrDsr = flowButton("&Dtr/Dstr", "cmdDtrDsr", 245);
  dtr_ = named(new QComboBox, "cboDtrControl", 246);
  rts_ = named(new QComboBox, "cboRtsControl", 247);
  auto* xoffXon = flowButton("&Xoff/Xon", "cmdXoffXon", 248);
  xonOut_ = named(new QCheckBox(QStringLiteral("XON/XOFF Output Control")), "chkXonXoffOutput", 249);
  xonIn_ = named(new QCheckBox(QStringLiteral("XON/XOFF Input Control")), "chkXonXoffInput", 250);
  txContinue_ = named(new QCheckBox(QStringLiteral("Continue sending after XOFF sent")), "chkTxContinue", 251);
  xonLimit_ = named(new QLineEdit, "txtXonLimit", 252);
  xoffLimit_ = named(new QLineEdit, "txtXoffLimit", 253);
  xonChar_ = named(new QLineEdit, "txtXonChar", 254);
  xoffChar_ = named(new QLineEdit, "txtXoffChar", 255);
  reset_ = flowButton("Reset", "cmdReset", 216);
  apply_ = flowButton("Apply", "cmdApply", 215);
  auto* ok = flowButton("Ok", "cmdOk", 1);
  ok->setDefault(true);
  status_ = named(new QLineEdit, "txtStatus", 256);
  status_->setReadOnly(true);

  auto* hardware = new QGroupBox(QStringLiteral("Hardware Control Settings"));
  auto* hl = new QGridLayout(hardware);
  hl->addWidget(cts_, 0, 0);
  hl->addWidget(dsr_, 1, 0);
  hl->addWidget(sensitivity_, 2, 0);
  hl->addWidget(rtsCts, 0, 1);
  hl->addWidget(dtrDsr, 1, 1);
  hl->addWidget(new QLabel(QStringLiteral("DTR Control:")), 3, 0);
  hl->addWidget(dtr_, 3, 1);
  hl->addWidget(new QLabel(QStringLiteral("RTS Control:")), 4, 0);
  hl->addWidget(rts_, 4, 1);
  auto* software = new QGroupBox(QStringLiteral("Software Control Settings"));
  auto* sl = new QGridLayout(software);
  sl->addWidget(xoffXon, 0, 1);
  sl->addWidget(xonOut_, 0, 0);
  sl->addWidget(xonIn_, 1, 0);
  sl->addWidget(txContinue_, 2, 0);
  const struct {
    const char* label;
    QLineEdit* edit;
    const char* prefix;
  } edits[] = {{"XON Limit:", xonLimit_, ""}, {"XOFF Limit:", xoffLimit_, ""}, {"XON Char:", xonChar_, "0x"},
               {"XOFF Char:", xoffChar_, "0x"}};
  // Rows 0 to 2 of the software group hold its check boxes, so the four edits take rows 3 to 6.
  int row = 3;
  for (const auto& e : edits) {
    sl->addWidget(new QLabel(QString::fromLatin1(e.label)), row, 0);
    auto* cell = new QHBoxLayout;
    if (*e.prefix) cell->addWidget(new QLabel(QString::fromLatin1(e.prefix)));
    cell->addWidget(e.edit);
    sl->addLayout(cell, row++, 1);
  }
  auto* top = new QGridLayout(this);
  top->addWidget(hardware, 0, 0);
  top->addWidget(software, 0, 1);
  top->addWidget(reset_, 1, 0);
  top->addWidget(apply_, 1, 1);
  top->addWidget(ok, 2, 1);
  top->addWidget(status_, 3, 0, 1, 2);

  // Start: the port's settings as they are.
  {
    // The Port object ends with this block, so none is held while the dialog waits for the user;
    // apply() makes its own. If the open fails, copy_ keeps its initial values and the controls
    // show those.
    serial::Port port;
    if (const serial::Error e = port.open(portName_); e != serial::kOk) {
      status_->setText(QString::fromStdString(fmt::format("Failed create err = {}", e)));
    } else if (const serial::Error g = port.getState(copy_); g != serial::kOk) {
      status_->setText(QString::fromStdString(fmt::format("Failed GetCommState err = {}", g)));
    }
  }
  dtr_->addItems({"Disable", "Enable", "Handshake"});
  // The list position is the DCB field's value, so the items must stay in the order of the control
  // constants: 2 is Handshake in both lists, and only the RTS list goes on to 3, Toggle.
  dtr_->setCurrentIndex(static_cast<int>(copy_.fDtrControl));
  rts_->addItems({"Disable", "Enable", "Handshake", "Toggle"});
  rts_->setCurrentIndex(static_cast<int>(copy_.fRtsControl));
  cts_->setChecked(copy_.fOutxCtsFlow);
  dsr_->setChecked(copy_.fOutxDsrFlow);
  sensitivity_->setChecked(copy_.fDsrSensitivity);
  xonOut_->setChecked(copy_.fOutX);
  xonIn_->setChecked(copy_.fInX);
  txContinue_->setChecked(copy_.fTXContinueOnXoff);
  xonChar_->setText(QString::number(copy_.XonChar));
  xoffChar_->setText(QString::number(copy_.XoffChar));
  xonLimit_->setText(QString::number(copy_.XonLim));
  xoffLimit_->setText(QString::number(copy_.XoffLim));
  status_->setVisible(false);
  apply_->setEnabled(false);
  reset_->setEnabled(false);

  // clicked comes from user action and not from setChecked(), so code that sets the boxes does not
  // reach changed() this way.
  for (QCheckBox* c : {cts_, dsr_, sensitivity_, xonOut_, xonIn_, txContinue_})
    connect(c, &QCheckBox::clicked, this, [this] { changed(); });
  // textChanged, unlike clicked, also fires for setText(); the boxes are therefore filled before
  // this connection is made.
  for (QLineEdit* e : {xonChar_, xoffChar_}) connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
  connect(reset_, &QPushButton::clicked, this, [this] { clearSettings(); });
  connect(rtsCts, &QPushButton::clicked, this,
          [this] { preset(cts_, nullptr, serial::RTS_CONTROL_HANDSHAKE, serial::DTR_CONTROL_ENABLE); });
  // The DTR/DSR preset has always checked CTS output control, not DSR.
  connect(dtrDsr, &QPushButton::clicked, this,
          [this] { preset(cts_, nullptr, serial::RTS_CONTROL_ENABLE, serial::DTR_CONTROL_HANDSHAKE); });
  connect(xoffXon, &QPushButton::clicked, this,
          [this] { preset(xonOut_, xonIn_, serial::RTS_CONTROL_ENABLE, serial::DTR_CONTROL_ENABLE); });
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void FlowControlDialog::changed() {
  apply_->setEnabled(true);
  reset_->setEnabled(true);
}

// Index 1 is Enable in both lists, so clearing leaves DTR and RTS enabled, not disabled. Only
// widgets change: copy_ and the port stay as they were until apply(), and the character and limit
// boxes keep their text.
void FlowControlDialog::clearSettings() {
  for (QCheckBox* c : {cts_, dsr_, sensitivity_, xonOut_, xonIn_, txContinue_}) c->setChecked(false);
  dtr_->setCurrentIndex(1);
  rts_->setCurrentIndex(1);
  status_->setVisible(false);
}

// Clears first, so a preset replaces the one before it instead of adding to it. A null box means
// there is none to check. The last two arguments are control constants used directly as list
// positions: Rts/Cts checks CTS and sets RTS to 2, Handshake, and DTR to 1, Enable. changed() has
// to be called here because setChecked() emits no clicked signal.
void FlowControlDialog::preset(QCheckBox* a, QCheckBox* b, int rts, int dtr) {
  clearSettings();
  if (a) a->setChecked(true);
  if (b) b->setChecked(true);
  rts_->setCurrentIndex(rts);
  dtr_->setCurrentIndex(dtr);
  changed();
}

// Both character boxes are checked before copy_ is touched, so a refused text leaves the copy and
// the port as they were. DCB fields that are not assigned here, such as the baud rate, go back as
// they were read when the dialog opened.
void FlowControlDialog::apply() {
  // A character code is one byte: a text that is no number from 0 to 255
  // would be written as another character (256 as 0), so nothing is
  // written and the status line says which box holds it.
  const auto code = [](const QLineEdit* box) -> std::optional<std::uint8_t> {
    bool ok = false;
    // toUInt() fails on an empty text, a sign such as "-1" and letters. 256 parses well, so it
    // takes the range test to stop it.
    const uint v = box->text().trimmed().toUInt(&ok);
    if (!ok || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
  };
  const std::optional<std::uint8_t> xon = code(xonChar_);
  const std::optional<std::uint8_t> xoff = code(xoffChar_);
  if (!xon || !xoff) {
    // With both boxes wrong, XON is the one reported; XOFF is named only once XON is good.
    const QLineEdit* bad = xon ? xoffChar_ : xonChar_;
    status_->setText(QStringLiteral("%1 Char \"%2\" is not a character code from 0 to 255: nothing written")
                         .arg(xon ? QStringLiteral("XOFF") : QStringLiteral("XON"), bad->text()));
    status_->setVisible(true);
    return;
  }
  copy_.XonChar = *xon;
  copy_.XoffChar = *xoff;
  copy_.fOutxCtsFlow = cts_->isChecked();
  copy_.fOutxDsrFlow = dsr_->isChecked();
  copy_.fDsrSensitivity = sensitivity_->isChecked();
  copy_.fOutX = xonOut_->isChecked();
  copy_.fInX = xonIn_->isChecked();
  copy_.fTXContinueOnXoff = txContinue_->isChecked();
  // A list with nothing selected has index -1, which the unsigned cast would turn into 4294967295.
  // The lower bound makes it 0, Disable.
  copy_.fDtrControl = static_cast<std::uint32_t>(std::max(0, dtr_->currentIndex()));
  copy_.fRtsControl = static_cast<std::uint32_t>(std::max(0, rts_->currentIndex()));
  serial::Port port;
  // From here on copy_ already holds the new values, even if the open or the write fails. That
  // does no harm to a retry, since the next Apply assigns the same fields again from the widgets.
  if (port.open(portName_) != serial::kOk) {
    status_->setText(QStringLiteral("ERR_INVALID_HANDLE_VALUE_ONCREATEFILE"));
    status_->setVisible(true);
    return;
  }
  if (port.setState(copy_) != serial::kOk) {
    status_->setText(QStringLiteral("ERR_SETCOMMSTATE_CALL_FAILED"));
    status_->setVisible(true);
  }
}

}  // namespace vor::pinwick

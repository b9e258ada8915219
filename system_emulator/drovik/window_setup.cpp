/*
 * Lets the user pick four console colours and previews them on sample labels. The dialog edits its
 * own copy, colours_, so the caller's colours stay unchanged whatever button closes it. A button's
 * control id leads chooseColour to the matching colour, and showSamples then redraws the samples
 * from colours_.
 */
#include "system_emulator/drovik/window_setup.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/dialogs.h"

namespace vor::drovik {
namespace {

// The lowest byte is red and the third is blue, the reverse of the CSS order: 0xFF8000 becomes
// "#0080ff".
QString css(std::int32_t bgr) {
  return QString::asprintf("#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

CDrovikWindowSetup::CDrovikWindowSetup(const ConsoleColours& colours, QWidget* parent)
    : QDialog(parent), colours_(colours) {
  setObjectName(QStringLiteral("CDrovikWindowSetup"));
  setWindowTitle(QStringLiteral("Drovik: Window Setup"));
  auto* grid = new QGridLayout(this);
  auto sample = [this](int id, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QStringLiteral("ctl%1").arg(id));
    l->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    l->setMinimumWidth(220);
    return l;
  };
  serial_ = sample(1047, "Serial Output Text Color");
  tcp_ = sample(1049, "TCPIP Output Text Color");
  user_ = sample(1052, "User Input Text Color");
  background_ = sample(1054, "");
  // Pairs each button with its sample; the ids must match the cases in chooseColour, or a click
  // changes nothing.
  const struct {
    int id;
    const char* text;
    QLabel* sample;
  } rows[] = {{1046, "Serial Text Color", serial_}, {1048, "TCP/IP Text Color", tcp_},
              {1050, "User Input Text Color", user_}, {1051, "Background Color", background_}};
  int row = 0;
  for (const auto& r : rows) {
    auto* b = new QPushButton(QString::fromUtf8(r.text), this);
    b->setObjectName(QStringLiteral("ctl%1").arg(r.id));
    // The id is captured by value because the table is local and gone by the time a button is
    // clicked.
    connect(b, &QPushButton::clicked, this, [this, id = r.id] { chooseColour(id); });
    grid->addWidget(r.sample, row, 0);
    grid->addWidget(b, row++, 1);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ctl1"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ctl2"));
  // After the loop row is 4, the first free line below the four samples.
  grid->addWidget(ok, row, 0);
  grid->addWidget(cancel, row, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Needs all four labels, so it comes after they are created.
  showSamples();
}

// A cancelled colour dialog leaves both the colours and the samples as they were.
void CDrovikWindowSetup::chooseColour(int button) {
  const ui::ColorDialogResult chosen = ui::showColor({});
  if (chosen.cancelled) return;
  switch (button) {
    case 1046: colours_.serial = chosen.color; break;
    case 1048: colours_.tcp = chosen.color; break;
    case 1050: colours_.user = chosen.color; break;
    case 1051: colours_.background = chosen.color; break;
    default: return;
  }
  showSamples();
}

// Restyles all samples at once, because the background colour is part of every one of them.
void CDrovikWindowSetup::showSamples() {
  const QString back = css(colours_.background);
  serial_->setStyleSheet(QStringLiteral("color:%1;background:%2").arg(css(colours_.serial), back));
  tcp_->setStyleSheet(QStringLiteral("color:%1;background:%2").arg(css(colours_.tcp), back));
  user_->setStyleSheet(QStringLiteral("color:%1;background:%2").arg(css(colours_.user), back));
  background_->setStyleSheet(QStringLiteral("background:%1").arg(back));
}

}  // namespace vor::drovik

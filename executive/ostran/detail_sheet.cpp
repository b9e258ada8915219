/*
 * Builds the detail window from tables of label and box pairs and exposes its widgets to the
 * detail rules by name. The constructor gives each widget an object name, and control() later
 * finds it by that name, so the names must match those in the rules' tables exactly. The setters
 * and text() then act according to the widget's real type. Loading has to happen before the window
 * is activated, because Activate() reads the device type from the filled sheet to choose the short
 * layout.
 */
#include "executive/ostran/detail_sheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/masked_edit.h"
#include "platform/values/twips.h"

namespace vor::ostran {

namespace {

// Positions and sizes in this file are written in twips, 1440 to the inch, and become pixels only
// here.
int sheetPx(double twips) { return values::pixelsFromTwips(twips); }

// A string_view need not end in a zero byte, so the length is passed along.
QString sheetText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// One label and value pair of the sheet, with its design caption.
struct Pair {
  const char* label;
  const char* caption;
  const char* value;
};

// The two columns, top to bottom.
constexpr Pair kLeft[] = {
    {"lblWS_ID", "Workstation ID:", "txtWS_ID"},
    {"lblDeviceType", "Device Types:", "combDeviceType"},
    {"lblDeviceTitle", "Device Title:", "txtDeviceTitle"},
    {"lblNemName", "Nem Identifier:", "txtNem_ID_Name"},
    {"lblNemAddr", "Nem IP Addr:", "txtNem_IP_Addr"},
    {"lblDevicechan", "Lyr-2 Channel:", "comboLyr2Chan"},
    {"lblPortNumber", "Port Number:", "txtPortNumber"},
    {"lblAutoStart", "Auto Start ?:", "combAutoStart"},
    {"lblUserClose", "User Close ?:", "comboUserClose"},
    {"lblHideMenu", "Menu/Toolbars:", "comboHideMenu"},
};
// Both column tables must keep exactly ten rows, because one loop in the constructor walks them
// side by side with a fixed count.
constexpr Pair kRight[] = {
    {"lblScrnBuffer", "Screen Buffer Size:", "txtScrnbuffer"},
    {"lblPrintBuffer", "Print Buffer(Lines):", "txtPrintBuffer"},
    {"lblFFBehavior", "FF Behavior:", "comboFFBehavior"},
    {"lblStartScrn", "Startup Scrn. Size:", "comboStartScrnSize"},
    {"lblQTRScrn", "QTR Scrn.Quandrant:", "comboQTRScrn"},
    {"lblEchoPrint", "Echo Print:", "comboEchoPrint"},
    {"lblLocalPrinter", "Associated Printer ID:", "comboLocalPrinter"},
    {"lblTyperBeepBehavior", "Typer Beep Behavior:", "txtTyperBeep"},
    {"lblFileCapture", "File Capture:", "comboFileCapture"},
    {"lblFilePath", "File Path:", "txtFilePath"},
};
constexpr Pair kKeyboard[] = {
    {"lblKeyType", "Keyboard Type:", "comboKeyType"},
    {"lblKeyboard", "Keyboard Use:", "comboKeyUse"},
    {"lblKeyLayout", "Engr Kbd Record:", "txtKeyboardLayout"},
};
struct ColourRow {
  Pair pair;
  const char* swatch;
};
// These rows share a loop with kKeyboard, so both tables must keep three rows.
constexpr ColourRow kColourRows[] = {
    {{"lblInputText", "INPUT Text:", "comboInputText"}, "Input"},
    {{"lblOutText", "OUTPUT Text:", "comboOutPutText"}, "Output"},
    {{"lblOuputBkgd", "BackGround Color:", "comboOutPutBkgd"}, "BackGround"},
};

// Row i starts at 150 + 400 * i, so row 2 is at 950, and 70 twips stay free between boxes. The
// tenth row starts at 3750 and the check box below it ends at 4480, above the frame at 4700.
constexpr double kRowStep = 400, kRowHeight = 330, kTop = 150;
// The frame ends at 5700, and the three bottom rows run from 5900 to 7030, clear of the OK button
// at 7450.
constexpr double kFrameTop = 4700, kFrameHeight = 1000;
constexpr double kBottomTop = 5900;
constexpr double kOkTop = 7450;
// The right column's labels reach as far left as the left column's boxes
// leave room for, so that the longest ("Associated Printer ID:") shows
// whole; they end beside their boxes.
constexpr double kLeftBoxWidth = 2160, kRightLabelLeft = 4080, kRightLabelWidth = 2220;

}  // namespace

frmDetail::frmDetail(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmDetail"));
  setWindowTitle(sheetText(kDetailDesignCaption));

  auto label = [this](const Pair& p, double left, double top, double width) {
    auto* l = new QLabel(QString::fromUtf8(p.caption), this);
    l->setObjectName(QLatin1String(p.label));
    l->setGeometry(sheetPx(left), sheetPx(top), sheetPx(width), sheetPx(kRowHeight));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  // The position counts from the top left corner of the parent, so a box inside Frame1 takes
  // coordinates within the frame.
  auto box = [this](const char* name, double left, double top, double width, QWidget* parent = nullptr) {
    QLineEdit* e = std::string_view(name) == "txtNem_IP_Addr" ? new ui::MaskedEdit(parent ? parent : this)
                                                              : new QLineEdit(parent ? parent : this);
    // The mask is set while the box is still empty, before any address reaches it.
    if (auto* m = dynamic_cast<ui::MaskedEdit*>(e)) m->setMask(QStringLiteral("###-###-###-###"));
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setGeometry(sheetPx(left), sheetPx(top), sheetPx(width), sheetPx(kRowHeight));
    return e;
  };
  for (int i = 0; i < 10; ++i) {
    const double top = kTop + i * kRowStep;
    label(kLeft[i], 60, top, 1740);
    box(kLeft[i].value, 1860, top, kLeftBoxWidth);
    label(kRight[i], kRightLabelLeft, top, kRightLabelWidth);
    box(kRight[i].value, 6360, top, 2340);
  }
  auto* check = new QCheckBox(QStringLiteral("Emulator Always On Top"), this);
  check->setObjectName(QStringLiteral("chkAlwaysOnTop"));
  check->setGeometry(sheetPx(1860), sheetPx(kTop + 10 * kRowStep), sheetPx(3000), sheetPx(kRowHeight));

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(sheetPx(60), sheetPx(kFrameTop), sheetPx(8640), sheetPx(kFrameHeight));
  auto* titleLabel = new QLabel(QStringLiteral("Emulator Window Title Displayed When Running:"), Frame1);
  titleLabel->setObjectName(QStringLiteral("lblWindowTitle"));
  titleLabel->setGeometry(sheetPx(120), sheetPx(120), sheetPx(8400), sheetPx(kRowHeight));
  box("txtWindowTitle", 120, 500, 8400, Frame1);

  for (int i = 0; i < 3; ++i) {
    const double top = kBottomTop + i * kRowStep;
    label(kKeyboard[i], 60, top, 1740);
    box(kKeyboard[i].value, 1860, top, kLeftBoxWidth);
    label(kColourRows[i].pair, kRightLabelLeft, top, kRightLabelWidth);
    box(kColourRows[i].pair.value, 6360, top, 1740);
    auto* swatch = new QLineEdit(this);
    swatch->setObjectName(QLatin1String(kColourRows[i].swatch));
    swatch->setReadOnly(true);
    // Without focus the swatch shows no cursor and is skipped by the Tab key, so it behaves as a
    // plain patch of colour.
    swatch->setFocusPolicy(Qt::NoFocus);
    swatch->setAutoFillBackground(true);
    swatch->setGeometry(sheetPx(8160), sheetPx(top), sheetPx(540), sheetPx(kRowHeight));
  }
  // The keyboard rows are for Lyr-2 sheets only.
  for (const Pair& p : kKeyboard) {
    // A child hidden explicitly stays hidden when the sheet is shown; only a later
    // setVisible(true) brings it back.
    control(p.label)->hide();
    control(p.value)->hide();
  }
  auto* hiddenTitle = new QLineEdit(this);
  hiddenTitle->setObjectName(QStringLiteral("FileTitle"));
  hiddenTitle->hide();

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setGeometry(sheetPx(3870), sheetPx(kOkTop), sheetPx(1200), sheetPx(400));
  // With WA_DeleteOnClose below, closing also deletes the sheet. It must therefore be created with
  // new, and pointers to it are invalid once it has closed.
  connect(cmdOK, &QPushButton::clicked, this, [this] { close(); });
  setAttribute(Qt::WA_DeleteOnClose);

  resize(sheetPx(kDetailWidthTwips), sheetPx(kDetailHeightTwips));
  // Runs last because the captions are set through control(), which finds only labels that already
  // exist. The virtual calls reach this class's own overrides, since construction has got as far
  // as frmDetail.
  FillDetailLabels(*this);
}

// findChild searches nested children too, so the title box inside Frame1 is found like the others.
// An unknown name gives null.
QWidget* frmDetail::control(std::string_view name) const { return findChild<QWidget*>(sheetText(name)); }

void frmDetail::Activate() {
  if (text("combDeviceType") != "FILE TRANSFER") return;
  // The frame and the button share the sheet as parent, so their coordinates can be combined
  // directly: 5700 plus 100 puts the button at 5800 twips.
  cmdOK->move(cmdOK->x(), Frame1->y() + Frame1->height() + sheetPx(100));
  // The short height is meant for the whole window, while resize() sets the inside only, so title
  // bar and borders are taken off. For a target of 483 pixels and 31 pixels of decoration, the
  // inside becomes 452. Repeated activation gives the same result.
  resize(width(), sheetPx(kTransferDetailHeightTwips) - (frameGeometry().height() - height()));
}

void frmDetail::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event also arrives when the window loses activation, which the second test filters out.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Activate();
}

void frmDetail::setText(std::string_view name, const std::string& value) {
  QWidget* w = control(name);
  // MaskedEdit is tested before QLineEdit, from which it derives. QLineEdit::setText is not
  // virtual, so the other order would bypass the masked box's own version. An unknown name passes
  // through all the casts as null and changes nothing.
  if (auto* m = dynamic_cast<ui::MaskedEdit*>(w))
    m->setText(QString::fromStdString(value));
  else if (auto* e = dynamic_cast<QLineEdit*>(w))
    e->setText(QString::fromStdString(value));
  else if (auto* l = dynamic_cast<QLabel*>(w))
    l->setText(QString::fromStdString(value));
  else if (auto* c = dynamic_cast<QCheckBox*>(w))
    c->setText(QString::fromStdString(value));
}

std::string frmDetail::text(std::string_view name) const {
  QWidget* w = control(name);
  if (auto* m = dynamic_cast<ui::MaskedEdit*>(w)) return m->text().toStdString();
  if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = dynamic_cast<QLabel*>(w)) return l->text().toStdString();
  // A check box or an unknown name reads as empty text.
  return {};
}

void frmDetail::setEnabled(std::string_view name, bool on) {
  if (QWidget* w = control(name)) w->setEnabled(on);
}

void frmDetail::setVisible(std::string_view name, bool on) {
  if (QWidget* w = control(name)) w->setVisible(on);
}

void frmDetail::setSwatch(std::string_view name, std::uint32_t bbggrr) {
  QWidget* w = control(name);
  if (!w) return;
  QPalette p = w->palette();
  // Unpacks BBGGRR from the low byte up: 0xFF0000 gives red 0, green 0, blue 255.
  const QColor colour(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                      static_cast<int>((bbggrr >> 16) & 0xFF));
  // A line edit paints its field with Base, and the automatic background fill uses Window, so both
  // roles get the colour. The rest of the palette is kept.
  p.setColor(QPalette::Base, colour);
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
}

void frmDetail::setChecked(std::string_view name, bool on) {
  if (auto* c = dynamic_cast<QCheckBox*>(control(name))) c->setChecked(on);
}

}  // namespace vor::ostran

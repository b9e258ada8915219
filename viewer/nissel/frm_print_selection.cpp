/*
 * Offers printer, paper, orientation and range, and hands the choice to the viewer. The
 * constructor fills the controls from the user's settings and already copies what it preselects
 * into the viewer. The range buttons change PrintAll at once, while the other choices reach the
 * viewer and the settings only through cmdOK_Click. PrintConfirmed tells the viewer how the dialog
 * ended: it is false from construction on and becomes true only with OK.
 */
#include "viewer/nissel/frm_print_selection.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/print/print.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "viewer/nissel/frm_viewer.h"

namespace vor::nissel {

namespace {

constexpr std::string_view kSection = "FTViewPrint";

// A text that toBool refuses counts as true, which the constructor reads as portrait.
bool truthSetting(const std::string& text) {
  try {
    return values::toBool(values::Variant(text));
  } catch (const values::RuntimeError&) {
    return true;
  }
}

}  // namespace

frmPrintSelection::frmPrintSelection(frmViewer& viewer) : QDialog(&viewer), viewer_(viewer) {
  setObjectName("frmPrintSelection");
  setWindowTitle("Vor Print Setup");
  setModal(true);
  setFixedSize(400, 250);

  lblName = new QLabel("Printer Name:", this);
  lblName->setObjectName("lblName");
  lblName->setGeometry(10, 14, 100, 20);
  cmbPName = new QComboBox(this);
  cmbPName->setObjectName("cmbPName");
  cmbPName->setGeometry(110, 10, 280, 24);
  Label1 = new QLabel("Paper Size:", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(10, 48, 100, 20);
  cmbPaperSize = new QComboBox(this);
  cmbPaperSize->setObjectName("cmbPaperSize");
  cmbPaperSize->setGeometry(110, 44, 140, 24);

  auto* orientation = new QGroupBox("Orientation", this);
  orientation->setGeometry(10, 80, 185, 110);
  auto* range = new QGroupBox("Range", this);
  range->setGeometry(205, 80, 185, 110);
  const char* captions[] = {"Portrait", "Landscape"};
  // Radio buttons exclude one another among siblings, so the two group boxes keep orientation and
  // range independent.
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(captions[i], orientation);
    b->setObjectName(QStringLiteral("optOrientation_%1").arg(i));
    b->setGeometry(10, 25 + 30 * i, 160, 22);
    optOrientation[static_cast<std::size_t>(i)] = b;
  }
  optSelection = new QRadioButton("Selection", range);
  optSelection->setObjectName("optSelection");
  optSelection->setGeometry(10, 25, 160, 22);
  optAll = new QRadioButton("All", range);
  optAll->setObjectName("optAll");
  optAll->setGeometry(10, 55, 160, 22);

  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(210, 210, 85, 28);
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  cmdCancel->setGeometry(305, 210, 85, 28);

  // clicked comes only from the user; the constructor sets PrintAll itself for the button it
  // preselects.
  QObject::connect(optAll, &QRadioButton::clicked, this, [this] { viewer_.PrintAll = 1; });
  QObject::connect(optSelection, &QRadioButton::clicked, this, [this] { viewer_.PrintAll = 0; });
  QObject::connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  // Loading.
  viewer_.PrintConfirmed = false;
  const std::vector<std::string> printers = print::printerNames();
  for (const auto& p : printers) cmbPName->addItem(QString::fromStdString(p));
  // "0" is the answer when no printer was stored, and the first printer in the list is then taken.
  const std::string n = settings::readUserSetting(kSettingsApp, kSection, "PrinterName", "0");
  if (n == "0" && !printers.empty()) {
    cmbPName->setCurrentIndex(0);
    viewer_.SelectedPrinterName = printers.front();
  }
  // A stored printer that is no longer in the list matches nothing, and SelectedPrinterName keeps
  // its earlier value until OK copies the box's text.
  for (std::size_t i = 0; i < printers.size(); ++i)
    if (printers[i] == n) {
      cmbPName->setCurrentIndex(static_cast<int>(i));
      viewer_.SelectedPrinterName = n;
      break;
    }
  cmbPaperSize->addItems({"Letter", "A4"});
  // A stored size other than "Letter" selects A4.
  const bool letter = settings::readUserSetting(kSettingsApp, kSection, "PaperSize", "Letter") == "Letter";
  cmbPaperSize->setCurrentIndex(letter ? 0 : 1);
  viewer_.SelectedPaperSize = cmbPaperSize->currentText().toStdString();
  const bool portrait = truthSetting(settings::readUserSetting(kSettingsApp, kSection, "Orientation", "True"));
  optOrientation[0]->setChecked(portrait);
  optOrientation[1]->setChecked(!portrait);
  viewer_.IsPortrait = portrait;
  // With text selected in the viewer the range starts at Selection, otherwise at All. The range is
  // not stored between openings.
  if (viewer_.SelectionPresent) {
    optSelection->setChecked(true);
    viewer_.PrintAll = 0;
  } else {
    optAll->setChecked(true);
    viewer_.PrintAll = 1;
  }
}

void frmPrintSelection::cmdOK_Click() {
  const bool portrait = optOrientation[0]->isChecked();
  // The settings serve the next opening and the viewer's fields serve this print, so both get the
  // same values.
  settings::writeUserSetting(kSettingsApp, kSection, "PrinterName", cmbPName->currentText().toStdString());
  settings::writeUserSetting(kSettingsApp, kSection, "PaperSize", cmbPaperSize->currentText().toStdString());
  settings::writeUserSetting(kSettingsApp, kSection, "Orientation", portrait ? "True" : "False");
  viewer_.SelectedPrinterName = cmbPName->currentText().toStdString();
  viewer_.SelectedPaperSize = cmbPaperSize->currentText().toStdString();
  viewer_.IsPortrait = portrait;
  // Set before accept() ends the dialog, so that the flag is right as soon as the caller goes on.
  viewer_.PrintConfirmed = true;
  accept();
}

void frmPrintSelection::cmdCancel_Click() {
  // Printer, paper and orientation changes are dropped because they had not left the controls. A
  // range clicked before Cancel stays in PrintAll, so PrintConfirmed has to be looked at first.
  viewer_.PrintConfirmed = false;
  reject();
}

}  // namespace vor::nissel

// Two small editors of the Lyr2 station's tables, shown modally from the
// main window's Options menu:
//
// frmOprToolBarConfig ("Lyr-2 Operator Toolbar Edit Button Visibility
// Form"): the 22 operator buttons as the station shows them; red marks a
// hidden one. Object names: OperatorBTNFrame, UserBtn_0..21, Disable,
// Enable, Cancel, SaveChanges.
//
// frmLyr2colorMap ("Lyr-2 Printing Color Map"): the sixteen print colours
// as coloured buttons, each changed through the colour dialog. Object
// names: pcBtn_0..15, Command1 ("Restore Default Print Colors"),
// SaveChanges, Cancel.
//
// Each opens its table on the configurator's open database, reads it when
// it comes up and writes it only on its save command.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>

#include "configurator/malvor/lyr2_tables.h"
#include "platform/db/db.h"

class QPushButton;

namespace vor::malvor {

struct Malvor;

class frmOprToolBarConfig : public QDialog {
 public:
  frmOprToolBarConfig(Malvor& m, QWidget* parent);

  // Reads the table and shows the form modally; a table that cannot be
  // opened unloads it at once.
  void ShowModal();
  // Opens the table; false after the open error's message.
  bool OpenOprTBDataBase(const std::string& DataBasePath);

  // The button's back colour: 255 (red) hidden, else the button face.
  std::int32_t BackColor(int n) const { return colors_[static_cast<std::size_t>(n)]; }
  void UserBtn_Click(int n);
  void SaveChanges_Click();

 private:
  bool activate();
  void setColor(int n, std::int32_t color);

  Malvor& m_;
  db::Recordset table_;
  std::array<QPushButton*, kToolbarButtonCount> buttons_{};
  std::array<std::int32_t, kToolbarButtonCount> colors_{};
  std::int32_t face_ = 0;
};

class frmLyr2colorMap : public QDialog {
 public:
  frmLyr2colorMap(Malvor& m, QWidget* parent);

  bool OpenColorMapDataBase(const std::string& DataBasePath);
  // Loads the table's colours into the buttons; false when it could not
  // (the caller then shows the defaults).
  bool GetCurrentColorMap();

  std::int32_t BackColor(int i) const { return colors_[static_cast<std::size_t>(i)]; }
  void pcBtn_Click(int i);
  void Command1_Click();
  void SaveChanges_Click();

 private:
  void setColor(int i, std::int32_t color);

  Malvor& m_;
  db::Recordset table_;
  std::array<QPushButton*, kPrintColorCount> buttons_{};
  PrintColors colors_ = kDefaultPrintColors;
};

}  // namespace vor::malvor

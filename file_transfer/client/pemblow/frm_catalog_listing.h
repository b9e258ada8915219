// The catalog listing window frmCatalogListing, its custom sort dialog
// frmCustomSort and the media status view frmViewMedia: thin windows over
// CatalogListing and the media rules of the client's core. Object names as
// an operator's test finds them: lblVolumeid, txtVolume, lblDateTime,
// txtTimeStamp, cmdButtons (0 to 7, the property "Index" tells them apart),
// CatSelection, lblfilename, txtFileName, lblCount, txtCount, cmdAbort,
// cmdSort, cmdOK, cmdClose, StatusBar1; cmbPrimary, optPriOrder (0, 1),
// cmbSecondary, optSecondaryOrder (0, 1), cmdSort, cmdClose; lblpd, Label1
// to Label5, MediaList, cmdOK, cmdcancel.
#pragma once

#include <QDialog>
#include <QRect>

#include <array>
#include <string>

#include "file_transfer/client/common/catalog_listing.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vor::pemblow {

class frmFileTransfer;

// Makes `w`'s font smaller where this machine's stand-in for the design's
// font would not fit `text` into the control (on one line, or word-wrapped).
void FitCaption(QWidget* w, const QString& text, bool wrapped);
// A rectangle given in twips, in pixels.
QRect ListingRect(double left, double top, double width, double height);

class frmCatalogListing : public QDialog, public CatalogListingView {
 public:
  // Made and loaded: the list is filled (LoadFailed tells whether it was).
  frmCatalogListing(ClientState& state, QWidget* parent = nullptr);

  CatalogListing& listing() { return listing_; }
  bool LoadFailed() const { return listing_.LoadFailed; }
  std::string StatusText() const;

  // ---- CatalogListingView ----------------------------------------------------
  void ClearList() override;
  void AddListRows(const std::vector<std::string>& rows) override;
  int RowCount() const override;
  int SelectedCount() const override;
  bool RowSelected(int row) const override;
  std::string RowText(int row) const override;
  void DeselectRow(int row) override;
  void SelectRow(int row, bool current) override;
  int CurrentRow() const override;
  std::string Text(std::string_view control) const override;
  void SetText(std::string_view control, const std::string& text) override;
  void AppendFileName(const std::string& entry) override;
  void SetStatusText(const std::string& text) override;
  void SetEnabled(std::string_view control, bool enabled) override;
  void SetVisible(std::string_view control, bool visible) override;
  void processPendingEvents() override;
  void Hide() override;

  void cmdSort_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing by the title bar cancels, as the Cancel button does.
  void reject() override;

 private:
  QWidget* control(std::string_view name) const;

  ClientState& state_;
  CatalogListing listing_;
  QListWidget* list_ = nullptr;
  QPlainTextEdit* fileNames_ = nullptr;
  QLabel* status_ = nullptr;
};

class frmCustomSort : public QDialog {
 public:
  // Load: the seven keys in each box, the remembered choices.
  frmCustomSort(frmCatalogListing& listing, QWidget* parent = nullptr);
  // Refills the listing in the chosen order; false (after its box) when
  // the keys are equal or the refill failed.
  bool RunCustomSort();

 private:
  void cmdSort_Click();
  // The position of the entry whose text is exactly the box's text; -1 for none.
  static int chosenEntry(const QComboBox* box);

  frmCatalogListing& listing_;
  QComboBox* primary_ = nullptr;
  QComboBox* secondary_ = nullptr;
  std::array<QRadioButton*, 2> primaryOrder_{};
  std::array<QRadioButton*, 2> secondaryOrder_{};
};

class frmViewMedia : public QDialog {
 public:
  frmViewMedia(ClientState& state, frmFileTransfer& main);
  // The list and the volume boxes filled from the media copy; a failure
  // shows its box and sets LoadFailed.
  void Form_Load();
  // Closes the media database.
  void Form_Unload();
  // The highlighted line's volume to the main window's volume box.
  void MediaList_Click();
  // The volume of the line highlighted; empty when none is, or the line
  // names no volume.
  std::string ChosenVolume() const;

  bool LoadFailed = false;
  // Set by Ok and Cancel; the caller then unloads the window.
  bool Done = false;

 protected:
  void reject() override;

 private:
  ClientState& state_;
  frmFileTransfer& main_;
  QListWidget* list_ = nullptr;
  bool unloaded_ = false;
};

}  // namespace vor::pemblow

// What the two key editor forms share: a grid with a fixed header row,
// edited in place by a text box (MSTextEntry) or a drop-down list
// (MSComboEntry) laid over the current cell, Save and Cancel, a status bar
// for errors, and how an editor ends. Row numbers count the header as row 0,
// as the editors' grid does.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display_station/keys/common/key_store.h"

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace vor::keys {

class KeyEditors;

class KeyGridForm : public QWidget {
 public:
  struct Column {
    const char* header;
    int widthTwips;
  };
  struct Design {
    const char* caption;
    std::vector<Column> columns;
    int rows;                 // data rows
    int comboColumn;          // the column the list edits
    bool sortedList;
    QRect gridTwips;
    QRect saveTwips, cancelTwips;
    const char* saveTip = nullptr;
    const char* cancelTip = nullptr;
    const char* questionTitle;
    const char* saveError;    // prefix of a failed Save's text
    const char* enterError;
    const char* leaveError;
  };

  KeyGridForm(KeyEditors& owner, Design design);

  // The grid as the editors address it.
  QString TextMatrix(int row, int column) const;
  void SetTextMatrix(int row, int column, const QString& text);
  int Row() const;
  int Col() const;
  void SetCurrentCell(int row, int column);
  QString StatusText() const;

  // Unloads the form from code: nothing is notified.
  void Unload();
  // Once closing has begun the form only finishes unloading: a new request
  // to show an editor gets a fresh form.
  bool Closing() const { return closing_; }

 protected:
  // Which cells take which editor, and the form's own rules.
  virtual bool Editable(int /*row*/) const { return true; }
  virtual bool TextColumn(int column) const = 0;
  virtual int ColumnAfterEnter(int column) const = 0;
  virtual bool Capitals(int column) const = 0;
  virtual int TextSize(int column) const = 0;
  // Stores the text box's text into the cell left; false keeps the cell.
  virtual bool StoreText(int row, int column, const QString& text);
  virtual void StoreChoice(int row, const QString& choice);
  // Writes the grid through the open store; the description on failure.
  virtual std::optional<std::string> Write(KeyStore& store) = 0;
  virtual int EditorNumber() const = 0;

  void ShowError(const std::string& text);
  void SetTopmost(bool on);
  int Ask(const char* text, int style);
  // Loading's common steps: headers, widths, the list.
  void BuildGrid();
  void FitRows();
  // Reads the key store into the session and the column sizes; a text
  // held to its column's size is said once in the status bar.
  void ReadStore(TextSizes& sizes);
  // One step of a loading that goes on past a failing step: the failure
  // shows "Error Load Event=" and its description.
  void LoadStep(const char* step, const std::function<void()>& fn);

  KeyEditors& owner_;
  Design design_;
  QTableWidget* grid_;
  QLineEdit* text_;
  QComboBox* combo_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QStatusBar* status_;

  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void enterCell(int row, int column);
  void leaveCell(int row, int column);
  void gridClicked();
  // Tab (1), Shift+Tab (-1) or another key (0).
  static int tabKey(const QKeyEvent& k);
  // Whether the cell takes the text box or the list.
  bool EditedCell(int row, int column) const;
  // Enter: to the next cell of the row by the form's Enter rule.
  void moveByEnter();
  // Tab: to the next cell that takes an editor, in reading order (from a
  // row's last such cell to the next row's first); Shift+Tab back.
  void moveByTab(bool back);
  void moveTo(int row, int column);
  void placeOver(QWidget* editor, int row, int column, bool textBox);
  void save();
  void cancel();
  void end();

  bool fromCode_ = false;
  bool closing_ = false;
};

}  // namespace vor::keys

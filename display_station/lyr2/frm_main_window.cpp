// frmMain's window commands: the two window sizes, the toolbar lists with
// their state kept in the configuration row, the engineer bar, the graphic
// keys, the Edit, View, Configure and Help menus, and the screen print.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <chrono>

#include "configurator/about/about.h"
#include "display_station/common/station_commands.h"
#include "display_station/controls/zandorview/ly2_glyphs.h"
#include "display_station/controls/zandorview/ly2_image.h"
#include "display_station/lyr2/frm_main.h"
#include "platform/bus/object.h"
#include "platform/clock/clock.h"
#include "platform/db/db.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"

namespace vor::lyr2 {
namespace {

int pixels(int twips) { return values::pixelsFromTwips(twips); }

// The runtime's numbers for a picture that is not there and a printer that
// failed the job.
constexpr int kInvalidPicture = 481;
constexpr int kPrinterError = 482;
// The number the printer dialog raises when the operator cancels it; PrintScreenImage takes it as
// a quiet end, not as a failure to log.
constexpr int kCancelError = 32755;
constexpr std::int16_t kLeftButton = 1, kRightButton = 2;

// The two known error types carry a description meant for the operator and are tried first; any
// other exception gives its what() text.
std::string faultText(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->description();
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->description();
  return e.what();
}

// A stored list position: 0 for Null or an empty text; a text that is not a
// number raises the conversion's error.
std::int16_t storedPosition(const values::Variant& v) {
  if (v.isNull() || v.isEmpty()) return 0;
  if (v.type() == values::VarType::String && values::toText(v).empty()) return 0;
  // The range is not checked here. applyToolandStatus turns a position outside the lists into 0,
  // while quarterHeight only asks whether it is above 0.
  return values::toInt(v);
}

// The engineer bar flag: 0 or 1, as a number or its text; anything else 0.
std::int16_t storedFlag(const values::Variant& v) {
  if (v.isNull() || v.isEmpty()) return 0;
  try {
    // Unlike storedPosition, a failed conversion stays inside this function, so a bad flag cannot
    // make GetToolandStatus fail. A stored 1 or "1" gives 1, a stored 2 gives 0.
    const std::int16_t n = values::toInt(v);
    return n == 1 ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// A key's caption drawn in the station's font: the symbols side by side.
QPixmap captionPicture(const QString& caption, int variant) {
  // Each symbol takes a square of 14 pixels, so a caption of three characters makes a picture 42
  // wide and 14 high. The caption must not be empty, or the picture has no width.
  constexpr int kCell = 14;
  QImage picture(kCell * static_cast<int>(caption.size()), kCell, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int i = 0; i < caption.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(caption[i].unicode() & 0xFF);
    for (int row = 0; row < kCell; ++row) {
      // The variant counts from 1 and the table from 0. Bit 0 of a row is its leftmost pixel.
      const std::uint16_t bits = zandorview::glyphs::kFull[variant - 1][code][row];
      for (int x = 0; x < kCell; ++x)
        if (bits & (1u << x)) picture.setPixel(i * kCell + x, row, qRgb(0, 0, 0));
    }
  }
  return QPixmap::fromImage(picture);
}

clock::Clock* repeatClockForTesting = nullptr;

// The function object is built on first use and handed out by reference, so setPointerMover can
// replace it in place.
std::function<void(const QPoint&)>& pointerMover() {
  static std::function<void(const QPoint&)> mover = [](const QPoint& p) { QCursor::setPos(p); };
  return mover;
}

}  // namespace

PrintedSize FitOnPage(double pictureWidth, double pictureHeight, double pageWidth, double pageHeight) {
  // A side of zero or less has no shape to fit and would lead to a division by zero below; the
  // result is then 0 by 0.
  if (pictureWidth <= 0 || pictureHeight <= 0 || pageWidth <= 0 || pageHeight <= 0) return {};
  const double ratio = pictureWidth / pictureHeight;
  // A picture narrower in shape than the page is limited by the page's height, any other by its
  // width. On a page of 12240 by 15840, a 600 by 800 picture (0.75 against 0.77) becomes 11880 by
  // 15840. On a page of 15840 by 12240, an 800 by 600 one (1.33 against 1.29) becomes 15840 by
  // 11880.
  if (ratio < pageWidth / pageHeight) return {pageHeight * ratio, pageHeight};
  return {pageWidth, pageWidth / ratio};
}

void frmMain::connectMenus() {
  // Checkable items get their marks from the handlers, not from the click.
  auto on = [this](const char* name, void (frmMain::*handler)()) {
    // The item must be in the map by now: operator[] adds a null pointer for a name it does not
    // know.
    QAction* item = items_[name];
    connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
      // Qt has already flipped the mark when triggered arrives, so it is flipped back and the
      // handler sees the state before the click. With the engineer bar off, the click gives true,
      // this sets false again, and mnuShowEngSts_Click then shows the bar. setChecked does not
      // emit triggered, so this does not run again.
      if (item->isCheckable()) item->setChecked(!checked);
      (this->*handler)();
    });
  };
  on("mnuPrint", &frmMain::mnuPrint_Click);
  on("mnuPrintWhite", &frmMain::mnuPrintWhite_Click);
  on("mnuCopy", &frmMain::mnuCopy_Click);
  on("mnuPaste", &frmMain::mnuPaste_Click);
  on("mnu_SelectAll", &frmMain::mnu_SelectAll_Click);
  on("mnuFullScreen", &frmMain::mnuFullScreen_Click);
  on("mnuQuarterScreen", &frmMain::mnuQuarterScreen_Click);
  on("mnuMinimized", &frmMain::mnuMinimized_Click);
  on("mnuShowEngSts", &frmMain::mnuShowEngSts_Click);
  on("mnuBlackAndWhite", &frmMain::mnuBlackAndWhite_Click);
  on("mnuFunctionKeys", &frmMain::mnuFunctionKeys_Click);
  on("mnuUserButtons", &frmMain::mnuUserButtons_Click);
  on("mnuUsing", &frmMain::mnuUsing_Click);
  on("mnuHelpAbout", &frmMain::mnuHelpAbout_Click);
}

// ---- toolbar state store ----------------------------------------------------------------------

bool frmMain::GetToolandStatus(std::int16_t& left, std::int16_t& right, std::int16_t& engineerBar) {
  // Cleared first because some callers use the values without looking at the result. The fields
  // are read in the order left, right, bar, so a failure at the second leaves the left position as
  // read and the other two at 0.
  left = right = engineerBar = 0;
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(kestra_.GetUSERidFullDatabasePATH());
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    // Emulator 0 has no row to look up: the call succeeds with all three values 0. The database
    // has been opened by then, so a failure to open it is still reported.
    if (emulatorId_ == 0) return true;
    // Seek searches through the recordset's current index, so the index has to be named first, and
    // the recordset has to be of the table type.
    rs.Index("PrimaryKey");
    rs.Seek("=", emulatorId_);
    if (rs.NoMatch())
      ui::showMessageBox("Could Not Find This Emulator in DataBase,  EmulatorID Seek=" + std::to_string(emulatorId_), ui::kOkOnly);
    // The toolbar state sits in columns whose names say something else: print_buffer_size holds
    // the left list's position, screen_buffer_size the right one's and formfeed the engineer bar
    // flag. SaveToolandStatus writes the same three, so a change here needs the same change there.
    left = storedPosition(rs.Fields("print_buffer_size").Value());
    right = storedPosition(rs.Fields("screen_buffer_size").Value());
    engineerBar = storedFlag(rs.Fields("formfeed").Value());
    rs.Close();
    database.Close();
    ws.Close();
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox("Get Tool and Status:  " + faultText(e), ui::kOkOnly);
    return false;
  }
}

// Stores what the two lists and the menu mark show at this moment, so a caller must bring them up
// to date before the call. A failure ends in a box, and the window keeps the operator's choice
// although the row does not have it.
void frmMain::SaveToolandStatus() {
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(kestra_.GetUSERidFullDatabasePATH());
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    if (emulatorId_ == 0) return;
    rs.Index("PrimaryKey");
    rs.Seek("=", emulatorId_);
    if (rs.NoMatch())
      ui::showMessageBox("Could Not Find This Emulator in DataBase,  EmulatorID Seek=" + std::to_string(emulatorId_), ui::kOkOnly);
    // The field values go to the record's edit buffer between Edit and Update; without Update they
    // would be lost.
    rs.Edit();
    rs.Fields("print_buffer_size") = values::Variant(static_cast<std::int16_t>(leftToolbar_->currentIndex()));
    rs.Fields("screen_buffer_size") = values::Variant(static_cast<std::int16_t>(rightToolbar_->currentIndex()));
    rs.Fields("formfeed") = values::Variant(static_cast<std::int16_t>(items_["mnuShowEngSts"]->isChecked() ? 1 : 0));
    rs.Update();
    rs.Close();
    database.Close();
    ws.Close();
  } catch (const std::exception& e) {
    ui::showMessageBox("SaveToolandStatus:  " + faultText(e), ui::kOkOnly);
  }
}

void frmMain::applyToolandStatus() {
  std::int16_t left = 0, right = 0, engineerBar = 0;
  // The result is not needed: after a failed read, what could not be read is 0, which means no
  // panel and no engineer bar.
  GetToolandStatus(left, right, engineerBar);
  // A position no list has (a value written by hand) means no panel.
  auto position = [](std::int16_t v) { return v >= 0 && v <= station::kPanels ? v : 0; };
  left = position(left);
  right = position(right);
  // Setting the lists below runs toolbarChosen. Without this flag the left list's change would
  // save the row while the right list still shows its old position, overwriting the value just
  // read.
  applyingToolbars_ = true;
  if (!isEngineer_) {
    // Entry 5 is for engineers only. The count test lets this run again at a later activation
    // without taking a further entry once the list is shorter than six.
    if (leftToolbar_->count() >= 6)
      for (QComboBox* list : {leftToolbar_, rightToolbar_}) list->removeItem(5);
    // Entry 5 has just gone from both lists, so a stored 5, left by an engineer for instance,
    // falls back to no panel.
    if (left == 5) left = 0;
    if (right == 5) right = 0;
  }
  // This sets only the mark. The handler hangs on triggered, which setChecked does not emit, so
  // the bar's own save does not run.
  items_["mnuShowEngSts"]->setChecked(engineerBar == 1);
  leftToolbar_->setCurrentIndex(left);
  rightToolbar_->setCurrentIndex(right);
  applyingToolbars_ = false;
}

// ---- window sizes, toolbar choice and the engineer bar -----------------------------------------

int frmMain::quarterHeight(bool engineerBar, int left, int right) const {
  // The height is in twips, and any position above 0 adds one toolbar. One toolbar with the
  // engineer bar gives 6260 + 1350 + 320 = 7930; two toolbars without it give 8960.
  return kQuarterHeight + (left > 0 ? kToolbarHeight : 0) + (right > 0 ? kToolbarHeight : 0) +
         (engineerBar ? kEngineerBarHeight : 0);
}

void frmMain::keepAboveBottom(int heightTwips) {
  // The window is only ever moved up, never down. With 1000 usable pixels, a window 600 high at
  // 500 would end at 1100 and goes to 400. A window higher than the usable area gets a negative
  // top.
  const int usable = usableHeightTwips_ / values::kTwipsPerPixel;
  if (y() + pixels(heightTwips) > usable) move(x(), usable - pixels(heightTwips));
}

// The width stays as it is. The height comes from the controls as they stand, not from the row as
// in PrepareQuarterScreen, so the mark and the lists must be set before the call.
void frmMain::fitQuarterHeight() {
  const int h = quarterHeight(items_["mnuShowEngSts"]->isChecked(), leftToolbar_->currentIndex(), rightToolbar_->currentIndex());
  resize(width(), pixels(h));
  keepAboveBottom(h);
}

void frmMain::PrepareQuarterScreen() {
  setWindowState(Qt::WindowNoState);
  std::int16_t left = 0, right = 0, engineerBar = 0;
  // The sizes come from the row and not from the lists. If the read fails at the start, the zeros
  // give the plain quarter height.
  GetToolandStatus(left, right, engineerBar);
  const int h = quarterHeight(false, left, right);
  move(savedLeft_, y());
  resize(pixels(kQuarterWidth), pixels(h));
  keepAboveBottom(h);
  ShowQuarterScreen();
}

// Goes back to the corner that mnuFullScreen_Click saved, in pixels. The height counts the
// toolbars chosen in the lists but leaves the engineer bar out.
void frmMain::mnuQuarterScreen_Click() {
  setWindowState(Qt::WindowNoState);
  const int h = quarterHeight(false, leftToolbar_->currentIndex(), rightToolbar_->currentIndex());
  move(savedLeft_, savedTop_);
  resize(pixels(kQuarterWidth), pixels(h));
  keepAboveBottom(h);
  // The resize handling completes the switch (engineer bar, panels).
}

void frmMain::mnuFullScreen_Click() {
  setWindowState(Qt::WindowNoState);
  // The corner has to be saved before the move to 0, 0, or the way back to the quarter size would
  // lead to the screen's corner.
  savedTop_ = y();
  savedLeft_ = x();
  move(0, 0);
  resize(pixels(kFullWidth), pixels(kFullHeight));
  display_->move(1, display_->y());
  LayoutFullScreen();
}

void frmMain::mnuMinimized_Click() { showMinimized(); }

// A panel can stand in one list only. If the right list shows 3 and the operator picks 3 on the
// left, the right one is set to 0 and its own choice runs nested; there 3 and 0 differ, so the
// nesting ends. When both are 0, setting 0 again changes nothing.
void frmMain::toolbarChosen(QComboBox* list) {
  QComboBox* other = list == leftToolbar_ ? rightToolbar_ : leftToolbar_;
  // Setting the other list runs its own choice first.
  if (list->currentIndex() == other->currentIndex()) other->setCurrentIndex(0);
  if (items_["mnuQuarterScreen"]->isChecked()) {
    resize(width(), height() + pixels(40));
    LayoutPanelsAboveStatus();
  } else {
    LayoutPanelsBelowScreen();
  }
  // What activation applies is what the row holds already.
  if (!applyingToolbars_) SaveToolandStatus();
  // The list took the keyboard focus with the choice; without this the next keys would go to the
  // list and not to the screen.
  display_->setFocus();
}

void frmMain::LeftToolbar_Click() { toolbarChosen(leftToolbar_); }

void frmMain::RightToolbar_Click() { toolbarChosen(rightToolbar_); }

void frmMain::HideEngineerStatusBar() {
  // The mark is changed before anything else, because fitQuarterHeight and SaveToolandStatus read
  // the bar's state from it.
  items_["mnuShowEngSts"]->setChecked(false);
  if (items_["mnuQuarterScreen"]->isChecked()) {
    resize(width(), height() - pixels(40));
    LayoutPanelsAboveStatus();
  }
  SaveToolandStatus();
  display_->setFocus();
}

// The counterpart of HideEngineerStatusBar, with the same order: mark, size and panels in the
// quarter view, then the save that reads the mark.
void frmMain::ShowEngineerStatusBar() {
  items_["mnuShowEngSts"]->setChecked(true);
  if (items_["mnuQuarterScreen"]->isChecked()) {
    resize(width(), height() + pixels(40));
    LayoutPanelsAboveStatus();
  }
  SaveToolandStatus();
  display_->setFocus();
}

// Relies on connectMenus having undone Qt's own flip, so the mark tells whether the bar was
// showing before the click.
void frmMain::mnuShowEngSts_Click() {
  if (items_["mnuShowEngSts"]->isChecked()) HideEngineerStatusBar();
  else ShowEngineerStatusBar();
}

void frmMain::ShowEngBar_Click() {
  // The arrow shows what a click does: up opens the bar, down closes it.
  if (showEngBar_->property("open").toBool()) HideEngineerStatusBar();
  else ShowEngineerStatusBar();
}

// ---- graphic keys --------------------------------------------------------------------------------

void frmMain::setPointerMover(std::function<void(const QPoint&)> mover) {
  // An empty function restores the default mover, so a test can undo its own.
  pointerMover() = mover ? std::move(mover) : [](const QPoint& p) { QCursor::setPos(p); };
}

// Read at the next startGraphicRepeat. A repeat already running stays on the clock that started
// it.
void frmMain::setRepeatClock(clock::Clock* clock) { repeatClockForTesting = clock; }

void frmMain::SetGraphicKeyFont(const std::string& fontName) {
  // Only this exact name selects glyph set 3 with its four extra keys; every other name gets set 1
  // and 32 keys.
  const bool large = fontName == "Lyr2 14 3";
  const int variant = large ? 3 : 1;
  auto label = [&](int i, const QString& caption) {
    QPushButton* key = graphicKey_[static_cast<std::size_t>(i)];
    key->setProperty("FontName", QString::fromStdString(fontName));
    // The button shows the caption as a drawn icon, and the text itself is kept as a property.
    // Display_MouseDown takes the character to place from there, so the property must match the
    // picture.
    key->setProperty("Caption", caption);
    QFont f = key->font();
    f.setBold(false);
    f.setItalic(false);
    f.setStrikeOut(false);
    f.setUnderline(false);
    key->setFont(f);
    const QPixmap picture = captionPicture(caption, variant);
    key->setIcon(caption.trimmed().isEmpty() ? QIcon() : QIcon(picture));
    key->setIconSize(picture.size());
  };
  // All keys are blanked first, so that keys 32 to 35 do not keep their large font symbols after a
  // change to the other font.
  for (int i = 0; i < station::kGraphicKeys; ++i) label(i, QStringLiteral(" "));
  // Each caption is two characters with a space between: key 0 has 192 and 160, key 31 has 223 and
  // 191. The left mouse button places the first, the right one the last.
  for (int i = 0; i < 32; ++i)
    label(i, QString(QChar(192 + i)) + QLatin1Char(' ') + QString(QChar(160 + i)));
  if (large) {
    label(32, QStringLiteral("[ _"));
    label(33, QStringLiteral("\\ ^"));
    label(34, QStringLiteral("' ]"));
    label(35, QStringLiteral("\"  "));
    highestGraphicKey_ = 35;
  } else {
    highestGraphicKey_ = 31;
  }
  // The symbols have changed and the selected key may now lie above the highest one, so the
  // selection is dropped and its colour with it.
  if (selectedGraphicKey_ != -1) {
    graphicKey_[static_cast<std::size_t>(selectedGraphicKey_)]->setPalette(QPalette());
    selectedGraphicKey_ = -1;
  }
}

// Works as a switch. With key 4 selected, a click on 7 restores 4 and marks 7, while a second
// click on 4 leaves nothing selected. A key above the highest one in use also just clears the
// selection.
void frmMain::GraphicKey_Click(int Index) {
  if (selectedGraphicKey_ != -1) graphicKey_[static_cast<std::size_t>(selectedGraphicKey_)]->setPalette(QPalette());
  if (Index != selectedGraphicKey_ && Index >= 0 && Index <= highestGraphicKey_) {
    QPushButton* key = graphicKey_[static_cast<std::size_t>(Index)];
    QPalette p = key->palette();
    p.setColor(QPalette::Button, QColor(255, 255, 0));
    key->setPalette(p);
    key->setAutoFillBackground(true);
    selectedGraphicKey_ = Index;
  } else {
    selectedGraphicKey_ = -1;
  }
  display_->setFocus();
}

void frmMain::Display_MouseDown(std::int16_t Button, std::int16_t, float X, float Y) {
  if (PanelFrame(station::Panel::Graphic)->isHidden() || selectedGraphicKey_ == -1) return;
  const QString caption = graphicKey_[static_cast<std::size_t>(selectedGraphicKey_)]->property("Caption").toString();
  std::int16_t code = 0;
  if (!caption.isEmpty()) {
    // The first character goes with the left button and the last with the right. Any other button
    // leaves the code at 0, which places nothing and starts no repeat.
    if (Button == kLeftButton) code = static_cast<std::int16_t>(caption.front().unicode());
    else if (Button == kRightButton) code = static_cast<std::int16_t>(caption.back().unicode());
  }
  if (code != 0) {
    std::int16_t placed = code;
    display_->UserPut(placed, X, Y);
  }
  const QPoint pointer = QCursor::pos();
  // The distance between the pointer's place on the desktop and the click's place in the screen
  // control. GraphicMouseUp adds it to the last placement to get back to desktop coordinates: with
  // the pointer at 500 and X at 120 it is 380, and a last placement at 162 with a step of 14 leads
  // to 556.
  repeatPointerDX_ = static_cast<float>(pointer.x()) - X;
  repeatPointerDY_ = static_cast<float>(pointer.y()) - Y;
  repeatX_ = X;
  repeatY_ = Y;
  repeatChar_ = code;
  // The long first wait keeps a plain click from placing more than one character.
  if (code != 0) startGraphicRepeat(600);
}

void frmMain::startGraphicRepeat(int milliseconds) {
  stopGraphicRepeat();
  repeatInterval_ = milliseconds;
  // The number marks the ticks of this timer. A tick is queued to the event loop and may arrive
  // after its timer was stopped or replaced; it then carries an old number and does nothing.
  const std::uint64_t generation = ++repeatGeneration_;
  repeatClock_ = repeatClockForTesting ? repeatClockForTesting : &clock::Clock::current();
  repeatTimer_ = repeatClock_->startTimer(std::chrono::milliseconds(milliseconds), [this, generation] {
    QMetaObject::invokeMethod(
        this, [this, generation] { if (generation == repeatGeneration_ && repeatTimer_ != 0) GraphicRepeat_Timer(); },
        Qt::QueuedConnection);
  });
}

void frmMain::stopGraphicRepeat() {
  if (repeatTimer_ == 0) return;
  // The timer has to be stopped on the clock that started it, which may no longer be the one a new
  // repeat would use.
  repeatClock_->stopTimer(repeatTimer_);
  repeatTimer_ = 0;
  ++repeatGeneration_;
}

void frmMain::GraphicRepeat_Timer() {
  const float step = items_["mnuQuarterScreen"]->isChecked() ? 7.0f : 14.0f;
  // The tick that ends the first wait places nothing and only changes to the 30 millisecond pace,
  // so the first repeated character comes about 630 milliseconds after the press.
  if (repeatInterval_ >= 600) {
    startGraphicRepeat(30);
    return;
  }
  // A failing step is passed over; the repeat goes on.
  try {
    if (display_->VRDown()) {
      repeatY_ += step;
    } else if (display_->VRUp()) {
      repeatY_ -= step;
      // Going up ends at the top edge. In the full view a position of 20 becomes 6, which is below
      // the step of 14: the timer stops, and the character is still placed this last time.
      if (repeatY_ < step) stopGraphicRepeat();
    } else {
      repeatX_ += step;
    }
  } catch (const std::exception&) {
  }
  try {
    std::int16_t code = repeatChar_;
    display_->UserPut(code, repeatX_, repeatY_);
  } catch (const std::exception&) {
  }
}

void frmMain::GraphicMouseUp() {
  // Stopped before the test below, so letting go of the button ends the repeat even when the panel
  // was hidden or the key unselected meanwhile.
  stopGraphicRepeat();
  if (PanelFrame(station::Panel::Graphic)->isHidden() || selectedGraphicKey_ == -1) return;
  const float step = items_["mnuQuarterScreen"]->isChecked() ? 7.0f : 14.0f;
  const float top = static_cast<float>(y()), left = static_cast<float>(x());
  // The pointer moves one step past the last placement, in the direction the keys are drawn, so
  // the next click carries the line on. When that point would leave the view, the pointer stays
  // where it is.
  if (display_->VRDown()) {
    const QPointF to(repeatPointerDX_ + repeatX_, repeatPointerDY_ + repeatY_ + step);
    if (to.y() < top + static_cast<float>(display_->height()) + 45) pointerMover()(to.toPoint());
  } else if (display_->VRUp()) {
    const QPointF to(repeatPointerDX_ + repeatX_, repeatPointerDY_ + repeatY_ - step);
    if (to.y() >= top + 45) pointerMover()(to.toPoint());
  } else {
    const QPointF to(repeatPointerDX_ + repeatX_ + step, repeatPointerDY_ + repeatY_);
    if (to.x() <= static_cast<float>(display_->x() + display_->width()) + left) pointerMover()(to.toPoint());
  }
}

// ---- menus ---------------------------------------------------------------------------------------

void frmMain::mnuCopy_Click() {
  bool cut = false;
  display_->SaveSelectBlock(cut);
}

void frmMain::mnuPaste_Click() { display_->PasteBlock(); }

void frmMain::mnu_SelectAll_Click() { display_->SelectAll(); }

void frmMain::mnuBlackAndWhite_Click() {
  display_->setBlackAndWhite(!display_->BlackAndWhite());
  display_->RedrawScreen();
  display_->Refresh();
  QAction* item = items_["mnuBlackAndWhite"];
  // The mark is flipped, not taken from the control, so the two must start out equal. connectMenus
  // has undone Qt's flip, which makes this the one that counts.
  item->setChecked(!item->isChecked());
}

bool frmMain::Topmost() const {
  // setTopmost changes the native window when there is one, and the widget's own flags do not
  // follow. The native window is therefore asked first, the widget only before it exists.
  if (const QWindow* w = windowHandle()) return w->flags().testFlag(Qt::WindowStaysOnTopHint);
  return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void frmMain::setTopmost(bool on) {
  // The window itself, so that a shown window is not hidden and made again.
  if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, on);
  else setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void frmMain::showEditor(const char* member, std::int32_t top, std::int32_t left) {
  // A window kept on top would cover the editor. onTop_ stays as it was, as it records the setting
  // and not the present state.
  if (onTop_) setTopmost(false);
  const char* items[] = {"mnuUserButtons", "mnuFunctionKeys", "mnuHelpAbout"};
  // Until the editor says it has saved.
  for (const char* name : items) items_[name]->setEnabled(false);
  try {
    bus::Object editor = bus::Object::create(kLyr2ConfigClassId);
    editor.call(member, {top, left});
    editor.release();
  } catch (const std::exception& e) {
    ui::showMessageBox(std::string("The button and function key editor (") + kLyr2ConfigClassName + ") cannot be started: " + e.what(),
               ui::kIconExclamation, title_);
    // An editor that failed to start will not report a save, so the items would otherwise stay
    // disabled.
    for (const char* name : items) items_[name]->setEnabled(true);
  }
}

void frmMain::mnuFunctionKeys_Click() { showEditor("ShowFKeyConfig", 200, 240); }

void frmMain::mnuUserButtons_Click() { showEditor("ShowButtonConfig", 240, 200); }

void frmMain::mnuUsing_Click() {
  // Any answer but OK leaves the window on top and the guide closed.
  if (onTop_) {
    if (ui::showMessageBox("Displaying help files will disable the 'ALWAYS ON TOP' emulator option until the Lyr-2 is restarted.\r\n"
                   "Chose OK to disable.",
                   ui::kOkCancel, "ALWAYS ON TOP MESSAGE") != ui::kAnswerOk)
      return;
    setTopmost(false);
  }
  if (installPath_.empty() || installPath_ == "NO PATH") {
    ui::showMessageBox("The install folder is not set, so the user guide cannot be found.", ui::kIconExclamation, title_);
    return;
  }
  // The guide's relative path has no leading separator, so the install path has to end with one.
  station::OpenUserGuide(installPath_ + kHelpFile);
}

void frmMain::mnuHelpAbout_Click() {
  about::AboutOptions options;
  // The box has to be on top as well, or a station window kept on top could cover it.
  options.topmost = onTop_;
  about::frmAbout box(about::AboutProgram::Lyr2Station, this, options);
  box.exec();
  if (onTop_) setTopmost(true);
}

// ---- screen print -------------------------------------------------------------------------------

void frmMain::mnuPrint_Click() {
  // The print pumps events and then goes on with this window's members: a
  // close from outside waits for it.
  ui::CloseHold hold;
  QCoreApplication::processEvents();
  CaptureScreenImage();
  PrintScreenImage(echoPrinter_);
}

void frmMain::mnuPrintWhite_Click() {
  ui::CloseHold hold;
  QCoreApplication::processEvents();
  // White paper and the colour map are wanted for the picture only. CaptureScreenImage redraws the
  // screen itself, so the settings need no redraw of their own here.
  display_->setBackColor(0xFFFFFF);
  display_->setUseColorMap(true);
  CaptureScreenImage();
  // Put back and redrawn before the print starts, so the operator does not look at a white screen
  // while the printer dialog is open or the job runs.
  display_->setUseColorMap(false);
  display_->setBackColor(0);
  display_->RedrawScreen();
  QCoreApplication::processEvents();
  PrintScreenImage(echoPrinter_);
}

void frmMain::CaptureScreenImage() {
  ui::CloseHold hold;
  // Blinking stops and the caret is hidden so that the picture holds neither a caret nor text
  // caught in its dark phase. Both are brought back at the end.
  display_->SetBlinkTimerEnabled(false);
  display_->UserHideCaret();
  display_->RedrawScreen();
  display_->Refresh();
  QCoreApplication::processEvents();
  // The quarter view is the left half of the full view's width; the control
  // has shrunk to that view already, so the half is taken of the full width.
  const bool quarter = display_->ScreenSize() == 7;
  const int width = quarter ? std::min(display_->width(), zandorview::Ly2Image::kWidth / 2) : display_->width() - 3;
  const QRect area(1, std::max(0, display_->y() - 2), width, display_->height() - 4);
  printPict_ = display_->grab(area).toImage();
  // A failed grab is only logged, so the caret and the blinking still come back below.
  // PrintScreenImage refuses the empty picture later.
  if (printPict_.isNull()) logLine(" Lyr2 CaptureWindow Error = " + station::numberText(kInvalidPicture));
  display_->SizeCaret();
  display_->SetBlinkTimerEnabled(true);
}

void frmMain::PrintScreenImage(const std::string& printDevice) {
  // The job names its printer; the operator's choice holds for this job
  // alone, and nobody's default printer is read or changed.
  std::string printer = printDevice;
  try {
    if (printer == kUserSelectable) {
      ui::PrinterDialogRequest request;
      request.printers = print::printerNames();
      request.flags = 4;
      // With this set, a cancelled dialog raises an error instead of returning, so no job begins
      // without a chosen printer.
      request.cancelError = true;
      printer = ui::showPrinter(request).printer;
    } else if (!print::printerExists(printer)) {
      ui::showMessageBox("Printer " + printer + " Not Found", ui::kOkOnly);
      return;
    }
    if (printPict_.isNull()) throw values::RuntimeError(kInvalidPicture);
    print::PageSetup setup;
    // The page follows the picture's shape; a square picture prints upright.
    setup.portrait = printPict_.height() >= printPict_.width();
    print::PositionedJob job;
    if (!job.begin(printer, setup, title_)) throw values::RuntimeError(kPrinterError, job.error());
    const PrintedSize fit = FitOnPage(printPict_.width(), printPict_.height(), job.pageWidthTwips(), job.pageHeightTwips());
    // The reduced size makes room for the offset. An 800 by 600 picture on a page of 15840 by
    // 12240 fits at 15840 by 11880 and is drawn at 14256 by 10692; from 700, 1300 it ends at
    // 14956, 11992, still on the page.
    job.image(kPrintLeft, kPrintTop, fit.width * kPrintScale, fit.height * kPrintScale, printPict_);
    const print::PrintResult done = job.end();
    // A job can begin well and still fail when it is closed, so the result of the end is checked
    // too.
    if (!done.ok) throw values::RuntimeError(kPrinterError, done.error);
  } catch (const values::RuntimeError& e) {
    // Cancelling is the operator's choice, so it leaves no line in the log.
    if (e.number() == kCancelError) return;
    logLine(" Lyr2 CaptureWindow Error = " + station::numberText(e.number()));
  } catch (const std::exception&) {
    // Other exceptions carry no number of their own and are logged as a printer failure.
    logLine(" Lyr2 CaptureWindow Error = " + station::numberText(kPrinterError));
  }
}

}  // namespace vor::lyr2

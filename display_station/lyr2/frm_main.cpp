/*
 * Runs the window of one display station: it builds the controls, connects to a node, feeds the
 * node's bytes to a parser and draws what the parser asks for. Received data is read in bounded
 * turns and comes back through the Host methods, which change the screen or fill the shared reply
 * object and send it. Operator clicks and keys set the same reply registers before they send.
 * Scheduler slots drive connects, link starts and button reloads. Main comes before other use, as
 * it loads the settings, and closeEvent ends the reading, the scheduler and the log.
 */
#include "display_station/lyr2/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <fmt/format.h>

#include "config_control/malvordata/bus_executive.h"
#include "display_station/common/station_commands.h"
#include "executive_services/common/ring_log.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/bus/object.h"
#include "platform/launch/launch.h"
#include "platform/settings/settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "platform/ui/wrapping_button.h"
#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::lyr2 {
namespace {

// There are 1440 twips to the inch, taken at 96 pixels to the inch. Divisions by it are
// whole-number ones and round down.
constexpr int kTwipsPerPixel = 15;
// The most host data read and parsed as one block. A block is parsed whole
// and the window's other work (the operator's input above all) runs only
// between blocks: 64 page requests at most, where a page reply of a full
// screen takes up to a few milliseconds in an unoptimised build.
constexpr std::int32_t kBlockBytes = 128;
// A turn of the event loop reads and parses blocks until the link has no
// more, until kTurnTime has passed or until kTurnReplies replies have gone
// out; then the window's other work (the operator's input, one repaint of
// the screen) runs before the next turn's blocks. A screen of host text is
// a few dozen blocks and takes well under kTurnTime, so it is painted once;
// a key typed during a long stream waits a turn at most, less than a frame.
// A node that floods the station with requests gets no more than
// kTurnReplies and one block's replies a turn.
constexpr std::chrono::microseconds kTurnTime{8000};
constexpr std::uint64_t kTurnReplies = 8;
using station::kInstallPathKey;
constexpr const char* kExecutiveProgId = "Ostran.C_OstranConnect";
constexpr const char* kFileParsingClassId = "{A86C0340-B55A-11D2-B6E3-00104B34CB85}";

// The keyboard use captions, by the row's option 0 to 4.
constexpr const char* kKeyboards[] = {"Olm Orq", "Zep Orq", "NT PC", "Zep/Olm", "Gaf"};

// The keyboard text colours, in the host's colour order.
struct BoxColour {
  QRgb rgb;
  const char* name;
};
// The position in this table is the colour number: KBColorSelectBox_Click hands its index to the
// screen control, and Form_Load starts with entry 2, green. Reordering the rows would change the
// colour a box selects.
constexpr BoxColour kBoxColours[] = {{0x000000, "Black"},   {0xFF0000, "Red"},     {0x00C000, "Green"},
                                     {0xFFFF00, "Yellow"},  {0x0000FF, "Blue"},    {0xFF00FF, "Magenta"},
                                     {0x00FFFF, "Cyan"},    {0xFFFFFF, "White"}};

// The keyboard attribute buttons of the engineer bar.
struct KeyboardCommand {
  const char* name;
  const char* caption;
  const char* toolTip;
};
// The name becomes the button's object name and its key in commands_. CommandClick and
// Display_KeyboardChanged look for these exact texts, so a name changed here has to change there
// too.
constexpr KeyboardCommand kKeyboardCommands[] = {
    {"CommandINT", "Low Int", "Sets the intensity of the Keyboard Text "},
    {"CommandINV", "Reverse", "Sets the Keyboard text Inverse/Normal"},
    {"CommandLC", "Lrg Chars", "Selects Size of User Entered Characters"},
    {"CommandBlink", "Blink", "Turn Blink On/Off for User Entered Characters"},
    {"CommandVRD", "V Rpt Down", "Turns Vertical Repeat Down On/Off"},
    {"CommandVRU", "V Rpt Up", "Turns Vertical Repeat Up On/Off"},
};
const QColor kOn(255, 255, 255);
const QColor kOff(128, 128, 128);

// Sizes of the window's parts, in twips.
constexpr int kStatusFrameWidth = 8640;
constexpr int kStatusFrameHeight = 375;
constexpr int kEngStatusFrameWidth = 8505;
constexpr int kEngStatusFrameHeight = 320;
constexpr int kFullScreenHeight = 676;  // pixels
constexpr int kQuarterScreenHeight = 340;

int px(int twips) { return values::pixelsFromTwips(twips); }

// The screen control's colours are 0x00BBGGRR.
QColor fromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::string upper(std::string s) {
  // The character is taken as unsigned because toupper is undefined for negative values other than
  // EOF, and bytes above 127 are negative where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent),
      kestra_(kestra::busExecutive()),
      scheduler_(slots::Options{kSlots, std::chrono::seconds(1), slots::BusyPolicy::Drop, false, false}) {
  setObjectName(QStringLiteral("frmMain"));
  buildControls();
  buildMenus();
  connectMenus();
  // Needs display_, which buildControls has made, and is in turn needed by the reply object below.
  // The order of these three steps cannot be changed.
  source_ = std::make_unique<station::ScreenSource>(*display_);
  // The reply object sends through the link, logs through this window and drops transmitReady_ by
  // its last function. The link's transmitReady event raises the flag again.
  reply_ = std::make_unique<station::Ly2Reply>(
      *source_, [this](const std::vector<std::uint8_t>& b, std::int32_t n) { return link_.SendLinkData(b, n); },
      [this](const std::string& t) { logLine("-" + t); }, [this] { transmitReady_ = false; });
  receiveBuffer_.assign(station::Ly2Reply::kBufferSize, 0);
  // From here on the parser reports what it finds by calling this window's Host methods.
  command_.setEvents(this);
  // The handle ties window messages to Lyr2WindowProc, which answers false to everything until
  // Form_Load sets hooked_. Form_Load also gives this handle to the link, for its notices.
  handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return Lyr2WindowProc(m, w, l); });

  linkcontrol::LinkControl::Events events;
  events.dataAvailable = [this](std::int32_t count) { CommHndlr_DataAvailable(count); };
  events.transmitReady = [this] { transmitReady_ = true; };
  events.linkError = [this](std::int32_t source, std::int32_t code) { CommHndlr_LinkError(source, code); };
  events.linkValue = [this](std::int32_t value) { reply_->ACK = static_cast<std::int16_t>(value); };
  link_.setEvents(std::move(events));

  connect(display_, &zandorview::Ly2Display::ModeChanged, this, [this](bool m) { Display_ModeChanged(m); });
  connect(display_, &zandorview::Ly2Display::SendFCText, this,
          [this](int X, int Y, short FC, const QString& s) { Display_SendFCText(X, Y, FC, s); });
  connect(display_, &zandorview::Ly2Display::SilenceRelays, this, [this] { Display_SilenceRelays(); });
  connect(display_, &zandorview::Ly2Display::SendFunctionKey, this,
          [this](short KeyCode, short Shift) { Display_SendFunctionKey(KeyCode, Shift); });
  connect(display_, &zandorview::Ly2Display::SendFCLine, this,
          [this](int X, int Y, short FC, const QString&) { Display_SendFCLine(X, Y, FC); });
  connect(display_, &zandorview::Ly2Display::SendXMITCursor, this, [this](int X, int Y) { Display_SendXMITCursor(X, Y); });
  connect(display_, &zandorview::Ly2Display::SendRowCol, this, [this](int row, int col) { Display_SendRowCol(row, col); });
  using D = zandorview::Ly2Display;
  // Signals without arguments share one slot, told apart by the text beside them.
  // Display_KeyboardChanged compares that text, so both lists must agree.
  const std::pair<void (D::*)(), const char*> keyboardEvents[] = {
      {&D::ColorChanged, "ColorChanged"},         {&D::IntensityChanged, "IntensityChanged"},
      {&D::InverseChanged, "InverseChanged"},     {&D::CharSizeChanged, "CharSizeChanged"},
      {&D::VertRptDownChanged, "VertRptDownChanged"}, {&D::VertRptUpChanged, "VertRptUpChanged"},
      {&D::BlinkChanged, "BlinkChanged"},         {&D::InsertChanged, "InsertChanged"}};
  // The name is copied into each slot, since the loop's own binding is gone by the time a signal
  // arrives.
  for (const auto& [signal, name] : keyboardEvents)
    connect(display_, signal, this, [this, name = name] { Display_KeyboardChanged(name); });
  connect(display_, &zandorview::Ly2Display::MouseDown, this,
          [this](short Button, short Shift, float X, float Y) { Display_MouseDown(Button, Shift, X, Y); });
  connect(display_, &zandorview::Ly2Display::MouseUp, this, [this] { GraphicMouseUp(); });
  connect(display_, &zandorview::Ly2Display::LogError, this, [this](const QString& t) { logLine(" " + t.toStdString()); });
  kestra_.OnGetErr([this](const std::string& message, std::int32_t) { logLine("-" + message); });

  // The application's own activation: the window procedure's 0x1C.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    // Goes through the same path as a real message, so it has no effect before hooked_ is set or
    // after the window has closed.
    Lyr2WindowProc(WM_ACTIVATEAPP, s == Qt::ApplicationActive ? 1 : 0, 0);
  });
  // The window becomes active again from another window of this program
  // (not from another program, and not after a message box).
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
    // A guarded pointer, because the window that last had the focus may be destroyed meanwhile; it
    // then reads as null and no activation follows. Being static, it keeps its value from one
    // focus change to the next.
    static QPointer<QWindow> before;
    QWindow* previous = before.data();
    before = now;
    // Nothing is done during start-up, when the focus goes elsewhere, or when it returns to this
    // window from no window of this program.
    if (!loaded_ || !now || now != windowHandle() || !previous || previous == windowHandle()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == previous && !qobject_cast<QMessageBox*>(w)) Form_Activate();
  });
  // Ending the session or the process ("task manager") may close the
  // window whatever the row says.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endingSession_ = true; });
  // The same test as in closeEvent. The two have to stay alike, or a close could be announced as
  // possible and then refused, or the other way round.
  ui::setCloseRefusal(this, [this] { return !userClose_ && !terminating_ && !endingSession_; });
}

frmMain::~frmMain() {
  // The repeat and the scheduler are stopped before the members go, because the slot handlers hold
  // a pointer to this window.
  stopGraphicRepeat();
  scheduler_.stop();
}

void frmMain::closeOnTerm() {
  ui::onSessionEnd(this, [this] {
    // Set now, so that the close is not taken for one this window refuses.
    terminating_ = true;
    // The flag above is what lets this close pass closeEvent when the row forbids the operator to
    // close.
    ui::closeFromOutside(this);
  });
}

void frmMain::offerClasses() {
  // Classes have to be on offer before they are created in process, as Form_Activate does with the
  // relay control.
  orqrelay::offerClass();
  bus::addInProcessClass<nisselkit::Nissel>(kFileParsingClassId);
}

void frmMain::buildControls() {
  // The window places its parts itself: the screen at the top, the panels
  // below it or above the status bars, the status bars at the bottom.
  auto* central = new QWidget(this);
  setCentralWidget(central);
  // Made before the panels and status frames: Qt stacks later siblings above earlier ones, so
  // those can cover the screen control where they overlap.
  display_ = new zandorview::Ly2Display(central);
  display_->move(1, 0);
  buildPanels(central);
  buildStatusFrames(central);
}

QPushButton* frmMain::panelButton(QWidget* frame, const QString& name, int index, const station::TwipsRect& place) {
  // A caption wider than its button breaks onto further lines.
  auto* b = new ui::WrappingButton(frame);
  b->setObjectName(QStringLiteral("%1_%2").arg(name).arg(index));
  b->setProperty("Index", index);
  // A click on a button must not take the keyboard away from the screen control. The other buttons
  // and lists of this window are set the same way.
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(px(place.left), px(place.top), px(place.width), px(place.height));
  return b;
}

void frmMain::buildPanels(QWidget* central) {
  using station::Panel;
  // The design's button sizes hold the captions in a small font.
  QFont small = font();
  small.setPointSizeF(7);
  // Panel numbers start at 1 and match the rows of the toolbar lists, where row 0 is "None".
  for (int p = 1; p <= station::kPanels; ++p) {
    const auto panel = static_cast<Panel>(p);
    auto* frame = new QFrame(central);
    // The text is passed with its length, so nothing here relies on a terminating zero.
    frame->setObjectName(QString::fromUtf8(station::PanelFrameName(panel).data(),
                                           static_cast<int>(station::PanelFrameName(panel).size())));
    frame->setFrameShape(QFrame::Box);
    frame->setFont(small);
    const station::TwipsRect size = station::PanelSize(panel);
    frame->setGeometry(0, 0, px(size.width), px(size.height));
    frame->hide();
    panels_[panel] = frame;
    for (const station::PanelButton& def : station::PanelButtons(panel)) {
      QPushButton* b = panelButton(frame, QString::fromUtf8(def.array.data(), static_cast<int>(def.array.size())),
                                   def.index, def.place);
      b->setText(QString::fromUtf8(def.caption.data(), static_cast<int>(def.caption.size())));
      b->setToolTip(QString::fromUtf8(def.toolTip.data(), static_cast<int>(def.toolTip.size())));
      // The function code and the text to send travel with the button as properties. The click
      // handlers read them at the moment of the click.
      b->setProperty("HelpContextID", def.code);
      b->setProperty("Tag", QString::fromUtf8(def.tag.data(), static_cast<int>(def.tag.size())));
      if (def.arrow) {
        QFont arrows = small;
        arrows.setPointSizeF(8.25);
        b->setFont(arrows);
      }
      // Kept apart from userBtn_, which is keyed by index alone, and given a handler of its own
      // because it sends the cursor line instead of its tag.
      if (def.array == "UserBtnReadLine") {
        userBtnReadLine_ = b;
        connect(b, &QPushButton::clicked, this, [this, i = def.index] { UserBtnReadLine_Click(i); });
      } else {
        userBtn_[def.index] = b;
        connect(b, &QPushButton::clicked, this, [this, i = def.index] { UserBtn_Click(i); });
      }
    }
  }
  // A default UserButton supplies what the buttons show until applyUserButtons copies the table
  // over them. If the data base cannot be opened at start-up, these defaults stay.
  const station::UserButton design;
  for (int i = 0; i < station::kUserButtons; ++i) {
    QPushButton* b = panelButton(panels_[Panel::User], QStringLiteral("UserDefBtn"), i, station::UserButtonPlace(i));
    b->setText(QString::fromStdString(design.Caption));
    b->setToolTip(QString::fromStdString(design.ToolTip));
    b->setProperty("HelpContextID", design.FunctionCode);
    b->setProperty("Tag", QString());
    connect(b, &QPushButton::clicked, this, [this, i] { UserDefBtn_Click(i); });
    userDefBtn_.push_back(b);
  }
  for (int i = 0; i < station::kGraphicKeys; ++i) {
    QPushButton* key = panelButton(panels_[Panel::Graphic], QStringLiteral("GraphicKey"), i, station::GraphicKeyPlace(i));
    connect(key, &QPushButton::clicked, this, [this, i] { GraphicKey_Click(i); });
    graphicKey_.push_back(key);
  }
}

void frmMain::buildStatusFrames(QWidget* central) {
  QFont small = font();
  small.setPointSizeF(8);
  auto frame = [&](const char* name, int widthTwips, int heightTwips) {
    auto* f = new QFrame(central);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::Panel);
    f->setFont(small);
    f->resize(px(widthTwips), px(heightTwips));
    return f;
  };
  statusFrame_ = frame("StatusFrame", kStatusFrameWidth, kStatusFrameHeight);
  auto* status = new QHBoxLayout(statusFrame_);
  status->setContentsMargins(2, 1, 2, 1);
  status->setSpacing(3);
  auto indicator = [&](const char* name, const char* tip) {
    auto* box = new QLineEdit(statusFrame_);
    box->setObjectName(QLatin1String(name));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setFixedWidth(26);
    box->setToolTip(QLatin1String(tip));
    status->addWidget(box);
    return box;
  };
  colNum_ = indicator("ColNum", "Current cursor column position");
  rowNum_ = indicator("RowNum", "Current cursor row position");
  insertMode_ = new QLabel(QStringLiteral("OVR"), statusFrame_);
  insertMode_->setObjectName(QStringLiteral("InsertMode"));
  insertMode_->setToolTip(QStringLiteral("Insert/Overstrike"));
  status->addWidget(insertMode_);
  lights_ = new ui::TrafficLights(statusFrame_);
  status->addWidget(lights_);
  systemKB_ = new QLabel(statusFrame_);
  systemKB_->setObjectName(QStringLiteral("SystemKB"));
  status->addWidget(systemKB_);
  modeValue_ = new QLabel(statusFrame_);
  modeValue_->setObjectName(QStringLiteral("ModeValue"));
  status->addWidget(modeValue_);
  status->addStretch();
  leftToolbarLabel_ = new QLabel(QStringLiteral("Toolbar 1:"), statusFrame_);
  leftToolbarLabel_->setObjectName(QStringLiteral("lblLeftToolbar"));
  leftToolbar_ = new QComboBox(statusFrame_);
  leftToolbar_->setObjectName(QStringLiteral("LeftToolbar"));
  rightToolbarLabel_ = new QLabel(QStringLiteral("Toolbar 2:"), statusFrame_);
  rightToolbarLabel_->setObjectName(QStringLiteral("lblRightToolbar"));
  rightToolbar_ = new QComboBox(statusFrame_);
  rightToolbar_->setObjectName(QStringLiteral("RightToolbar"));
  for (QComboBox* list : {leftToolbar_, rightToolbar_}) {
    // The rows must follow the numbering of station::Panel, since listPanel turns the row number
    // straight into a panel.
    list->addItems({"None", "Operator", "Engineer", "User", "Batch", "Graphic"});
    // Done before the signal is connected, so that filling the list does not count as a choice.
    list->setCurrentIndex(0);
    list->setFocusPolicy(Qt::NoFocus);
    // A choice made in code counts as the operator's.
    connect(list, &QComboBox::currentIndexChanged, this,
            [this, list] { list == leftToolbar_ ? LeftToolbar_Click() : RightToolbar_Click(); });
  }
  status->addWidget(leftToolbarLabel_);
  status->addWidget(leftToolbar_);
  status->addWidget(rightToolbarLabel_);
  status->addWidget(rightToolbar_);
  showEngBar_ = new QPushButton(statusFrame_);
  showEngBar_->setObjectName(QStringLiteral("ShowEngBar"));
  showEngBar_->setToolTip(QStringLiteral("Show Engineer Statusbar"));
  showEngBar_->setFocusPolicy(Qt::NoFocus);
  showEngBar_->setFixedWidth(18);
  showEngBar_->hide();
  connect(showEngBar_, &QPushButton::clicked, this, [this] { ShowEngBar_Click(); });
  status->addWidget(showEngBar_);

  engStatusFrame_ = frame("EngStatusFrame", kEngStatusFrameWidth, kEngStatusFrameHeight);
  auto* eng = new QHBoxLayout(engStatusFrame_);
  eng->setContentsMargins(2, 1, 2, 1);
  eng->setSpacing(2);
  for (const KeyboardCommand& c : kKeyboardCommands) {
    auto* b = new QPushButton(QLatin1String(c.caption), engStatusFrame_);
    b->setObjectName(QLatin1String(c.name));
    b->setToolTip(QLatin1String(c.toolTip));
    b->setFocusPolicy(Qt::NoFocus);
    // As wide as the design's buttons, or as the caption needs in the
    // style's button (its frame and margins around the text).
    QStyleOptionButton option;
    option.initFrom(b);
    option.rect = QRect(0, 0, 100, kEngStatusFrameHeight / kTwipsPerPixel);
    // Measures how much of a 100-pixel button the style keeps for its frame and margins. If 88
    // pixels are left for the text, around is 12: a caption 60 wide gives a button of 72, and one
    // 40 wide gives 52, which the minimum of 63 replaces.
    const int around = 100 - b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
    b->setFixedWidth(std::max(63, b->fontMetrics().horizontalAdvance(b->text()) + around));
    colourButton(b, false);
    connect(b, &QPushButton::clicked, this, [this, b] { CommandClick(b); });
    commands_[c.name] = b;
    eng->addWidget(b);
  }
  eng->addSpacing(4);
  kbColorBox_ = new QLabel(engStatusFrame_);
  kbColorBox_->setObjectName(QStringLiteral("KBColorBox"));
  kbColorBox_->setFixedSize(18, 14);
  kbColorBox_->setAutoFillBackground(true);
  eng->addWidget(kbColorBox_);
  for (int i = 0; i < 8; ++i) {
    auto* box = new QPushButton(engStatusFrame_);
    box->setObjectName(QStringLiteral("KBColorSelectBox_%1").arg(i));
    box->setProperty("Index", i);
    box->setFocusPolicy(Qt::NoFocus);
    box->setFlat(true);
    box->setFixedSize(12, 14);
    box->setAutoFillBackground(true);
    box->setToolTip(QStringLiteral("Change Keyboard Text Color to %1").arg(QLatin1String(kBoxColours[i].name)));
    QPalette p = box->palette();
    p.setColor(QPalette::Button, QColor::fromRgb(kBoxColours[i].rgb));
    // The Window role is set as well because this palette is copied to kbColorBox_, a label that
    // fills itself from that role.
    p.setColor(QPalette::Window, QColor::fromRgb(kBoxColours[i].rgb));
    box->setPalette(p);
    connect(box, &QPushButton::clicked, this, [this, i] { KBColorSelectBox_Click(i); });
    eng->addWidget(box);
    kbColorSelectBox_.push_back(box);
  }
  eng->addStretch();
}

void frmMain::buildMenus() {
  // Enters the menu in menus_ under its name, where Form_Load finds it to show or hide it. The
  // menu's action carries the same object name as the menu.
  auto menu = [this](const char* name, const char* caption, QMenu* parent = nullptr) {
    QMenu* m = parent ? parent->addMenu(QString::fromUtf8(caption)) : menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    menus_[name] = m;
    return m;
  };
  // Enters the item in items_, the map through which other methods check, enable and hide items.
  // Several of them use operator[] with the name and then dereference the result, so a name must
  // not change in one place alone.
  auto item = [this](QMenu* m, const char* name, const char* caption, const char* keys = nullptr) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    if (keys) a->setShortcut(QKeySequence(QLatin1String(keys)));
    items_[name] = a;
    return a;
  };
  QMenu* file = menu("mnuFile", "&File");
  item(file, "mnuPrint", "Print &Display (Color w/ Black Background)", "Ctrl+D");
  item(file, "mnuPrintWhite", "&Print Display (Color Map w/ White Background)", "Ctrl+P");
  // close() goes through closeEvent, so leaving by the menu is subject to the same refusal and the
  // same shutdown steps as any other close.
  connect(item(file, "mnuExit", "E&xit"), &QAction::triggered, this, [this] { close(); });
  QMenu* edit = menu("mnuEdit", "&Edit");
  item(edit, "mnuCopy", "&Copy", "Ctrl+C");
  item(edit, "mnuPaste", "&Paste", "Ctrl+V");
  item(edit, "mnu_SelectAll", "Select &All", "Ctrl+A");
  QMenu* view = menu("mnuView", "&View");
  item(view, "mnuFullScreen", "&Full Screen")->setCheckable(true);
  item(view, "mnuQuarterScreen", "&Quarter Screen")->setCheckable(true);
  item(view, "mnuMinimized", "Minimi&ze");
  view->addSeparator();
  item(view, "mnuShowEngSts", "Show &Engineer Status Bar")->setCheckable(true);
  item(view, "mnuBlackAndWhite", "Black && White")->setCheckable(true);
  view->addSeparator();
  connect(item(view, "mnuDetail", "Emulator &Detail"), &QAction::triggered, this, [this] { mnuDetail_Click(); });
  QMenu* pml = menu("mnuPML", "View Vor Message Log", view);
  connect(item(pml, "idAllEmulatorMsgs", "All Emulator Messages"), &QAction::triggered, this,
          [this] { idAllEmulatorMsgs_Click(); });
  connect(item(pml, "idThisEmulatorMsgsOnly", "This Emulator Messages Only"), &QAction::triggered, this,
          [this] { idThisEmulatorMsgsOnly_Click(); });
  QMenu* configure = menu("mnuConfigure", "&Configure");
  item(configure, "mnuFunctionKeys", "&Function Keys");
  item(configure, "mnuUserButtons", "&User Buttons");
  QMenu* help = menu("mnuHelp", "&Help");
  item(help, "mnuUsing", "&Using Lyr-2 Emulator", "Ctrl+H");
  item(help, "mnuHelpAbout", "&About Lyr-2 Emulator");
}

QAction* frmMain::menuItem(const char* name) const {
  // Items are searched before menus, and a menu answers with the action that stands for it. An
  // unknown name gives nullptr, which the caller has to expect.
  if (auto it = items_.find(name); it != items_.end()) return it->second;
  if (auto it = menus_.find(name); it != menus_.end()) return it->second->menuAction();
  return nullptr;
}

// ---- start-up ----------------------------------------------------------------------

bool frmMain::Main(const std::string& commandLine) {
  commandLine_ = commandLine;
  // Thresholds and handlers have to be in place before Form_Load starts the scheduler and arms the
  // connect.
  InitScheduler();
  // On failure the window is never shown and loaded_ stays as it was, so the handlers that test it
  // remain idle.
  if (!Form_Load(commandLine)) return false;
  show();
  // Set after show(), so the focus and window state handlers ignore the events of the first
  // showing. Form_Activate is therefore called by hand on the next line.
  loaded_ = true;
  Form_Activate();
  // Red lit, the others dark; the icon stays as the load set it.
  lights_->setLamps(2);
  receiveEnabled_ = true;
  transmitReady_ = false;
  return true;
}

void frmMain::InitScheduler() {
  scheduler_.clear();
  for (int slot = 0; slot < kSlots; ++slot) {
    // A slot's threshold is the count at which it runs. Together with a start at -1, as ArmConnect
    // sets it, a threshold of 2 gives three ticks.
    scheduler_.setThreshold(slot, slot == kSlotConnect ? 2 : slot == kSlotLinkStart ? 1 : 0);
    scheduler_.setCounter(slot, 0);
    // The slot number is captured by value, so each handler keeps its own.
    scheduler_.setHandler(slot, [this, slot] { RunSlot(slot); });
  }
}

void frmMain::RunSlot(int slot) {
  // The count starts again before the action, so what the action sets (a
  // re-armed connect, a back-off) holds: the next connect comes three ticks
  // after an accepted one.
  scheduler_.setCounter(slot, 0);
  // Called on the window's own thread, through the queued call set up in Form_Load, so the actions
  // may touch widgets freely.
  switch (slot) {
    case kSlotConnect: ConnectToNode(); break;
    case kSlotButtons: ReloadButtonDataBase(); break;
    case kSlotLinkStart: SendLinkStart(); break;
    default: break;
  }
}

void frmMain::SchedulerTick() { scheduler_.tick(); }

bool frmMain::Form_Load(const std::string& commandLine) {
  linkErrorLogged_ = false;
  setupDone_ = false;
  resizing_ = false;
  emulatorId_ = kestra_.LoadEmulatorData(commandLine);
  // Ends the load before the log, the scheduler and the link are started, so there is nothing to
  // undo.
  if (emulatorId_ == -1) {
    ui::showMessageBox("Error in configuration data base or bad emulator data base id.", ui::kIconCritical, "Lyr2 Error");
    return false;
  }
  // Needed before the first log line: until setWindowTitle further down, logLine takes the
  // station's name from here.
  title_ = kestra_.WindowTitle();
  // Made now; one the server could not give now is asked for again by a
  // later line, at most once a retry interval, so a server that comes up
  // late still gets the station's lines and one that never serves holds a
  // line up for one bounded try at most.
  msgLog_.open();
  msgLogOpen_ = true;
  // The scheduler hands over its jobs and does not run them itself. Queued on this window they run
  // in its event loop, and Qt drops those still waiting when the window is destroyed.
  scheduler_.start(clock::Clock::current(), [this](std::function<void()> job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
  });
  SetTrafficLights(2);

  // Without a screen the two sizes keep their earlier values. The width is the whole screen's, the
  // height only what the desktop's bars leave free, so a window set at the bottom does not slip
  // under them.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    screenWidthTwips_ = screen->geometry().width() * kTwipsPerPixel;
    usableHeightTwips_ = screen->availableGeometry().height() * kTwipsPerPixel;
  }
  // 1133 by 837 pixels after rounding down. A start size code below may still change it.
  setGeometry(0, 0, 17000 / kTwipsPerPixel, 12560 / kTwipsPerPixel);

  // Has to be known before the button data base is read, which takes isEngineer_, and before the
  // engineer's bar and menus are shown or hidden further down.
  isEngineer_ = CheckUserEngineer();
  display_->setEngineerKB(isEngineer_);
  // The install folder is needed by the log views and the help; say so now
  // when it is missing rather than build paths from nothing later.
  installPath_ = GetInstallPath();
  if (installPath_.empty() || installPath_ == "NO PATH")
    logLine(" The install folder is not set (" + std::string(kInstallPathKey) + " PATH)");

  // A missing data base is reported and the start goes on, with the tables as they stand.
  // ReloadButtonDataBase can fill them later.
  if (OpenButtonDataBase()) {
    ReadButtonDataBase();
    CloseButtonDataBase();
  } else {
    ui::showMessageBox("Could Not open data base (FKey and Button)", ui::kIconInformation | ui::kSetForeground, title_);
  }
  reply_->Initialize();
  setWindowTitle(QString::fromStdString(title_));
  // Only the low byte of the channel is kept. ConnectToNode sets it again in the same way before
  // each attempt.
  reply_->DGChannel = static_cast<std::uint8_t>(kestra_.Lyr2_Channel() & 0xFF);

  // Code 0 is maximized, 1 a quarter in one of the corners, 2 minimized; any other code leaves the
  // geometry set above.
  switch (kestra_.StartScreenSize()) {
    case 0: setWindowState(Qt::WindowMaximized); break;
    case 1: {
      PrepareQuarterScreen();
      savedTop_ = savedLeft_ = 0;  // one twip
      QRect g = geometry();
      const int screenW = screenWidthTwips_ / kTwipsPerPixel, usableH = usableHeightTwips_ / kTwipsPerPixel;
      // Quadrants 1 and 3 stand at the right edge, 2 and 3 at the bottom, and any other code
      // leaves the window where it is. With a width of 1920 and a usable height of 1040, a window
      // of 580 by 640 in quadrant 3 goes to 1340, 400.
      const int q = kestra_.QTRScreenSize();
      if (q == 1 || q == 3) savedLeft_ = screenW - g.width();
      if (q == 2 || q == 3) savedTop_ = usableH - g.height();
      if (q == 1 || q == 3) g.moveLeft(savedLeft_);
      if (q == 2 || q == 3) g.moveTop(savedTop_);
      setGeometry(g);
      break;
    }
    case 2: setWindowState(Qt::WindowMinimized); break;
    default: break;
  }

  userClose_ = kestra_.UserClose();
  if (!userClose_) {
    items_["mnuExit"]->setEnabled(false);
    // This item's enabled state is also the rule that Lyr2WindowProc and changeEvent consult
    // before they let a minimize stand.
    items_["mnuMinimized"]->setEnabled(false);
    // Changing window flags hides a window that is already showing, so both are removed here,
    // before Main calls show().
    RemoveCloseItem();
    RemoveMinimizeItem();
  }
  onTop_ = kestra_.AlwaysOntop();

  const std::int32_t kb = kestra_.Lyr2KBD_Function();
  // Protects the table of five captions from other codes. For those the control keeps its own
  // type, which is read back below to choose the keyboard maps.
  if (kb >= 0 && kb <= 4) {
    systemKB_->setText(QLatin1String(kKeyboards[kb]));
    display_->setOrqType(static_cast<std::int16_t>(kb));
  }
  std::int16_t kind = display_->OrqType();
  display_->LoadKeyboardMaps(kind);

  modeValue_->setText(QStringLiteral("NORMAL"));
  modeValue_->setStyleSheet(QStringLiteral("color: #008000"));
  kbColorBox_->setPalette(kbColorSelectBox_[2]->palette());
  // The tag holds the colour number as text and must match the palette taken from box 2 above.
  // CommandClick reads it back when the intensity changes.
  kbColorBox_->setProperty("Tag", QStringLiteral("2"));
  display_->setKBfont(1);
  display_->setReverse(false);
  display_->setLargeChars(false);
  display_->setNoFocus(false);
  SetGraphicKeyFont("Lyr2 14 1");
  reply_->CHIReg = 128;

  // The control's own setting decides, not isEngineer_ directly. Others than engineers lose the
  // second bar, the configure menu, the help on use and the emulator detail.
  if (display_->EngineerKB()) {
    engStatusFrame_->show();
    menus_["mnuConfigure"]->menuAction()->setVisible(true);
    SetGraphicKeyFont("Lyr2 14 1");
  } else {
    engStatusFrame_->hide();
    menus_["mnuConfigure"]->menuAction()->setVisible(false);
    items_["mnuUsing"]->setVisible(false);
    items_["mnuDetail"]->setEnabled(false);
  }
  menusHidden_ = kestra_.HideMenu();
  // Hidden menus take the engineer bar and the toolbar lists with them. Form_Activate and
  // LayoutFullScreen test the same flag, so that they do not bring the lists back.
  if (menusHidden_) {
    for (const char* m : {"mnuFile", "mnuEdit", "mnuView", "mnuConfigure", "mnuHelp"}) menus_[m]->menuAction()->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{engStatusFrame_, leftToolbarLabel_, rightToolbarLabel_, leftToolbar_, rightToolbar_})
      w->hide();
  }
  placeStatusFrames();

  echoPrinter_ = kestra_.EchoPrinterID();
  hooked_ = true;  // Hook: the window procedure sees the broker's messages from now on

  // The link needs the window for its notices before the first connect. An accepted connect arms
  // the ordinary retry, while a refused one waits for the back-off and its error is logged.
  if (link_.SetLinkWindow(handle_)) {
    statusLines_.reset();
    ShowConnecting();
    const std::int32_t result = connectLink();
    if (result == 0) ArmConnect();
    else armBackoff(result);
    // Opens arrange(), which ignores the resizes and state changes that come before this point.
    setupDone_ = true;
  } else {
    ui::showMessageBox("Vor_comm Failed To SetAll Functions", ui::kIconInformation | ui::kSetForeground, title_);
  }
  return true;
}

void frmMain::Form_Activate() {
  ++activations_;
  if (menusHidden_) {
    // setCurrentIndex raises the list's signal when the row changes, just as an operator's choice
    // does. The flag marks the time in which the changes come from here.
    applyingToolbars_ = true;
    leftToolbar_->setCurrentIndex(0);
    rightToolbar_->setCurrentIndex(0);
    items_["mnuShowEngSts"]->setChecked(false);
    applyingToolbars_ = false;
  } else {
    applyToolandStatus();
  }
  // A map no read ever built leaves the control its own.
  if (tables_.printColors) {
    std::vector<values::Variant> colours;
    for (std::uint32_t c : *tables_.printColors) colours.emplace_back(static_cast<std::int32_t>(c));
    display_->LoadPrintColorMap(colours);
  }
  // 40 / 15 in whole numbers makes the window 2 pixels taller. The changed size brings a
  // resizeEvent and through it arrange(), which fits the quarter layout again.
  if (items_["mnuQuarterScreen"]->isChecked()) resize(width(), height() + 40 / kTwipsPerPixel);
  display_->setFocus();
  if (onTop_) setTopmost(true);
  // The old control is released before a new one is made. If the creation throws, relays_ stays
  // null, and the methods that use it test for that.
  relays_.reset();
  try {
    relays_ = bus::createInProcess<orqrelay::OrqRelayControl>(orqrelay::OrqRelayControl::kClsid);
    relays_->setLog([this](const std::string& t) { logLine("-" + t); });
  } catch (const std::exception&) {
    // A station without keyboard relays works all the same.
  }
}

bool frmMain::CheckUserEngineer() {
  // The answer is false whenever the executive cannot be created or asked, so a failure leaves the
  // station with the smaller set of functions. The log line carries the bus error's number, or -1
  // for an exception that has none.
  try {
    bus::Object executive = bus::Object::create(kExecutiveProgId);
    const bool engineer = executive.call("IsUserEngineer").toBool();
    executive.release();
    return engineer;
  } catch (const bus::Error& e) {
    log(" Lyr2 IsUserEngineer Check Error = " + station::numberText(e.number()));
  } catch (const std::exception&) {
    log(" Lyr2 IsUserEngineer Check Error = " + station::numberText(-1));
  }
  return false;
}

std::string frmMain::GetInstallPath() { return station::GetInstallPath(); }

// ---- scheduler and connect -----------------------------------------------------------

void frmMain::ArmConnect() {
  scheduler_.arm(kSlotConnect);
  // From -1 the count passes 0 and 1 and reaches the threshold of 2 on the third tick.
  scheduler_.setCounter(kSlotConnect, -1);
}

void frmMain::armBackoff(std::int32_t result) {
  // The connect runs once the count has climbed from here to the threshold.
  const std::int32_t counter = scheduler_.threshold(kSlotConnect) - backoff_.next();
  scheduler_.arm(kSlotConnect);
  scheduler_.setCounter(kSlotConnect, counter);
  // Only the first refusal of a series is logged, or a node that is away would fill the log.
  // linkConnected clears the flag and resets the back-off.
  if (refusalLogged_) return;
  refusalLogged_ = true;
  std::string text;
  link_.GetLinkErrorText(result, text);
  logLine(fmt::format("-Connect refused: {} -{}", text, station::numberText(result)));
}

std::int32_t frmMain::connectLink() {
  const std::string version = kestra_.GetLyr2RegistryVersion();
  // A version that is not set is passed on as -1, and VersionToNumber is not asked to read an
  // empty text.
  const std::int32_t number = version.empty() ? -1 : station::VersionToNumber(version);
  return link_.ConnectLinkText(kestra_.KestraIPAddress(), kestra_.PortNo(), 3, 1, 1, number, 1, 0, kestra_.WorkStationID());
}

void frmMain::ConnectToNode() {
  // Taken off the schedule first; both outcomes below arm it again, each with its own waiting
  // time. RunSlot has already set the count to 0, so the value set here stands.
  scheduler_.disarm(kSlotConnect);
  reply_->DGChannel = static_cast<std::uint8_t>(kestra_.Lyr2_Channel() & 0xFF);
  const std::int32_t result = connectLink();
  if (result != 0) {
    SetTrafficLights(2);
    ShowRetrying();
    armBackoff(result);
  } else {
    ArmConnect();
  }
}

void frmMain::ReloadButtonDataBase() {
  // When the data base does not open, the buttons and keys keep what they had.
  if (OpenButtonDataBase()) {
    ReadButtonDataBase();
    CloseButtonDataBase();
  }
  // The slot runs once for each finished configuration. It is put back and disarmed even after a
  // failed read, so the next try waits for another WM_BUTTON_CONFIG_DONE.
  scheduler_.setCounter(kSlotButtons, 0);
  scheduler_.setThreshold(kSlotButtons, 0);
  scheduler_.disarm(kSlotButtons);
}

void frmMain::SendLinkStart() {
  station::Ly2Reply& r = *reply_;
  r.x = r.y = 0;
  r.xStart = r.yStart = 0;
  r.CHIReg = 128;
  r.FCReg = 9;
  SetTrafficLights(3);
  command_.ResetParser(0, 0);
  r.SendFCLine();
  // One link start for each connection: linkConnected arms the slot again.
  scheduler_.disarm(kSlotLinkStart);
  scheduler_.setCounter(kSlotLinkStart, 0);
}

void frmMain::ShowConnecting() {
  display_->ClearScreen();
  std::uint8_t a = 1;
  display_->SetCmdProperties(a);
  ShowStatusText(kConnectingText);
}

void frmMain::ShowRetrying() {
  display_->ClearScreen();
  std::uint8_t a = 1;
  display_->SetCmdProperties(a);
  ShowStatusText(kRetryingText);
}

void frmMain::ShowStatusText(const std::string& text) {
  bool clear = false;
  std::int32_t line = statusLines_.next(clear);
  // next() chooses the line and tells whether the screen has to be emptied first. The clearing
  // must come before the text is put, or it would wipe the new line too.
  if (clear) display_->ClearScreen();
  std::int32_t col = 1;
  display_->CmdPut(upper(text), col, line);
}

void frmMain::SetTrafficLights(int state) { ui::SetTrafficLights(state, *lights_, this); }

void frmMain::log(const std::string& text) {
  // Lines that come before Form_Load opens the log or after closeEvent closes it are dropped
  // silently.
  if (msgLogOpen_) msgLog_.log(text);
}

void frmMain::logLine(const std::string& textAfterCaption) {
  // Before start-up gives the window its caption (the tables are read
  // first), the row's title names the station.
  log((windowTitle().isEmpty() ? title_ : windowTitle().toStdString()) + textAfterCaption);
}

// ---- link ----------------------------------------------------------------------------------

void frmMain::CommHndlr_DataAvailable(std::int32_t count) {
  // receiveEnabled_ is off during a turn and while the next read is queued. A link event arriving
  // then is ignored, and the loop or the queued read fetches its bytes instead.
  if (!receiveEnabled_ || shutDown_) return;
  receiveEnabled_ = false;
  // The number this turn belongs to. dropNextRead raises nextRead_ when the link goes, which tells
  // this turn and the read it queued that they are out of date.
  const std::uint64_t read = nextRead_;
  const auto turnEnds = std::chrono::steady_clock::now() + kTurnTime;
  const std::uint64_t repliesBefore = reply_->messages();
  // The first read asks for what the link announced, held between 1 and 128 bytes: 0 becomes 1 and
  // 500 becomes 128. Later reads ask for a full block, as the announced count no longer says what
  // is waiting.
  std::int32_t want = std::clamp(count, 1, kBlockBytes);
  bool parsed = false;
  bool drained = false;
  for (;;) {
    std::int32_t got = 0;
    link_.ReadLinkData(receiveBuffer_, want, &got);
    want = kBlockBytes;
    if (receiveBuffer_.size() > station::Ly2Reply::kBufferSize) receiveBuffer_.resize(station::Ly2Reply::kBufferSize);
    // Whatever count the link reports, n is at least 0 and at most the buffer's size, so the span
    // below cannot reach past the end.
    const std::size_t n = static_cast<std::size_t>(std::clamp(got, 0, static_cast<std::int32_t>(receiveBuffer_.size())));
    // Only an empty read counts as drained. Even a short message therefore takes a second read
    // before the link's event is let in again.
    if (n == 0) {
      drained = true;
      break;
    }
    // The block whole, in one call: nothing else runs until it is done.
    std::int32_t bytes = static_cast<std::int32_t>(n);
    command_.ParseHostData(std::span<const std::uint8_t>(receiveBuffer_).first(n), bytes);
    parsed = true;
    // Parsing calls back into this window, so the window may have been closed or the link lost
    // meanwhile. After a lost link, dropNextRead has already turned reading on again, so nothing
    // is left to restore here.
    if (shutDown_ || read != nextRead_) return;
    // Tested after the block, so a turn parses at least one and may go over by what that block
    // asks for: 7 replies before a block that causes 5 end the turn at 12.
    if (reply_->messages() - repliesBefore >= kTurnReplies || std::chrono::steady_clock::now() >= turnEnds) break;
  }
  // The caret and the lights are brought up to date once a turn, not once a block.
  if (parsed) {
    display_->SizeCaret();
    SetTrafficLights(1);
  }
  if (drained) {
    // The link raises its event again when more bytes come.
    receiveEnabled_ = true;
    return;
  }
  // The rest in a turn of the event loop of its own, after what the window
  // had queued meanwhile (the operator's input first) and the screen's
  // repaint.
  QMetaObject::invokeMethod(this, [this, read] { readNext(read); }, Qt::QueuedConnection);
}

void frmMain::readNext(std::uint64_t read) {
  // Gives up when the number has moved on: a read queued as 4 does nothing once a link error has
  // made nextRead_ 5, so it cannot interfere with reading on the next link.
  if (shutDown_ || read != nextRead_) return;
  // Has to be on before the call, which returns at once otherwise.
  receiveEnabled_ = true;
  CommHndlr_DataAvailable(kBlockBytes);
}

void frmMain::dropNextRead() {
  // Pending: a turn has parsed blocks and the next read is queued.
  if (!loaded_ || receiveEnabled_ || shutDown_) return;
  // The new number disables the queued read, and reading is opened at once for whatever the next
  // connection brings. When no read is pending the test above returns first and the number stays.
  ++nextRead_;
  receiveEnabled_ = true;
}

void frmMain::CommHndlr_LinkError(std::int32_t source, std::int32_t code) {
  // Comes first, so that a read left over from the old link cannot run after the connect is armed
  // again.
  dropNextRead();
  reply_->EndRefusals();
  std::string text;
  link_.GetLinkErrorText(code, text);
  // Logged once for each outage; linkErrorLogged_ stays set until linkConnected clears it. The
  // screen shows the text every time.
  if (!linkErrorLogged_) logLine("-" + text + "-" + station::numberText(code) + "-Source =" + std::to_string(source));
  SetTrafficLights(2);
  ShowConnecting();
  ShowStatusText(text + " - " + station::numberText(code));
  // Arms the ordinary retry of three ticks. The longer waits of armBackoff apply only when the
  // connect call itself is refused.
  ArmConnect();
  linkErrorLogged_ = true;
}

void frmMain::linkConnected() {
  reply_->EndRefusals();
  const std::string node = station::printableNodeText(link_.GetLinkNemid());
  // The node's name goes before the station's title, and since logLine uses the window title, the
  // log lines from here on carry it too.
  setWindowTitle(QString::fromStdString(node + title_));
  QGuiApplication::setApplicationDisplayName(windowTitle());
  SetTrafficLights(1);
  display_->ClearScreen();
  station::Ly2Reply& r = *reply_;
  // The registers, the caret and the emptied screen are all put in order before FromToolBar sends,
  // since the reply is made from what the registers hold at that moment.
  r.FCReg = 24;
  r.x = r.y = 0;
  display_->DisplayCaret();
  std::int32_t x = 0, y = 0;
  display_->SetCaret(x, y);
  r.CHIReg = 128;
  r.FromToolBar("CLR");
  statusLines_.reset();
  // The count is read before arming and written back after it, so arming the slot does not move
  // the moment at which the link start is sent.
  const std::int32_t count = scheduler_.counter(kSlotLinkStart);
  scheduler_.arm(kSlotLinkStart);
  scheduler_.setCounter(kSlotLinkStart, count);
  logLine(" Connected to Nem");
  // The connection ends the outage: the next error and the next refusal are logged again, and the
  // back-off starts from its beginning.
  linkErrorLogged_ = false;
  backoff_.reset();
  refusalLogged_ = false;
}

bool frmMain::Lyr2WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  // The result tells whether the message has been dealt with here; false leaves it to the usual
  // handling.
  if (!hooked_) return false;
  // The link notices are the link control's, which lives in this process.
  if (msg >= WM_LINK_CONNECTED && msg <= WM_LINK_ALREADY_CONNECTED && windows::messageSender() != ::getpid()) return true;
  switch (msg) {
    case WM_ACTIVATEAPP:
      // While another program is active the control is told not to take the focus and its caret is
      // hidden; coming back undoes both. The message is still passed on.
      if (wParam == 0) {
        display_->setNoFocus(true);
        display_->UserHideCaret();
      } else {
        display_->setNoFocus(false);
        display_->SizeCaret();
      }
      return false;
    case WM_SYSCOMMAND:
      // The four low bits of a system command are for the system's own use, so they are masked off
      // before the comparison: 0xF023 still counts as 0xF020.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        if (!items_["mnuMinimized"]->isEnabled()) return true;  // dropped
        showMinimized();
        return true;
      }
      return false;
    case WM_BUTTON_CONFIG_DONE:
      for (const char* name : {"mnuFunctionKeys", "mnuUserButtons", "mnuHelpAbout"}) items_[name]->setEnabled(true);
      // With 358 nothing is read again. Any other value arms the button slot with a threshold of 2
      // and a count of -1, so the tables are reloaded on the third tick.
      if (lParam != 358) {
        scheduler_.arm(kSlotButtons);
        scheduler_.setThreshold(kSlotButtons, 2);
        scheduler_.setCounter(kSlotButtons, -1);
      }
      return true;
    case WM_LINK_CONNECTED:
      linkConnected();
      return true;
    case WM_LINK_FAILED_FIRST:
    case WM_LINK_FAILED_FIRST + 1:
    case WM_LINK_FAILED_LAST:
      // The same cleaning up as after a link error, but without log line or text on the screen.
      // The next attempt comes after three ticks.
      dropNextRead();
      reply_->EndRefusals();
      SetTrafficLights(4);
      ArmConnect();
      return true;
    case WM_LINK_ALREADY_CONNECTED:
      SetTrafficLights(3);
      return true;
    default:
      return false;
  }
}

// ---- window ---------------------------------------------------------------------------------

void frmMain::RemoveCloseItem() { setWindowFlag(Qt::WindowCloseButtonHint, false); }

void frmMain::RemoveMinimizeItem() { setWindowFlag(Qt::WindowMinimizeButtonHint, false); }

bool frmMain::event(QEvent* e) {
  // The window's lost focus asks for it again.
  if (e->type() == QEvent::WindowDeactivate && loaded_ && isVisible() && !isMinimized() && qApp->activeWindow() == nullptr)
    display_->setFocus();
  return QMainWindow::event(e);
}

void frmMain::changeEvent(QEvent* e) {
  // A minimize from the title bar while the row forbids it is undone.
  if (e->type() == QEvent::WindowStateChange && loaded_ && isMinimized() && !items_["mnuMinimized"]->isEnabled()) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    // Queued, so the state is not changed again from within the event that reports the change. The
    // old state is copied because the event is gone by then, and its minimized bit is taken out: a
    // window that was maximized returns to maximized.
    QMetaObject::invokeMethod(this, [this, old = change->oldState()] { setWindowState(old & ~Qt::WindowMinimized); },
                              Qt::QueuedConnection);
  }
  // Maximizing or restoring need not change the size the window last had
  // (nor come after the size changed): the arrangement follows the state.
  if (e->type() == QEvent::WindowStateChange && loaded_)
    QMetaObject::invokeMethod(this, [this] { arrange(); }, Qt::QueuedConnection);
  QMainWindow::changeEvent(e);
}

void frmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  arrange();
}

void frmMain::arrange() {
  // resizing_ keeps the quarter layout from calling itself, since fitting the height below can
  // bring another resizeEvent. A minimized window has no useful size to arrange by.
  if (!setupDone_ || resizing_ || isMinimized()) return;
  if (isMaximized()) {
    const int screenWidth = screenWidthTwips_ / kTwipsPerPixel;
    // Centred on the screen's width less one pixel: a control 1300 wide on a screen of 1920 stands
    // at 309.
    display_->move((screenWidth - display_->width()) / 2 - 1, display_->y());
    LayoutFullScreen();
  } else if (width() * kTwipsPerPixel < 8720) {
    // Widths up to 581 pixels come here: 581 * 15 is 8715 and below the limit, 582 * 15 is 8730
    // and above it.
    resizing_ = true;
    fitQuarterHeight();
    ShowQuarterScreen();
    LayoutPanelsAboveStatus();
    resizing_ = false;
  } else {
    display_->move(1, display_->y());
    LayoutFullScreen();
  }
  display_->RedrawScreen();
}

void frmMain::closeEvent(QCloseEvent* e) {
  if (!userClose_ && !terminating_ && !endingSession_) {
    // A refused close changes nothing: the link, the scheduler and the log go on as before.
    e->ignore();
    return;
  }
  // Set before anything is taken down, so a queued read or a turn still parsing stops at its next
  // test. The log line follows while the log is still open.
  shutDown_ = true;
  reply_->EndRefusals();
  logLine(" Shut Down");
  if (relays_) {
    bool zep = false;
    // The relays are switched off while the control still exists; releasing it comes after.
    relays_->Orqrelays(false, zep);
    relays_.reset();
  }
  // From here window messages are no longer acted on, so a late link notice cannot arm a stopped
  // scheduler.
  hooked_ = false;
  scheduler_.stop();
  msgLog_.close();
  msgLogOpen_ = false;
  e->accept();
}

// ---- button and function key tables -----------------------------------------------------

bool frmMain::OpenButtonDataBase() {
  // The path is passed as a function, so it is looked up only if and when Open asks for it.
  return buttonDb_.Open([this] { return kestra_.GetUSERidFullDatabasePATH(); });
}

void frmMain::ReadButtonDataBase() {
  // Read fills tables_ and calls back for the operator positions to be hidden. The user buttons
  // are brought into line afterwards, from the filled table.
  buttonDb_.Read(tables_, isEngineer_, [this](int k) { hideOperatorPosition(k); });
  applyUserButtons();
}

void frmMain::CloseButtonDataBase() { buttonDb_.Close(); }

void frmMain::applyUserButtons() {
  for (int i = 0; i < station::kUserButtons; ++i) {
    const station::UserButton& b = tables_.buttons[static_cast<std::size_t>(i)];
    QPushButton* button = userDefBtn_[static_cast<std::size_t>(i)];
    // Texts are shown as they stand: "&" makes no shortcut, markup is no
    // markup.
    button->setText(QString::fromStdString(b.Caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    const QString tip = QString::fromStdString(b.ToolTip);
    button->setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip) : tip);
    // The click handler reads these properties anew each time, so a reload takes effect with the
    // next click and no signal has to be connected again.
    button->setProperty("HelpContextID", b.FunctionCode);
    button->setProperty("Tag", QString::fromStdString(b.StringToSend));
  }
}

void frmMain::hideOperatorPosition(int position) {
  const station::ButtonRef ref = station::OperatorPosition(position);
  QPushButton* b = ref.array == "UserBtnReadLine" ? userBtnReadLine_ : userBtn_[ref.index];
  if (b) b->hide();
}

// ---- operator requests ------------------------------------------------------------------------

template <class F>
void frmMain::guarded(const char* handler, F&& body) {
  // Keeps exceptions from leaving a handler and passing through Qt's event loop, which is not made
  // for them. The body is abandoned where it threw, so its later steps, such as giving the focus
  // back, do not happen. RuntimeError is caught first because it has a number to log.
  try {
    body();
  } catch (const values::RuntimeError& e) {
    logLine(fmt::format("-{} failed: {} -{}", handler, e.description(), station::numberText(e.number())));
  } catch (const std::exception& e) {
    logLine(fmt::format("-{} failed: {}", handler, e.what()));
  }
}

std::string frmMain::readCursorLine() {
  std::int32_t X = 0, Y = 0;
  display_->ReturnXandY(X, Y);
  // Besides returning the text, this moves the reply's position to the caret. sendRequest and
  // UserBtnReadLine_Click rely on that and do not set it themselves.
  reply_->x = static_cast<std::uint8_t>(X);
  reply_->y = static_cast<std::uint8_t>(Y);
  std::string text;
  while (text.size() < 80) {
    std::uint8_t properties = 0;
    // The length read so far is also the next column to read from. Runs of 30, 20 and 30 cells
    // start at columns 0, 30 and 50 and end the loop at 80.
    std::string run = source_->run(static_cast<std::int32_t>(text.size()), Y, properties, false);
    // A run is at least its first cell; an empty answer would never move on.
    if (run.empty()) run = " ";
    text += run;
  }
  return text;
}

void frmMain::SendToolbarRequest(const std::string& text) {
  reply_->CHIReg = 128;
  SetTrafficLights(3);
  reply_->FromToolBar(text);
}

void frmMain::sendRequest(const station::OperatorRequest& request) {
  // The registers hold state that the send reads, so the code and the position are set before
  // SendToolbarRequest. Whether a request is to be sent at all is for the caller to test.
  reply_->FCReg = request.fc;
  std::string text;
  if (request.cursorLine) {
    text = readCursorLine();
  } else {
    // A request with a text of its own starts at the top left, and the caret on the screen is
    // moved there to match. With a cursor line the caret stays where the operator left it.
    reply_->x = reply_->y = 0;
    std::int32_t x = 0, y = 0;
    display_->SetCaret(x, y);
    // Table texts are data: sent as they stand, in the host's code page.
    text = values::toWindows1252(request.text);
  }
  SendToolbarRequest(text);
}

// Both events are queued and the control sees them after the current handler has returned. Qt's
// queue takes ownership of them and deletes them.
void frmMain::postAltPageDown() {
  // An ordinary keystroke for the control that holds the focus in this
  // window, and for nobody else.
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    QCoreApplication::postEvent(display_, new QKeyEvent(type, Qt::Key_PageDown, Qt::AltModifier));
}

void frmMain::Display_SendFunctionKey(std::int16_t KeyCode, std::int16_t Shift) {
  guarded("SendFunctionKey", [&] {
    const station::FunctionKeyEntry* entry = tables_.keys.entry(station::FunctionKeyNumber(KeyCode, Shift));
    // A key without a table entry yields a default request. The keystroke below is posted whether
    // or not something was sent.
    const station::OperatorRequest request = entry ? station::FunctionKeyRequest(*entry) : station::OperatorRequest{};
    if (request.send) sendRequest(request);
    postAltPageDown();
    display_->setFocus();
  });
}

station::Ly2Reply& frmMain::replyForLine(std::int32_t X, std::int32_t Y) {
  station::Ly2Reply& r = *reply_;
  r.x = static_cast<std::uint8_t>(X);
  r.y = static_cast<std::uint8_t>(Y);
  // The reply starts at column 0 of the caller's line, whatever column X names.
  r.xStart = 0;
  r.yStart = static_cast<std::int16_t>(Y);
  // Replies to the host's own requests go out with 0 here. replyFromLine, for the operator's
  // requests, puts 128 in its place.
  r.CHIReg = 0;
  return r;
}

station::Ly2Reply& frmMain::replyFromLine(std::int32_t X, std::int32_t Y, std::int32_t FC) {
  station::Ly2Reply& r = replyForLine(X, Y);
  // Must follow replyForLine, which has just set this register to 0.
  r.CHIReg = 128;
  r.FCReg = static_cast<std::uint8_t>(FC);
  SetTrafficLights(3);
  return r;
}

void frmMain::Display_SendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC) {
  guarded("SendFCLine", [&] {
    station::Ly2Reply& r = replyFromLine(X, Y, FC);
    // The parser is placed at the start of the same line before the line goes out, so it does not
    // keep an older position.
    command_.ResetParser(0, static_cast<std::int16_t>(Y));
    r.SendFCLine();
  });
}

void frmMain::Display_SendXMITCursor(std::int32_t X, std::int32_t Y) {
  guarded("SendXMITCursor", [&] {
    station::Ly2Reply& r = *reply_;
    r.x = static_cast<std::uint8_t>(X);
    r.y = static_cast<std::uint8_t>(Y);
    // The position and this register are all that is set here; the start registers and the lights
    // are left alone.
    r.CHIReg = 4;
    r.SendXMITCursor();
  });
}

void frmMain::UserBtn_Click(int Index) {
  guarded("UserBtn", [&] {
    const auto it = userBtn_.find(Index);
    // Leaves only the body given to guarded. An index without a button does nothing, not even move
    // the focus.
    if (it == userBtn_.end()) return;
    display_->ClearSelectRect();
    sendRequest(station::PanelButtonRequest(it->second->property("HelpContextID").toInt(),
                                            it->second->property("Tag").toString().toStdString()));
    display_->setFocus();
  });
}

void frmMain::UserBtnReadLine_Click(int) {
  guarded("UserBtnReadLine", [&] {
    // The cursor line goes whatever the button's tag says.
    station::Ly2Reply& r = *reply_;
    // Read first, because this call also sets the reply's position to the caret.
    const std::string line = readCursorLine();
    r.CHIReg = 128;
    r.FCReg = static_cast<std::uint8_t>(userBtnReadLine_->property("HelpContextID").toInt());
    SetTrafficLights(3);
    r.FromToolBar(line);
    display_->setFocus();
  });
}

void frmMain::UserDefBtn_Click(int Index) {
  guarded("UserDefBtn", [&] {
    if (Index < 0 || Index >= station::kUserButtons) return;
    const QPushButton* b = userDefBtn_[static_cast<std::size_t>(Index)];
    const std::int32_t code = b->property("HelpContextID").toInt();
    // A negative code marks a button with nothing to send: the selection stays and only the focus
    // goes back to the screen.
    if (code >= 0) {
      display_->ClearSelectRect();
      const station::OperatorRequest request =
          station::UserButtonRequest(code, b->property("Tag").toString().toStdString());
      if (request.send) sendRequest(request);
    }
    display_->setFocus();
  });
}

// ---- keyboard attributes and indicators ---------------------------------------------------------

void frmMain::colourButton(QPushButton* button, bool on) {
  QPalette p = button->palette();
  p.setColor(QPalette::Button, on ? kOn : kOff);
  button->setPalette(p);
  button->setAutoFillBackground(true);
}

void frmMain::fillKBColorBox(std::uint32_t bgr) {
  QPalette p = kbColorBox_->palette();
  // The red part is in the lowest byte, so 0x0000FF fills the box with red, not blue.
  p.setColor(QPalette::Window, fromBgr(bgr));
  kbColorBox_->setPalette(p);
}

void frmMain::CommandClick(QPushButton* button) {
  guarded("Command", [&] {
    zandorview::Ly2Display& d = *display_;
    const std::string name = button->objectName().toStdString();
    if (name == "CommandBlink") {
      d.setBlinking(!d.Blinking());
      // Coloured from the control after the change, so the button shows what the control accepted.
      colourButton(button, d.Blinking());
    } else if (name == "CommandVRD") {
      // Coloured by the state the call below is about to bring. When the control reports the
      // change, Display_KeyboardChanged colours the button again from the actual state. The two
      // repeat buttons exclude each other, so the other one goes dark.
      colourButton(button, !d.VRDown());
      colourButton(commands_["CommandVRU"], false);
      d.ChangeVertRptDown();
    } else if (name == "CommandVRU") {
      colourButton(button, !d.VRUp());
      colourButton(commands_["CommandVRD"], false);
      d.ChangeVertRptUP();
    } else if (name == "CommandINV") {
      colourButton(button, !d.Reverse());
      d.ChangeReverse();
    } else if (name == "CommandLC") {
      colourButton(button, !d.LargeChars());
      d.ChangeCharSize();
    } else if (name == "CommandINT") {
      const bool low = !d.LowIntensity();
      colourButton(button, low);
      d.setLowIntensity(low);
      // The tag is the colour number as text, "2" after start-up. Setting the same colour again
      // with the new intensity gives the shade that is then read back for the box.
      std::int16_t colour = values::toInt(values::Variant(kbColorBox_->property("Tag").toString().toStdString()));
      bool intensity = low;
      d.SetKBColor(colour, intensity);
      fillKBColorBox(d.ForeColor());
    }
  });
  display_->setFocus();
}

void frmMain::KBColorSelectBox_Click(int Index) {
  guarded("KBColorSelectBox", [&] {
    kbColorBox_->setPalette(kbColorSelectBox_[static_cast<std::size_t>(Index)]->palette());
    // Remembered for CommandClick, which needs the number when only the intensity changes.
    kbColorBox_->setProperty("Tag", QString::number(Index));
    std::int16_t colour = static_cast<std::int16_t>(Index);
    bool low = display_->LowIntensity();
    display_->SetKBColor(colour, low);
  });
  display_->setFocus();
}

void frmMain::Display_KeyboardChanged(const char* event) {
  const zandorview::Ly2Display& d = *display_;
  // Held as a string so that == compares characters and not addresses. A name that matches none of
  // the branches does nothing.
  const std::string e = event;
  if (e == "ColorChanged") {
    fillKBColorBox(d.ForeColor());
  } else if (e == "IntensityChanged") {
    colourButton(commands_["CommandINT"], d.LowIntensity());
    fillKBColorBox(d.ForeColor());
  } else if (e == "InverseChanged") {
    colourButton(commands_["CommandINV"], d.Reverse());
  } else if (e == "CharSizeChanged") {
    colourButton(commands_["CommandLC"], d.LargeChars());
    // The graphic keys show their characters in the size the operator will type them.
    SetGraphicKeyFont(d.LargeChars() ? "Lyr2 14 3" : "Lyr2 14 1");
  } else if (e == "VertRptDownChanged") {
    colourButton(commands_["CommandVRD"], d.VRDown());
    colourButton(commands_["CommandVRU"], false);
  } else if (e == "VertRptUpChanged") {
    colourButton(commands_["CommandVRU"], d.VRUp());
    colourButton(commands_["CommandVRD"], false);
  } else if (e == "BlinkChanged") {
    colourButton(commands_["CommandBlink"], d.Blinking());
    display_->setFocus();
  } else if (e == "InsertChanged") {
    insertMode_->setText(d.Insert() ? QStringLiteral("INS") : QStringLiteral("OVR"));
  }
}

void frmMain::Display_SendRowCol(int row, int col) {
  // The control counts from 0 and the operator from 1: row 0 and column 79 show as 1 and 80.
  rowNum_->setText(QString::number(row + 1));
  colNum_->setText(QString::number(col + 1));
}

// ---- panels and their arrangements --------------------------------------------------------------

QFrame* frmMain::PanelFrame(station::Panel panel) const {
  const auto it = panels_.find(panel);
  return it == panels_.end() ? nullptr : it->second;
}

station::Panel frmMain::listPanel(const QComboBox* list) const {
  const int i = list->currentIndex();
  // Both -1, Qt's row for no choice, and 0, the "None" row, answer Panel::None. Callers test for
  // it before they ask for a frame.
  return i >= 1 && i <= station::kPanels ? static_cast<station::Panel>(i) : station::Panel::None;
}

void frmMain::showPanel(station::Panel panel, int left, int top) {
  QFrame* frame = PanelFrame(panel);
  if (!frame) return;
  frame->move(left, top);
  frame->show();
  // Brings the panel above the screen control and above a panel shown before it where they
  // overlap.
  frame->raise();
  // The arrows are plain whatever the panel's font became.
  const int arrows[][2] = {{20, 21}, {67, 68}};
  if (panel == station::Panel::Operator || panel == station::Panel::Batch) {
    // The first pair of indexes belongs to the Operator panel, the second to Batch.
    for (int index : arrows[panel == station::Panel::Operator ? 0 : 1]) {
      QPushButton* b = userBtn_[index];
      QFont f = b->font();
      f.setBold(false);
      f.setItalic(false);
      f.setStrikeOut(false);
      f.setUnderline(false);
      b->setFont(f);
    }
  }
}

void frmMain::placeStatusFrames() {
  // Positions are measured from the bottom of the central widget, so they have to be worked out
  // again after each change of the window's height.
  const int inner = centralWidget()->height();
  statusFrame_->move(0, inner - statusFrame_->height());
  engStatusFrame_->move(statusFrame_->width() + 1, statusFrame_->y() + 1);
}

void frmMain::LayoutFullScreen() {
  display_->FullScreen();
  // The width is the one FullScreen() has just chosen; only the height is fixed here.
  display_->resize(display_->width(), kFullScreenHeight);
  display_->setFocus();
  items_["mnuFullScreen"]->setChecked(true);
  items_["mnuQuarterScreen"]->setChecked(false);
  statusFrame_->move(statusFrame_->x(), centralWidget()->height() - statusFrame_->height());
  // With the menus hidden only the screen and the status bar are placed. Going on would show the
  // toolbar lists that Form_Load has hidden.
  if (menusHidden_) return;
  engStatusFrame_->move(statusFrame_->width() + 1, statusFrame_->y() + 1);
  LayoutPanelsBelowScreen();
  for (QWidget* w : std::initializer_list<QWidget*>{leftToolbarLabel_, rightToolbarLabel_, leftToolbar_, rightToolbar_})
    w->show();
}

void frmMain::LayoutPanelsBelowScreen() {
  // All panels are hidden first, so one that is no longer chosen in either list does not stay
  // behind.
  for (auto& [panel, frame] : panels_) frame->hide();
  showEngBar_->hide();
  items_["mnuShowEngSts"]->setEnabled(false);
  const int top = display_->y() + display_->height();
  if (const station::Panel left = listPanel(leftToolbar_); left != station::Panel::None) showPanel(left, display_->x(), top);
  // The right panel starts one Operator panel's width along, whichever panel stands on the left,
  // so its place does not depend on the other list. With the same choice in both lists, the single
  // frame ends up here.
  if (const station::Panel right = listPanel(rightToolbar_); right != station::Panel::None)
    showPanel(right, display_->x() + PanelFrame(station::Panel::Operator)->width(), top);
}

void frmMain::LayoutPanelsAboveStatus() {
  for (auto& [panel, frame] : panels_) frame->hide();
  items_["mnuShowEngSts"]->setEnabled(true);
  const bool open = items_["mnuShowEngSts"]->isChecked();
  // Down while the bar is open (a click closes it), up while it is closed.
  showEngBar_->setText(open ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"));
  showEngBar_->setProperty("open", open);
  showEngBar_->show();
  const int left = display_->x() + 3;
  // Open, the bar sits on top of the status bar. Closed, it stays shown but is placed beyond the
  // status bar's right end, where a narrow window leaves little or no room for it.
  if (open) engStatusFrame_->move(statusFrame_->x() + 2, statusFrame_->y() - engStatusFrame_->height() + 3);
  else engStatusFrame_->move(statusFrame_->width() + 2, statusFrame_->y());
  // The panels are stacked upwards from the top of the engineer bar, wherever that was just
  // placed.
  const int e = engStatusFrame_->y();
  const station::Panel right = listPanel(rightToolbar_);
  if (right != station::Panel::None) showPanel(right, left, e - PanelFrame(right)->height() - 5);
  // The left list's panel goes above the right one's, always by the height of the Operator panel.
  // With the bar at 400, an Operator panel 100 high and a left panel 80 high, b is 295 and the
  // left panel's top is 215. Without a right panel b is 395.
  const int b = right != station::Panel::None ? e - PanelFrame(station::Panel::Operator)->height() - 5 : e - 5;
  if (const station::Panel l = listPanel(leftToolbar_); l != station::Panel::None)
    showPanel(l, left, b - PanelFrame(l)->height());
  // Last, so that the bar stays above panels that were raised by showPanel.
  engStatusFrame_->raise();
}

void frmMain::ShowQuarterScreen() {
  display_->QuarterScreen();
  display_->resize(display_->width(), kQuarterScreenHeight);
  items_["mnuFullScreen"]->setChecked(false);
  items_["mnuQuarterScreen"]->setChecked(true);
  // The status bar is moved before the panels are laid out, since they take their places from it.
  statusFrame_->move(statusFrame_->x(), centralWidget()->height() - statusFrame_->height());
  display_->move(1, display_->y());
  LayoutPanelsAboveStatus();
}

// ---- shared window commands --------------------------------------------------------------------

void frmMain::mnuDetail_Click() { station::ShowEmulatorDetail(emulatorId_, title_); }

void frmMain::idAllEmulatorMsgs_Click() { station::ViewAllEmulatorMessages(installPath_, title_); }

void frmMain::idThisEmulatorMsgsOnly_Click() { station::ViewThisEmulatorMessages(installPath_, title_, title_); }

// ---- screen control events ----------------------------------------------------------------------

void frmMain::Display_ModeChanged(bool mode) {
  modeValue_->setText(mode ? QStringLiteral("EDIT") : QStringLiteral("NORMAL"));
  modeValue_->setStyleSheet(mode ? QStringLiteral("color: #FF0000") : QStringLiteral("color: #008000"));
}

void frmMain::Display_SendFCText(int X, int Y, short FC, const QString& UserStr) {
  // The reply is prepared for the line first. Qt's text is handed over as UTF-8 and turned into
  // the host's code page before it goes out.
  replyFromLine(X, Y, FC).FromToolBar(values::toWindows1252(UserStr.toStdString()));
}

void frmMain::Display_SilenceRelays() {
  if (!relays_) return;
  bool zep = false;
  relays_->Orqrelays(false, zep);
}

// ---- host command dispatch ----------------------------------------------------------------------

bool frmMain::onScreen(const char* event, std::int32_t X, std::int32_t Y) {
  // Columns run from 0 to 79 and lines from 0 to 47. A request at column 80 is counted, logged and
  // answered with false, on which the caller leaves it undone.
  if (X >= 0 && X < 80 && Y >= 0 && Y < 48) return true;
  ++dropped_;
  logLine(fmt::format("-{} at column {} line {} is off the screen; dropped", event, X, Y));
  return false;
}

void frmMain::HostSetCursor(std::int16_t X, std::int16_t Y) {
  // The parser works with 16-bit positions and the control with 32-bit ones, so the values are
  // copied into wider variables here and in the methods that follow.
  std::int32_t x = X, y = Y;
  display_->SetCaret(x, y);
  display_->Refresh();
}

void frmMain::HostSetAttributes(std::uint8_t a) { display_->SetCmdProperties(a); }

void frmMain::HostInsertChar(std::int16_t X, std::int16_t Y) {
  if (!onScreen("HostInsertChar", X, Y)) return;
  std::int32_t x = X, y = Y;
  display_->InsertChar(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteChar(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->DeleteChar(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  display_->DeleteALine(x, y, z);
}

void frmMain::HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  display_->InsertALine(x, y, z);
  display_->Refresh();
}

void frmMain::HostInsertColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->InsertColumn(x, y);
  display_->Refresh();
}

void frmMain::HostDeleteColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  display_->DeleteColumn(x, y);
  display_->Refresh();
}

void frmMain::HostClearScreen() {
  display_->ClearScreen();
  display_->Refresh();
}

void frmMain::HostEraseWord(std::int16_t& X, std::int16_t& Y) {
  // Works on copies: X and Y go back to the parser unchanged, although they are passed by
  // reference.
  std::int32_t x = X, y = Y;
  display_->EraseWord(x, y);
  display_->Refresh();
}

void frmMain::HostKBClearScreen() {
  display_->KBClearScreen();
  display_->Refresh();
}

void frmMain::HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) {
  std::int32_t x = X, y = Y;
  // Host text is in code page 1252 and is converted before it is drawn, the reverse of what
  // sendRequest does with outgoing text.
  display_->CmdPut(values::fromWindows1252(Text), x, y);
}

void frmMain::hostTab(std::int16_t X, std::int16_t Y, bool back) {
  if (!onScreen(back ? "HostTabBack" : "HostTabForward", X, Y)) return;
  std::int32_t x = X, y = Y;
  // The search leaves the position it found in x and y. Moving the parser there makes the host
  // text that follows start at the tab; without that it would go on from the old place.
  display_->FindnextTab(x, y, back);
  command_.ResetParser(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

void frmMain::HostTabForward(std::int16_t& X, std::int16_t& Y) { hostTab(X, Y, false); }

void frmMain::HostTabBack(std::int16_t& X, std::int16_t& Y) { hostTab(X, Y, true); }

void frmMain::HostRequestFCI() {
  reply_->CHIReg = 0;
  reply_->SendFCI();
}

void frmMain::pageWindow(bool atCaret) {
  station::Ly2Reply& r = *reply_;
  std::int32_t x = 0, y = 0;
  // With atCaret the reply's position is the caret's, otherwise 0, 0. The window to be sent is the
  // whole screen in both cases.
  if (atCaret) display_->ReturnXandY(x, y);
  r.x = static_cast<std::uint8_t>(x);
  r.y = static_cast<std::uint8_t>(y);
  r.xStart = 0;
  r.yStart = 0;
  // The last column and line themselves, not one past them: 80 columns and 48 lines, the same
  // limits as in onScreen.
  r.xStop = 79;
  r.yStop = 47;
  r.CHIReg = 0;
}

void frmMain::HostRequestPage() {
  pageWindow(true);
  reply_->SendPage();
}

void frmMain::HostRequestPartialPage() {
  // Differs from the full and the compressed page in starting from 0, 0 and not from the caret.
  pageWindow(false);
  reply_->SendPartialPage();
}

void frmMain::HostRequestCursor() {
  reply_->CHIReg = 0;
  reply_->SendCursor();
}

void frmMain::HostRequestUnprotected() {
  pageWindow(false);
  reply_->SendUnprotSym();
}

void frmMain::HostAskCursor(std::int16_t& X, std::int16_t& Y) {
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  // The parser has no position of its own to offer here, so the caret is read from the control and
  // handed back through the two references.
  X = static_cast<std::int16_t>(x);
  Y = static_cast<std::int16_t>(y);
}

void frmMain::HostRequestCompressedPage() {
  pageWindow(true);
  reply_->SendCompPict();
}

void frmMain::HostRequestCursorLine() {
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  // The line the caret stands on is sent from its first column; the caret's own column is only
  // reported as the position.
  replyForLine(x, y).SendLine();
}

void frmMain::HostRequestCursorFCLine() {
  std::int32_t x = 0, y = 0;
  display_->ReturnXandY(x, y);
  replyForLine(x, y).SendFCLine();
}

void frmMain::HostSetFunctionCode(std::uint8_t fc) {
  reply_->CHIReg = 0;
  // The code stays in the register for later replies until another request sets its own.
  reply_->FCReg = fc;
}

void frmMain::HostRequestFCLine(std::int32_t X, std::int32_t Y) {
  // Has to come before replyForLine, which stores the position in 8 bits: a column of 300 would
  // turn into 44 and look valid.
  if (!onScreen("HostRequestFCLine", X, Y)) return;
  replyForLine(X, Y).SendFCLine();
}

void frmMain::HostRequestLine(std::int32_t X, std::int32_t Y) {
  if (!onScreen("HostRequestLine", X, Y)) return;
  replyForLine(X, Y).SendLine();
}

void frmMain::HostSetRelays(std::int16_t State) {
  // A station without a relay control ignores the command.
  if (!relays_) return;
  bool zep = display_->OrqType() == 1;
  try {
    // Only a State of 1 switches the relays on; any other value switches them off. A failure is
    // dropped here, so that it does not break off the parsing of the block that carried the
    // command.
    relays_->Orqrelays(State == 1, zep);
  } catch (const std::exception&) {
  }
}

}  // namespace vor::lyr2

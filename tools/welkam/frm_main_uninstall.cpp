/*
 * Shows the uninstaller's window and acts as the host that the removal reports to. Form_Load reads
 * the stored phase: a new uninstall waits for the UnInstall button, any other phase hides that
 * button and starts a timer that is stopped at its first handled tick, and both ways lead to
 * removal_.run. The host methods append, repaint, completed and endProgram touch widgets and so
 * belong on the window's thread. The install path handed to run is whatever the latest resize read
 * from the registry.
 */
#include "tools/welkam/frm_main_uninstall.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextEdit>

#include "platform/settings/user_settings.h"
#include "platform/ui/message_box.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"

namespace vor::welkam {
namespace {

using namespace std::chrono_literals;
using values::pixelsFromTwips;

// Outer size at start and the smallest the layout keeps, in twips.
constexpr double kMinWidth = 7530;
constexpr double kMinHeight = 6360;

constexpr const char* kWarning =
    "WARNING - This option will completely remove from this \r\n"
    "computer...\r\n"
    "\r\n"
    "1. The DISK SERVER APPLICATION.\r\n"
    "2. ALL FILES in D:\\DSOnline and D:\\DSCheckpoint.  \r\n"
    "\r\n"
    "Ensure you have made backups of any Zep virtual \r\n"
    "disk files you wish to keep.\r\n";

QString shown(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.remove(QLatin1Char('\r'));
  return s;
}

void place(QWidget* w, double left, double top, double width, double height) {
  w->setGeometry(pixelsFromTwips(left), pixelsFromTwips(top), pixelsFromTwips(width), pixelsFromTwips(height));
}

double twips(int pixels) { return values::twipsFromPixels(pixels); }

// The illustration: a disk server cabinet with its drives.
QPixmap illustration() {
  QPixmap pixmap(175, 208);
  pixmap.fill(QColor(192, 192, 192));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(QColor(90, 100, 120));
  p.drawRoundedRect(QRectF(38, 14, 100, 180), 6, 6);
  // Bay tops fall at 30, 66, 102 and 138, so the last ends at 164, inside the cabinet that reaches
  // 194. Only the first lamp is red. The cross is drawn last to lie on top.
  for (int i = 0; i < 4; ++i) {
    const QRectF bay(50, 30 + i * 36, 76, 26);
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(bay);
    p.setBrush(i == 0 ? QColor(220, 40, 40) : QColor(40, 180, 60));
    p.drawEllipse(QPointF(bay.right() - 10, bay.center().y()), 4, 4);
  }
  p.setPen(QPen(QColor(200, 30, 30), 8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(24, 40), QPointF(152, 176));
  p.drawLine(QPointF(152, 40), QPointF(24, 176));
  return pixmap;
}

}  // namespace

StartAction startAction(const std::string& commandLine) {
  if (commandLine.empty()) return StartAction::Window;
  if (commandLine == "RemoveVor") return StartAction::WindowFixedLayout;
  if (commandLine == "CANCELALL") return StartAction::Cancel;
  return StartAction::Unknown;
}

// removal_ reads setup_.removal, not the parameter, which has been moved from by then; setup_ must
// therefore be initialised first.
frmMainUnInstall::frmMainUnInstall(WindowSetup setup) : setup_(std::move(setup)), removal_(*this, setup_.removal) {
  setObjectName(QStringLiteral("frmMainUnInstall"));
  setWindowTitle(QStringLiteral("Disk Server UnInstall"));
  // Has to precede any resize event, because Form_Resize uses the buttons and msgList.
  buildControls();
  // The client area at start; the first resize enforces the outer minimum.
  resize(pixelsFromTwips(7410), pixelsFromTwips(5955));
  // Listed among the suite's windows, as every top-level window is.
  windows::bindWidget(this);
  Form_Load();
}

// The flag falls before the timer is stopped, so a tick firing meanwhile finds it false and posts
// nothing. Qt drops calls already queued for a destroyed object.
frmMainUnInstall::~frmMainUnInstall() {
  *alive_ = false;
  if (timer_ != 0) clock::Clock::current().stopTimer(timer_);
}

void frmMainUnInstall::buildControls() {
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(illustration());
  place(Image1, 60, 150, 2685, 3180);

  txtRemoveAll = new QTextEdit(this);
  txtRemoveAll->setObjectName(QStringLiteral("txtRemoveAll"));
  txtRemoveAll->setReadOnly(true);
  txtRemoveAll->setFocusPolicy(Qt::NoFocus);
  txtRemoveAll->setFrameShape(QFrame::NoFrame);
  txtRemoveAll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtRemoveAll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtRemoveAll->document()->setDocumentMargin(2);
  // The warning's lines are broken for the box's width in the small
  // dialog font of the forms.
  QFont small = txtRemoveAll->font();
  small.setPixelSize(10);
  txtRemoveAll->setFont(small);
  txtRemoveAll->setPlainText(shown(kWarning));
  QPalette dialog = txtRemoveAll->palette();
  dialog.setColor(QPalette::Base, palette().color(QPalette::Window));
  txtRemoveAll->setPalette(dialog);
  place(txtRemoveAll, 2910, 225, 4185, 2055);

  msgList = new QPlainTextEdit(this);
  msgList->setObjectName(QStringLiteral("msgList"));
  msgList->setReadOnly(true);
  msgList->setLineWrapMode(QPlainTextEdit::NoWrap);
  msgList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  msgList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette log = msgList->palette();
  log.setColor(QPalette::Text, QColor(255, 255, 0));
  log.setColor(QPalette::Base, QColor(64, 64, 64));
  msgList->setPalette(log);
  place(msgList, 60, 3390, 7275, 1800);

  cmdUnInstallAll = new QPushButton(QStringLiteral("UnInstall"), this);
  cmdUnInstallAll->setObjectName(QStringLiteral("cmdUnInstallAll"));
  place(cmdUnInstallAll, 3900, 5355, 1455, 510);
  connect(cmdUnInstallAll, &QPushButton::clicked, this, [this] { cmdUnInstallAll_Click(); });

  cmdCancel = new QPushButton(QStringLiteral("Exit"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  place(cmdCancel, 5400, 5355, 1455, 510);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  // The listings and the snapshot, kept in step for a look under the hood.
  for (auto [list, name] : {std::pair{&ZepFiles, "ZepFiles"}, {&OnlineCheckPT, "OnlineCheckPT"}, {&List1, "List1"}}) {
    *list = new QListWidget(this);
    (*list)->setObjectName(QLatin1String(name));
    (*list)->hide();
  }
  place(ZepFiles, 1440, 5325, 1665, 285);
  place(OnlineCheckPT, 1710, 5505, 1395, 285);
  place(List1, 270, 5475, 1530, 255);
}

void frmMainUnInstall::Form_Load() {
  phase_ = storedPhase();
  msgList->resize(pixelsFromTwips(twips(frameGeometry().width()) - 195), msgList->height());
  log_.clear();
  msgList->clear();
  append(Log::stamp() + " Disk Server Uninstall ready for action..\r\n");
  if (phase_ == kPhaseNew) return;
  txtRemoveAll->setPlainText(QStringLiteral("Continuing UnInstall of Disk Server"));
  // Alignment applies to the selected paragraphs, so the text is selected first; moving the cursor
  // then drops the selection.
  txtRemoveAll->selectAll();
  txtRemoveAll->setAlignment(Qt::AlignCenter);
  txtRemoveAll->moveCursor(QTextCursor::Start);
  cmdUnInstallAll->hide();
  cmdCancel->setText(QStringLiteral("OK"));
  // Stays disabled until completed enables it, so this button cannot close the window in the
  // middle of a continuation.
  cmdCancel->setEnabled(false);
  // The callback holds only a weak reference, so a timer that outlives the window does not keep
  // the flag alive.
  std::weak_ptr<bool> alive = alive_;
  timer_ = clock::Clock::current().startTimer(250ms, [this, alive] {
    // On the clock's timer context: the tick runs on the window's thread.
    if (auto a = alive.lock(); a && *a)
      QMetaObject::invokeMethod(this, [this] { Timer1_Timer(); }, Qt::QueuedConnection);
  });
}

void frmMainUnInstall::Timer1_Timer() {
  // A second tick may already be queued when the first is handled; timer_ is 0 by then, so the
  // removal is not started twice.
  if (timer_ == 0) return;
  // Stopped before run, which can last longer than the 250 ms interval: a purge asks for a pause
  // that long after each file.
  clock::Clock::current().stopTimer(timer_);
  timer_ = 0;
  try {
    removal_.run(installPath_, phase_);
  } catch (const std::exception&) {
    // The continuation stops; the window stays for the operator.
  }
  syncListings();
}

void frmMainUnInstall::cmdUnInstallAll_Click() {
  removal_.run(installPath_, phase_);
  syncListings();
}

void frmMainUnInstall::cmdCancel_Click() { close(); }

void frmMainUnInstall::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Form_Resize calls resize itself; the flag keeps that from entering it again.
  if (!resizing_) Form_Resize();
}

void frmMainUnInstall::Form_Resize() {
  // Read before the early return, so the fixed layout gets the path too.
  installPath_ = DiskServer::GetDiskServerInstallPath();
  if (setup_.commandLine == "RemoveVor") return;
  resizing_ = true;
  // The minimum is for the outer window, but resize takes the client size, so the frame's share is
  // subtracted.
  const QSize frame = frameGeometry().size() - size();
  double width = twips(frameGeometry().width());
  double height = twips(frameGeometry().height());
  if (width < kMinWidth || height < kMinHeight) {
    width = std::max(width, kMinWidth);
    height = std::max(height, kMinHeight);
    resize(pixelsFromTwips(width) - frame.width(), pixelsFromTwips(height) - frame.height());
  }
  // At the smallest size, 7530 by 6360, cancelTop is 5280 and msgList is 1780 high; with buttons
  // 1455 wide, Exit starts at 5805 and UnInstall at 4320, which leaves a gap of 30 twips.
  const double cancelTop = height - 1080;
  const double cancelWidth = twips(cmdCancel->width());
  place(cmdCancel, width - 1725, cancelTop, cancelWidth, twips(cmdCancel->height()));
  place(msgList, 60, 3390, width - 195, cancelTop - 3500);
  place(cmdUnInstallAll, width - 1755 - cancelWidth, height - 1080, twips(cmdUnInstallAll->width()),
        twips(cmdUnInstallAll->height()));
  resizing_ = false;
}

void frmMainUnInstall::syncListings() {
  auto fill = [](QListWidget* w, const std::vector<std::string>& names) {
    w->clear();
    for (const auto& n : names) w->addItem(QString::fromStdString(n));
  };
  fill(ZepFiles, removal_.diskServer().general().names);
  fill(OnlineCheckPT, removal_.diskServer().purge().names);
  fill(List1, removal_.diskServer().snapshot());
}

// --- Host -------------------------------------------------------------------

void frmMainUnInstall::append(std::string_view raw) {
  log_ += raw;
  // textCursor returns a copy, so inserting through it leaves a selection made in the log alone;
  // scrollToEnd is the separate step that follows the text.
  QTextCursor end = msgList->textCursor();
  end.movePosition(QTextCursor::End);
  end.insertText(shown(raw));
}

void frmMainUnInstall::scrollToEnd() {
  msgList->moveCursor(QTextCursor::End);
  msgList->ensureCursorVisible();
}

void frmMainUnInstall::repaint() {
  syncListings();
  // run works on the window's thread, so a mere update() could wait until it returned; repaint
  // paints at once. The log's viewport is a widget of its own and needs its own call.
  QWidget::repaint();
  msgList->viewport()->repaint();
}

int frmMainUnInstall::showMessageBox(std::string_view text, int style, std::string_view title) {
  return ui::showMessageBox(text, style, title);
}

// Undoes the disabling done in Form_Load; after a new uninstall the button was not disabled there
// and just changes its look.
void frmMainUnInstall::completed() {
  cmdCancel->setText(QStringLiteral("OK"));
  cmdCancel->setToolTip(QStringLiteral("Press OK to exit uninstall and return to windows."));
  txtRemoveAll->setPlainText(QStringLiteral("UnInstall Completed"));
  cmdCancel->setEnabled(true);
  cmdCancel->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 0);"));
}

void frmMainUnInstall::endProgram() {
  hide();
  // A callback from the setup takes precedence. Without one, exit only tells the event loop to
  // end, so control still returns to the caller.
  if (setup_.endProgram)
    setup_.endProgram();
  else
    QCoreApplication::exit(0);
}

}  // namespace vor::welkam

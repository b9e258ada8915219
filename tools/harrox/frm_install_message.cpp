/*
 * Shows the progress of an upgrade run that starts by itself. The constructor sets up the window
 * and a one-second timer, whose tick runs the whole batch in Update_Timer() and then enables the
 * Continue button. Two text boxes share one place, and the detail button switches between them.
 * Closing the window stops a pending timer and calls the function given for unloading the main
 * window.
 */
#include "tools/harrox/frm_install_message.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"
#include "tools/harrox/window_layout.h"

namespace vor::harrox {

using values::pixelsFromTwips;

namespace {

constexpr double kButtonWidth = 1215;  // twips
constexpr double kButtonHeight = 375;
constexpr double kStartWidth = 9000;
constexpr double kStartHeight = 6000;
// The trailing constants are in the order blue, green, red: 00FFFF has no blue and full green and
// red, which is yellow.
const QColor kYellow(255, 255, 0);   // &H0000FFFF
const QColor kDarkGrey(64, 64, 64);  // &H00404040

void styleBox(LogBox* box) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(10);
  font.setBold(true);
  box->setFont(font);
  QPalette p = box->palette();
  p.setColor(QPalette::Base, kDarkGrey);
  p.setColor(QPalette::Text, kYellow);
  box->setPalette(p);
}

}  // namespace

// Created without a parent, so it is a window of its own that the main window does not delete;
// unloadMain is how closing it reaches the main window.
frmInstallMessage::frmInstallMessage(Harrox& h, std::function<void()> unloadMain)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      h_(h), unloadMain_(std::move(unloadMain)) {
  setObjectName(QStringLiteral("frmInstallMessage"));
  setWindowTitle(QStringLiteral("Vor Database Update"));

  Image1_ = new QLabel(this);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(64, 64));
  Image1_->setGeometry(pixelsFromTwips(300), pixelsFromTwips(300), 64, 64);
  txtGenMsg_ = new LogBox(this);
  txtGenMsg_->setObjectName(QStringLiteral("txtGenMsg"));
  styleBox(txtGenMsg_);
  txtMsg_ = new LogBox(this);
  txtMsg_->setObjectName(QStringLiteral("txtMsg"));
  styleBox(txtMsg_);
  cmdDetail_ = new QPushButton(QStringLiteral("View Detail"), this);
  cmdDetail_->setObjectName(QStringLiteral("cmdDetail"));
  cmdExit_ = new QPushButton(QStringLiteral("Continue"), this);
  cmdExit_->setObjectName(QStringLiteral("cmdExit"));
  cmdExit_->setAutoDefault(false);
  cmdDetail_->setAutoDefault(false);
  // Both buttons as wide as the widest caption either shows needs, and never
  // narrower than the form's own width.
  int buttonWidth = pixelsFromTwips(kButtonWidth);
  // The captions are set for real so that sizeHint() measures them. "View Detail" must come last,
  // because the button keeps the last caption and the summary is what shows first.
  for (const QString& caption : {QStringLiteral("View Summary"), QStringLiteral("View Detail")}) {
    cmdDetail_->setText(caption);
    buttonWidth = std::max(buttonWidth, cmdDetail_->sizeHint().width());
  }
  buttonWidth = std::max(buttonWidth, cmdExit_->sizeHint().width());
  for (QPushButton* b : {cmdDetail_, cmdExit_}) b->resize(buttonWidth, pixelsFromTwips(kButtonHeight));
  connect(cmdDetail_, &QPushButton::clicked, this, [this] { cmdDetail_Click(); });
  connect(cmdExit_, &QPushButton::clicked, this, [this] { close(); });

  setMinimumSize(pixelsFromTwips(kProgressMinWidth), pixelsFromTwips(kProgressMinHeight));
  resize(pixelsFromTwips(kStartWidth), pixelsFromTwips(kStartHeight));
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  windows::bindWidget(this);

  // The load: the summary box alone, the buttons waiting for the batch.
  cmdExit_->setEnabled(false);
  txtGenMsg_->show();
  txtMsg_->hide();
  cmdDetail_->hide();
  layOut();

  // Update: once, a second after the load.
  timerEnabled_ = true;
  // The window may be gone when the timer fires or when the queued call is delivered; the QPointer
  // is then null and the tick does nothing.
  QPointer<frmInstallMessage> self(this);
  timer_ = clock::Clock::current().startTimer(std::chrono::seconds(1), [self] {
    // Queued to the application object, so the batch runs from the GUI thread's event loop,
    // whichever thread the timer calls from.
    QMetaObject::invokeMethod(qApp, [self] {
      if (self) self->Update_Timer();
    }, Qt::QueuedConnection);
  });
}

frmInstallMessage::~frmInstallMessage() { stopTimer(); }

// Can be called repeatedly; 0 stands for no timer. Clearing the flag matters as well as stopping
// the timer, since a tick already queued can no longer be withdrawn and is turned away by the test
// in Update_Timer().
void frmInstallMessage::stopTimer() {
  timerEnabled_ = false;
  if (timer_ != 0) clock::Clock::current().stopTimer(timer_);
  timer_ = 0;
}

void frmInstallMessage::Update_Timer() {
  if (!timerEnabled_) return;
  // Stopped before the batch starts, so that a further tick arriving during it cannot start a
  // second one.
  stopTimer();
  UpgradeAllDatabases(h_);
  // Comes after the batch, because the verdict sums up what the batch has reported.
  AppendVerdict(h_);
  batchDone_ = true;
  cmdDetail_->show();
  cmdExit_->setEnabled(true);
  QPalette p = cmdExit_->palette();
  p.setColor(QPalette::Button, kYellow);
  cmdExit_->setPalette(p);
  // Some styles ignore the palette's button colour, so the style sheet sets it too.
  cmdExit_->setStyleSheet(QStringLiteral("background-color: #ffff00; color: black;"));
  repaint();
}

void frmInstallMessage::cmdDetail_Click() {
  // The caption doubles as the state: it names what the next click will show. "View Detail" means
  // the summary is visible, and the click then hides it and offers "View Summary".
  if (cmdDetail_->text() != QStringLiteral("View Summary")) {
    cmdDetail_->setText(QStringLiteral("View Summary"));
    txtGenMsg_->hide();
    txtMsg_->show();
  } else {
    cmdDetail_->setText(QStringLiteral("View Detail"));
    txtGenMsg_->show();
    txtMsg_->hide();
  }
  repaint();
}

void frmInstallMessage::layOut() {
  const double width = values::twipsFromPixels(frameGeometry().width());
  const double height = values::twipsFromPixels(frameGeometry().height());
  // The button width is passed in because it depends on the captions and font; the exit button
  // stands for both, as the constructor made them equally wide.
  const ProgressLayout l = LayoutProgress(width, height, values::twipsFromPixels(cmdExit_->width()));
  // Both boxes get the same rectangle, including the hidden one, so switching between them needs
  // no new layout.
  for (LogBox* box : {txtGenMsg_, txtMsg_})
    box->setGeometry(pixelsFromTwips(l.boxes.left), pixelsFromTwips(l.boxes.top), pixelsFromTwips(l.boxes.width),
                     pixelsFromTwips(l.boxes.height));
  cmdExit_->move(pixelsFromTwips(l.exitLeft), pixelsFromTwips(l.buttonTop));
  cmdDetail_->move(pixelsFromTwips(l.detailLeft), pixelsFromTwips(l.buttonTop));
}

void frmInstallMessage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void frmInstallMessage::closeEvent(QCloseEvent* event) {
  // Closing before the first tick ends the program without upgrading.
  stopTimer();
  QWidget::closeEvent(event);
  // The function may be empty, and calling an empty std::function would throw.
  if (unloadMain_) unloadMain_();
}

}  // namespace vor::harrox

/*
 * Lets the user enter a starting bias and the range it covers, and writes the choices straight
 * into the viewer that owns the dialog. The range buttons set BiasMode as soon as they are
 * clicked, so OK only has to check the bias text, store BiasValue and, for an initial load, have
 * the viewer load the document again. BiasValue is "-1" until OK accepts a bias, and Cancel puts
 * it back. Nine characters on the clipboard are taken as the start address of a block.
 */
#include "viewer/nissel/frm_memory_bias.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/launch/launch.h"
#include "platform/ui/message_box.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/memory_bias.h"
#include "viewer/nissel/text_view.h"

namespace vor::nissel {

namespace {

// Exactly 9 characters, or 9 once blanks are trimmed from both ends.
bool nineCharacters(const std::string& s) {
  // The plain length is tested first, so a text of nine with blanks inside it passes as well. Two
  // blanks, 001234567 and one more blank pass by the second test: last 10 - first 2 + 1 = 9.
  if (s.size() == 9) return true;
  const auto first = s.find_first_not_of(' ');
  // An empty or all-blank text has no first character, and the subtraction below needs one.
  if (first == std::string::npos) return false;
  const auto last = s.find_last_not_of(' ');
  return last - first + 1 == 9;
}

}  // namespace

frmMemoryBias::frmMemoryBias(frmViewer& viewer) : QDialog(&viewer), viewer_(viewer) {
  setObjectName("frmMemoryBias");
  setWindowTitle("Memory Bias");
  setModal(true);
  setFixedSize(430, 330);

  lblBias = new QLabel("Enter Starting Bias:", this);
  lblBias->setObjectName("lblBias");
  lblBias->setGeometry(10, 14, 130, 20);
  txtBias = new QLineEdit(this);
  txtBias->setObjectName("txtBias");
  txtBias->setGeometry(145, 10, 120, 24);
  chkInitialLoad = new QCheckBox("Apply Bias to initial load", this);
  chkInitialLoad->setObjectName("chkInitialLoad");
  chkInitialLoad->setGeometry(10, 42, 250, 20);

  auto* frame = new QGroupBox("Bias Range", this);
  frame->setGeometry(10, 70, 410, 210);
  const char* captions[] = {"All", "Selection", "Block Size"};
  // The index handed to optSelection_Click becomes BiasMode: 0 all, 1 selection, 2 block.
  for (int i = 0; i < 3; ++i) {
    optSelection[static_cast<std::size_t>(i)] = new QRadioButton(captions[i], frame);
    optSelection[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optSelection_%1").arg(i));
    optSelection[static_cast<std::size_t>(i)]->setGeometry(10 + i * 100, 22, 95, 20);
    QObject::connect(optSelection[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
                     [this, i] { optSelection_Click(i); });
  }
  lblStartAddr = new QLabel("Starting Addr:", frame);
  lblStartAddr->setObjectName("lblStartAddr");
  lblStartAddr->setGeometry(10, 54, 100, 20);
  txtStartAddr = new QLineEdit(frame);
  txtStartAddr->setObjectName("txtStartAddr");
  txtStartAddr->setGeometry(110, 50, 110, 24);
  lblEnterEnd = new QLabel("Octal words:", frame);
  lblEnterEnd->setObjectName("lblEnterEnd");
  lblEnterEnd->setGeometry(10, 84, 100, 20);
  txtEndpoint = new QLineEdit(frame);
  txtEndpoint->setObjectName("txtEndpoint");
  txtEndpoint->setGeometry(110, 80, 110, 24);
  cmdLocate = new QPushButton("Locate", frame);
  cmdLocate->setObjectName("cmdLocate");
  cmdLocate->setGeometry(240, 50, 80, 26);
  cmdCalc = new QPushButton("Calculator", frame);
  cmdCalc->setObjectName("cmdCalc");
  cmdCalc->setGeometry(240, 80, 80, 26);
  lblExample = new QLabel(
      "Starting Addr: Any 9 digit memory address. If you select a memory location this will be inserted into the "
      "starting addres field.  The starting bias must also be entered.",
      frame);
  lblExample->setObjectName("lblExample");
  lblExample->setWordWrap(true);
  lblExample->setGeometry(10, 114, 390, 86);

  cmdOK = new QPushButton("Ok", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(240, 292, 85, 28);
  cmdcancel = new QPushButton("Cancel", this);
  cmdcancel->setObjectName("cmdcancel");
  cmdcancel->setGeometry(335, 292, 85, 28);

  QObject::connect(chkInitialLoad, &QCheckBox::clicked, this, [this] { chkInitialLoad_Click(); });
  QObject::connect(cmdLocate, &QPushButton::clicked, this, [this] { cmdLocate_Click(); });
  QObject::connect(cmdCalc, &QPushButton::clicked, this, [this] { cmdCalc_Click(); });
  QObject::connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(cmdcancel, &QPushButton::clicked, this, [this] { cmdcancel_Click(); });
  QObject::connect(txtEndpoint, &QLineEdit::textChanged, this, [this] { txtEndpoint_Change(); });

  chkInitialLoad->setChecked(false);
  optSelection[0]->setChecked(true);
  // setChecked does not emit clicked, so the handler is called by hand to disable the block fields
  // and set the mode.
  optSelection_Click(0);
  viewer_.BiasValue = "-1";
  viewer_.BiasMode = 0;
}

void frmMemoryBias::optSelection_Click(int index) {
  viewer_.BiasMode = index;
  const bool block = index == 2;
  lblExample->setVisible(block);
  for (QWidget* w : std::initializer_list<QWidget*>{lblEnterEnd, txtEndpoint, cmdCalc, cmdLocate, lblStartAddr, txtStartAddr})
    w->setEnabled(block);
  if (!block) return;
  txtStartAddr->setFocus();
  // The clipboard is left as it is here, while cmdLocate_Click empties it after taking the
  // address.
  const std::string clip = viewer_.clipboardContents();
  if (nineCharacters(clip)) txtStartAddr->setText(fromAnsi(clip));
}

void frmMemoryBias::chkInitialLoad_Click() {
  if (chkInitialLoad->isChecked()) {
    // Mode 3 stands in for the range while the box is checked. With Selection chosen, 1 is saved
    // and 3 is set; clearing the box brings back 1.
    viewer_.SavedBiasMode = viewer_.BiasMode;
    viewer_.BiasMode = 3;
  } else {
    viewer_.BiasMode = viewer_.SavedBiasMode;
  }
}

void frmMemoryBias::txtEndpoint_Change() {
  const QString text = txtEndpoint->text();
  // An emptied field counts 0.
  if (text.isEmpty() || octalValue(text.toStdString())) return;
  QApplication::beep();
  // setText emits textChanged, so this handler runs again on the shortened text. A pasted text
  // loses characters from its end, with a beep for each, until octalValue accepts the rest or the
  // field is empty.
  txtEndpoint->setText(text.left(text.size() - 1));
  txtEndpoint->setCursorPosition(static_cast<int>(txtEndpoint->text().size()));
}

void frmMemoryBias::cmdCalc_Click() {
  // Started and left alone: whether it runs is not this dialog's concern.
  launch::start("xcalc", {}, QDir::homePath().toStdString());
}

void frmMemoryBias::cmdLocate_Click() {
  const std::string clip = viewer_.clipboardContents();
  if (nineCharacters(clip)) {
    txtStartAddr->setText(fromAnsi(clip));
    // Emptied so that a later Locate, also the one cmdOK_Click makes, does not write the same
    // address over what has been typed since.
    QApplication::clipboard()->clear();
  }
  viewer_.locateBlock(toAnsi(txtStartAddr->text()), toAnsi(txtEndpoint->text()));
}

void frmMemoryBias::cmdOK_Click() {
  if (txtBias->text().isEmpty()) txtBias->setText("0");
  const BiasEntry entry = checkBiasEntry(txtBias->text().toStdString());
  if (!entry.ok) {
    // A refused bias leaves the dialog open and drops a value accepted before.
    viewer_.BiasValue = "-1";
    ui::showMessageBox(entry.message, ui::kIconInformation, entry.title);
    txtBias->setFocus();
    return;
  }
  viewer_.BiasValue = entry.value;
  if (chkInitialLoad->isChecked()) {
    // The address has to be set before cmbAddress_Click, which loads the document again at once.
    viewer_.setInitialLoadAddress(static_cast<std::int32_t>(entry.number));
    viewer_.cmbAddress_Click();
  } else {
    // -1 means that no bias waits for the next listing, as startConversion tests it.
    viewer_.setInitialLoadAddress(-1);
  }
  // The block is located from the fields as they stand at OK, even when Locate was not pressed.
  if (viewer_.BiasMode == 2) cmdLocate_Click();
  accept();
}

void frmMemoryBias::cmdcancel_Click() {
  // The range buttons have already changed the viewer, so Cancel has to reset it.
  viewer_.BiasValue = "-1";
  viewer_.BiasMode = 0;
  reject();
}

void frmMemoryBias::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Hiding follows both OK and Cancel, so the repaint for the new bias sits here once.
  viewer_.view()->viewport()->update();
}

}  // namespace vor::nissel

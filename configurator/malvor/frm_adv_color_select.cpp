/*
 * Builds and runs the colour dialog of one device: three editable selectors for input text, output
 * text and background, each with a swatch and a Browse button. The constructor fills the selectors
 * and presets them from the stored texts. After that the selector's text is what OK checks and
 * stores, while the swatch holds the matching colour number. OK writes straight to the recordset
 * for an edited device; for a new one the choices stay on the hidden dialog, to be read later.
 * Both ways of leaving hide the window, and end its modal loop only if it is modal.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <fmt/format.h>

#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/clock/clock.h"
#include "platform/ui/change_events.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/message_box.h"
#include "platform/values/twips.h"

namespace vor::malvor {

namespace {

// The name, caption, tip and place tables share one index, which is also the ColorSelector value
// cast by at(). Reordering one table, or the enum, means reordering them all.
constexpr const char* kSelectorNames[3] = {"comboInputText", "comboOutPutText", "comboOutPutBkgd"};
constexpr const char* kSwatchNames[3] = {"InputColor", "OutputColor", "BackGround"};
constexpr const char* kBrowseNames[3] = {"cmdBrowseInput", "cmdBrowseOutput", "cmdBrowseBK"};
constexpr const char* kBrowseCaptions[3] = {"Browse Input", "Browse Output", "Browse Background"};
constexpr const char* kTips[3] = {"Select any desired Input Text color or Browse for Color",
                                  "Select any desired Output Text color or Browse for Color",
                                  "Select any desired Output Bkgd Color or Browse for Color"};
// left, top, width, height in twips
constexpr int kSelectorPlace[3][4] = {{195, 1260, 1965, 330}, {2640, 1245, 1836, 330}, {4980, 1245, 1905, 330}};
constexpr int kSwatchPlace[3][4] = {{2175, 1245, 405, 345}, {4485, 1245, 405, 345}, {6885, 1245, 405, 345}};
constexpr int kBrowsePlace[3][4] = {{405, 1620, 1395, 345}, {2700, 1620, 1605, 345}, {5070, 1620, 2010, 345}};
constexpr const char* kColorErrorTitle = "Error in color Selections";
constexpr const char* kBackgroundClash = "Error in color selection. Check Input/Output to Background colors";

// Fifteen twips make a pixel, and integer division drops the rest: the output selector's width of
// 1836 twips gives 122 pixels.
int px(int twips) { return twips / 15; }
void place(QWidget* w, const int (&r)[4]) { w->setGeometry(px(r[0]), px(r[1]), px(r[2]), px(r[3])); }

int at(ColorSelector which) { return static_cast<int>(which); }

}  // namespace

// Creates the controls first and loads them afterwards, because the presets at the end need the
// selectors, swatches and click handlers in place.
frmAdvColorSelect::frmAdvColorSelect(Malvor& m, QWidget* parent, const std::string& deviceType,
                                     const std::optional<StoredColors>& row)
    : QDialog(parent), m_(m) {
  setObjectName(QStringLiteral("frmAdvColorSelect"));
  setWindowIcon(DeviceIcon(9));
  setWindowTitle(QStringLiteral("Kestra Vor Configuration - Advanced Configuration (I/O Device)"));
  setFixedSize(px(7410), px(2970));

  auto* note = new QLabel(
      QStringLiteral("*Note:Input colors are ignored for the RO Typer and Line Printer emulations."), this);
  note->setObjectName(QStringLiteral("lblColorStatement"));
  note->setWordWrap(true);
  place(note, {180, 45, 6870, 645});
  lblInputText_ = new QLabel(QStringLiteral("*INPUT Text:"), this);
  lblInputText_->setObjectName(QStringLiteral("lblInputText"));
  place(lblInputText_, {300, 945, 975, 210});
  auto* label2 = new QLabel(QStringLiteral("OUTPUT Text:"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  place(label2, {3255, 945, 1095, 210});
  auto* label3 = new QLabel(QStringLiteral("BackGround Color:"), this);
  label3->setObjectName(QStringLiteral("Label3"));
  place(label3, {5565, 945, 1545, 210});

  for (int i = 0; i < 3; ++i) {
    combos_[i] = new QComboBox(this);
    combos_[i]->setObjectName(QLatin1String(kSelectorNames[i]));
    ui::makeEditable(*combos_[i]);
    combos_[i]->setInsertPolicy(QComboBox::NoInsert);
    place(combos_[i], kSelectorPlace[i]);
    swatches_[i] = new QLabel(this);
    swatches_[i]->setObjectName(QLatin1String(kSwatchNames[i]));
    swatches_[i]->setFrameShape(QFrame::Box);
    swatches_[i]->setAutoFillBackground(true);
    place(swatches_[i], kSwatchPlace[i]);
    setSwatch(static_cast<ColorSelector>(i), 16777215);
    browse_[i] = new QPushButton(QLatin1String(kBrowseCaptions[i]), this);
    browse_[i]->setObjectName(QLatin1String(kBrowseNames[i]));
    // Browse opens up only when selectorClick sees the custom entry; a listed colour closes it
    // again.
    browse_[i]->setEnabled(false);
    place(browse_[i], kBrowsePlace[i]);
    const auto which = static_cast<ColorSelector>(i);
    ui::onClick(combos_[i], [this, which] { selectorClick(which); });
    connect(browse_[i], &QPushButton::clicked, this, [this, which] { Browse_Click(which); });
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  place(ok, {4950, 2355, 1065, 480});
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  place(cancel, {6075, 2355, 1065, 480});
  connect(ok, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // The tab order runs through the selectors from left to right and then back through the Browse
  // buttons, from background to input.
  QWidget* order[] = {combos_[0], combos_[1], combos_[2], browse_[2], browse_[1], browse_[0], ok, cancel};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Load.
  for (int i = 0; i < 3; ++i) {
    combos_[i]->setToolTip(QString::fromUtf8(kTips[i]));
    // Adding the first item to an empty combo box makes it current, which would look like a user's
    // choice. The blocker lasts for one pass of this loop, so the presets further down run with
    // signals on.
    QSignalBlocker quiet(combos_[i]);
    for (auto e : kColorEntries) combos_[i]->addItem(QString::fromUtf8(e.data(), static_cast<qsizetype>(e.size())));
    combos_[i]->setCurrentIndex(-1);
    combos_[i]->setEditText(QString());
  }
  // These two emulations ignore input colours. Their input selector is disabled and stays blank,
  // and a stored input colour is not shown.
  const bool noInput = deviceType == "LINE PRINTER" || deviceType == "RO TYPER";
  combos_[0]->setEnabled(!noInput);
  lblInputText_->setEnabled(!noInput);
  const std::optional<std::string> none;
  if (!noInput) preset(ColorSelector::Input, row ? row->input : none);
  // A new device has no row to decode, so its input entry is set here, after the preset, and this
  // choice is the one that stands.
  if (!row) combos_[0]->setCurrentIndex(noInput ? -1 : DefaultColorEntry(ColorSelector::Input));
  preset(ColorSelector::Output, row ? row->output : none);
  preset(ColorSelector::Background, row ? row->background : none);
}

QComboBox* frmAdvColorSelect::selector(ColorSelector which) const { return combos_[at(which)]; }
std::int32_t frmAdvColorSelect::swatch(ColorSelector which) const { return colors_[at(which)]; }

// Keeps the number in colors_ and the painted label in step; change a swatch only through here,
// since OK passes the background's number on from colors_.
void frmAdvColorSelect::setSwatch(ColorSelector which, std::int32_t color) {
  colors_[at(which)] = color;
  QPalette p = swatches_[at(which)]->palette();
  p.setColor(QPalette::Window, ui::fromBgr(color));
  swatches_[at(which)]->setPalette(p);
}

// Selects the decoded entry first and adjusts afterwards, since setCurrentIndex replaces the edit
// text. Only a custom colour sets the swatch here; for a listed one that is left to selectorClick.
void frmAdvColorSelect::preset(ColorSelector which, const std::optional<std::string>& stored) {
  const DecodedColor d = DecodeColor(stored, which);
  QComboBox* c = combos_[at(which)];
  c->setCurrentIndex(d.entry);
  if (d.entry == kCustomEntry) {
    // The length test asks for something after the seven characters of "Custom:". "Custom:255" has
    // ten and gets its number back on the selector, while a plain "Custom" has six and stays as it
    // is.
    setSwatch(which, d.color);
    // A stored custom colour keeps its number on the selector, so that OK
    // stores it again rather than refusing a bare "Custom".
    if (stored && stored->size() >= 8) c->setEditText(QString::fromStdString(fmt::format("Custom:{}", d.color)));
  }
}

void frmAdvColorSelect::selectorClick(ColorSelector which) {
  const int i = combos_[at(which)]->currentIndex();
  // No entry is current when the text was cleared or came from Browse_Click, so swatch and button
  // keep their state.
  if (i < 0) return;
  if (i < kCustomEntry) {
    setSwatch(which, kColorNumbers[i]);
    browse_[at(which)]->setEnabled(false);
  } else {
    // The swatch is left alone: the custom entry has no number of its own until one is browsed
    // for.
    browse_[at(which)]->setEnabled(true);
  }
}

void frmAdvColorSelect::Browse_Click(ColorSelector which) {
  try {
    ui::ColorDialogRequest r;
    // The chooser opens on the colour last picked for any of the three selectors, black at first;
    // CCRGBInit is what makes it use this value.
    r.color = lastChosen_;
    r.flags = ui::cdl::CCRGBInit;
    r.cancelError = true;
    const ui::ColorDialogResult chosen = ui::showColor(r);
    if (chosen.cancelled) return;
    lastChosen_ = chosen.color;
    setSwatch(which, chosen.color);
    QComboBox* c = combos_[at(which)];
    // Clearing the index also clears the edit text, so the "Custom:" text must be set second.
    // Signals are held back so that the handler doesn't take this for a choice from the list.
    QSignalBlocker quiet(c);
    c->setCurrentIndex(-1);
    c->setEditText(QString::fromStdString(fmt::format("Custom:{}", chosen.color)));
  } catch (const std::exception&) {
    // A cancelled or failed chooser changes nothing.
  }
}

// Adds a dated line to the main window's messages; with no main window the fault is dropped.
void frmAdvColorSelect::logFault(const std::string& description) {
  if (m_.main)
    m_.main->AppendMessageText(GeneralDate(clock::Clock::current().wallNow()) + "..Message=" + description +
                               std::string(kCrLf));
}

void frmAdvColorSelect::cmdOK_Click() {
  const std::string input = combos_[0]->currentText().toStdString();
  const std::string output = combos_[1]->currentText().toStdString();
  const std::string background = combos_[2]->currentText().toStdString();
  constexpr int kBox = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;
  // A bare "Custom" carries no number to store. Input and output are refused here, while a bare
  // background passes, because its swatch number goes to ColorTextToStore below.
  if (input == "Custom") {
    ui::showMessageBox("A Custom Color for InputText is Requested But No Color Selected.", kBox, kColorErrorTitle);
    return;
  }
  if (output == "Custom") {
    ui::showMessageBox("A Custom Color for OutPutText is Requested But No Color Selected.", kBox, kColorErrorTitle);
    return;
  }
  // Texts are compared, not colour numbers: "Custom:255" clashes only with another "Custom:255".
  if (input == background || output == background) {
    ui::showMessageBox(kBackgroundClash, kBox, kColorErrorTitle);
    return;
  }
  // A new device takes its colours when the editor stores it.
  if (m_.DeviceEditMode == 1) {
    // Edit works on the recordset's current row, so the shared recordset must already stand on the
    // edited device when OK is clicked.
    db::Recordset& rs = m_.connection.recordset();
    try {
      rs.Edit();
      rs.Fields("Input_Text_Color") = input;
      rs.Fields("Output_Text_Color") = output;
      rs.Fields("Background_Color") = ColorTextToStore(background == "Custom" ? "Custom" : background, colors_[2]);
      rs.Update();
    } catch (const std::exception& e) {
      try {
        // Drops the half-made edit so that the recordset isn't left in edit mode. This can throw
        // too, for instance if Edit itself failed, and the first fault is the one worth logging.
        rs.CancelUpdate();
      } catch (const std::exception&) {
      }
      logFault(configdb::FaultDescription(e));
    }
  }
  hide();
  // done() sets the result and ends exec(). A dialog shown without a modal loop is just hidden,
  // and its selectors can still be read.
  if (isModal()) done(QDialog::Accepted);
}

void frmAdvColorSelect::cmdCancel_Click() {
  // Only a new device's choices live on: an edited device has nothing to
  // check, its stored colours stay as they are.
  if (m_.DeviceEditMode != 1) {
    const QString background = combos_[2]->currentText();
    // The same text comparison as in OK, but a bare "Custom" isn't looked for; on a clash the
    // dialog stays open.
    if (combos_[0]->currentText() == background || combos_[1]->currentText() == background) {
      ui::showMessageBox(kBackgroundClash, ui::kOkOnly, kColorErrorTitle);
      return;
    }
  }
  hide();
  if (isModal()) done(QDialog::Rejected);
}

}  // namespace vor::malvor

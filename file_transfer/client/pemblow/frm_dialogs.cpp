/*
 * Holds four dialogs, each built in its constructor: a delete question, a rename box, a table of
 * file properties and a help text. They share ClientState, which carries values both ways: the
 * delete and rename dialogs write the user's answer there, while the table takes its folder and
 * file names from the Explorer view and the help text its path from it. The properties dialog also
 * puts its column widths and window place in the user settings when it closes, and reads the
 * widths back when the table is next filled.
 */
#include "file_transfer/client/pemblow/frm_dialogs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/settings/user_settings.h"
#include "platform/ui/column_widths.h"
#include "platform/ui/geometry.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"

namespace vor::pemblow {
namespace {

QString dlgText(const std::string& s) { return QString::fromStdString(s); }
int dlgPx(double twips) { return values::pixelsFromTwips(twips); }
double dlgTwips(int pixels) { return values::twipsFromPixels(pixels); }

QPushButton* dlgButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

struct PropertyColumn {
  const char* key;
  const char* header;
  const char* setting;
};
// The order here is the column order: ProcessFileProperties fills cells 0 to 5 by number and the
// widths are read and written by the same index, so a moved entry needs its setText call moved
// too.
constexpr std::array<PropertyColumn, 6> kPropertyColumns{{{"Name", "File Name", "Name"},
                                                         {"Size", "File Size", "FileSize"},
                                                         {"FType", "File Type", "FileType"},
                                                         {"Created", "Created", "Created"},
                                                         {"Access", "Accessed", "Accessed"},
                                                         {"Modified", "Modified", "Modified"}}};
constexpr const char* kPropertiesSection = "ZepFP";

std::string dlgDate(const QDateTime& when) {
  if (!when.isValid()) return {};
  return values::formatGeneralDate(values::oleFromTimePoint(std::chrono::system_clock::time_point(
      std::chrono::milliseconds(when.toMSecsSinceEpoch()))));
}

// A width stored in twips; none when the key is missing or holds no number.
std::optional<double> dlgStoredTwips(const char* key) {
  const std::string text = settings::readUserSetting(kProgramName, kPropertiesSection, key, "");
  try {
    // stod reads a leading number and throws when there is none or it is out of range; both faults
    // end as no width. The test for empty spares the common missing key an exception.
    if (!text.empty()) return std::stod(text);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// ---- frmYesNoAllDelete ----------------------------------------------------------------------

frmYesNoAllDelete::frmYesNoAllDelete(ClientState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmYesNoAllDelete"));
  setWindowTitle(QStringLiteral("Delete"));
  setModal(true);
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  auto* message = new QLabel(
      QStringLiteral("Deleting Zep Files is not recoverable. Would you like to delete the existing file?"), this);
  message->setObjectName(QStringLiteral("Deletemsg"));
  message->setWordWrap(true);
  auto* fileName = new QLabel(this);
  fileName->setObjectName(QStringLiteral("FileName"));
  auto* text = new QVBoxLayout;
  text->addWidget(message);
  text->addWidget(fileName);
  auto* top = new QHBoxLayout;
  top->addWidget(image, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  const std::pair<const char*, const char*> captions[] = {
      {"cmdYes", "&Yes"}, {"cmdNo", "&No"}, {"cmdYesToall", "Yes to &All"}, {"cmdcancel", "&Cancel"}};
  const std::int32_t answers[] = {kDeleteYes, kDeleteNo, kDeleteYesToAll, kDeleteCancel};
  for (std::size_t i = 0; i < 4; ++i) {
    auto* b = dlgButton(this, captions[i].first, captions[i].second);
    // With auto-default left on, a bare Enter could answer a question about an unrecoverable
    // delete.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, a = answers[i]] { answer(a); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  resize(dlgPx(6000), dlgPx(2200));

  // Cleared for each new question, so an earlier Yes to All does not carry over.
  state_.DeleteYesToAll = false;
  try {
    fileName->setText(dlgText(state_.frmFileTransfer().Text("cbFileName")));
  } catch (const std::exception&) {
  }
}

// All four buttons end in accept(), Cancel among them, so the dialog's result does not tell them
// apart; DeleteAnswer does.
void frmYesNoAllDelete::answer(std::int32_t value) {
  state_.DeleteAnswer = value;
  if (value == kDeleteYesToAll) state_.DeleteYesToAll = true;
  accept();
}

// ---- frmRename --------------------------------------------------------------------------------

frmRename::frmRename(ClientState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmRename"));
  setWindowTitle(QStringLiteral("Rename"));
  setModal(true);
  txtRename_ = new QLineEdit(this);
  txtRename_->setObjectName(QStringLiteral("txtRename"));
  auto* ok = dlgButton(this, "cmdOK", "OK");
  auto* cancel = dlgButton(this, "cmdcancel", "Cancel");
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtRename_);
  layout->addLayout(buttons);
  // RenameText serves as input and output: it fills the box below and is replaced, in upper case,
  // on OK alone, so Cancel leaves the old name there.
  connect(ok, &QPushButton::clicked, this, [this] {
    state_.RenameText = values::toUpperCase(txtRename_->text().toStdString());
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  txtRename_->setText(dlgText(state_.RenameText));
  txtRename_->selectAll();
}

void frmRename::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  txtRename_->setFocus();
}

// ---- frmFileProperties ---------------------------------------------------------------------------

frmFileProperties::frmFileProperties(ClientState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmFileProperties"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("FilePropertiesList"));
  list_->setRootIsDecorated(false);
  resize(dlgPx(9000), dlgPx(4000));
  list_->move(dlgPx(3), dlgPx(3));
  list_->resize(width() - dlgPx(100), height() - dlgPx(350));
  ProcessFileProperties();
}

void frmFileProperties::ProcessFileProperties() {
  list_->clear();
  list_->setColumnCount(0);
  QStringList headers;
  for (const auto& c : kPropertyColumns) headers << QString::fromUtf8(c.header);
  list_->setHeaderLabels(headers);
  std::vector<bool> stored;  // the columns whose widths the settings hold
  for (int i = 0; i < static_cast<int>(kPropertyColumns.size()); ++i) {
    const auto twips = dlgStoredTwips(kPropertyColumns[static_cast<std::size_t>(i)].setting);
    // 50 twips is a placeholder of about 3 pixels at 96 dpi; the fit at the end widens it for the
    // columns marked false in `stored`.
    ui::setColumnWidthTwips(*list_->header(), i, twips.value_or(50));
    stored.push_back(twips.has_value());
  }
  // However the rows end up, a column with no stored width shows its caption
  // and its cells whole; a stored width is the user's and stays as it is.
  const auto fit = qScopeGuard([this, stored] { ui::fitColumnsToTexts(*list_, stored); });
  // From here on a return or a fault still runs the fit, so without an explorer the window shows
  // its captions whole and no rows.
  ExplorerView* explorer = state_.Explorer();
  if (!explorer) return;
  const std::string folder = explorer->FolderPath();
  const QMimeDatabase types;
  for (const auto& name : explorer->FileListNames()) {
    try {
      // Avoids a doubled slash: /a and b give /a/b, and the root / and b give /b.
      const std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
      const QFileInfo info(dlgText(path));
      // The names may be older than the disk: a file gone since then gets no row, and neither does
      // a folder.
      if (!info.exists() || !info.isFile()) continue;
      auto* row = new QTreeWidgetItem(list_);
      row->setText(0, dlgText(name));
      row->setText(1, QString::number(info.size()));
      row->setText(2, types.mimeTypeForFile(info).comment());
      const QDateTime born = info.birthTime();
      // Some file systems record no creation time; the time of the last metadata change then
      // stands in.
      row->setText(3, dlgText(dlgDate(born.isValid() ? born : info.metadataChangeTime())));
      row->setText(4, dlgText(dlgDate(info.lastRead())));
      row->setText(5, dlgText(dlgDate(info.lastModified())));
    } catch (const std::exception& e) {
      // A fault costs just this file, and the loop goes on. Reporting it can fail too, so that has
      // its own catch; the panels keep the latest fault.
      try {
        explorer->SetPanelText(1, e.what());
        explorer->SetPanelText(2, std::to_string(FaultNumber(e)));
      } catch (const std::exception&) {
      }
    }
  }
}

void frmFileProperties::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  list_->resize(std::max(0, width() - dlgPx(100)), std::max(0, height() - dlgPx(400)));
}

// Accept and reject both pass through done(), so either way of closing saves. The saved widths
// count as stored the next time, and the fit then leaves those columns alone. Saving precedes the
// base call, which hides the window.
void frmFileProperties::done(int result) {
  for (int i = 0; i < static_cast<int>(kPropertyColumns.size()); ++i)
    settings::writeUserSetting(kProgramName, kPropertiesSection, kPropertyColumns[static_cast<std::size_t>(i)].setting,
                          values::signedNumberText(values::Variant(ui::columnWidthTwips(*list_->header(), i))));
  const std::pair<const char*, double> place[] = {{"frmH", dlgTwips(frameGeometry().height())},
                                                  {"frmW", dlgTwips(frameGeometry().width())},
                                                  {"frmL", dlgTwips(frameGeometry().x())},
                                                  {"frmT", dlgTwips(frameGeometry().y())}};
  for (const auto& [key, value] : place)
    settings::writeUserSetting(kProgramName, kPropertiesSection, key, values::signedNumberText(values::Variant(value)));
  QDialog::done(result);
}

// ---- frmHelpView ------------------------------------------------------------------------------------

frmHelpView::frmHelpView(ClientState& state, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmHelpView"));
  setWindowTitle(QStringLiteral("Memory Transfer Help Format"));
  setModal(true);
  helpText_ = new QTextEdit(this);
  helpText_->setObjectName(QStringLiteral("HelpText"));
  helpText_->setReadOnly(true);
  helpText_->setLineWrapMode(QTextEdit::NoWrap);
  helpText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Both children must exist before the resize below, since resizeEvent uses them.
  ok_ = dlgButton(this, "cmdOK", "Ok");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  resize(dlgPx(9600), dlgPx(7200));
  // A missing help file leaves the box empty; the window opens all the same.
  std::ifstream in(state.InstallPath + "Bin/MemoryHelp.txt", std::ios::binary);
  // InstallPath is joined to the file name as it stands, so it has to end in a separator. A stream
  // that did not open yields no characters and str() is empty.
  std::stringstream text;
  text << in.rdbuf();
  helpText_->setPlainText(dlgText(text.str()));
}

// The text leaves a strip of 1320 twips at the bottom; the button starts 1195 above the edge, so
// 125 twips separate them.
void frmHelpView::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  helpText_->setGeometry(0, 0, std::max(0, width() - dlgPx(195)), std::max(0, height() - dlgPx(1320)));
  ok_->move(std::max(0, width() - dlgPx(1600)), std::max(0, height() - dlgPx(1195)));
}

}  // namespace vor::pemblow

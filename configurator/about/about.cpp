/*
 * Builds the About box of each program in the suite from a table of per-program texts and rules.
 * LoadAboutTexts picks the program's row, reads the file version from the executable and the
 * release text from the registry, and returns plain strings without creating a widget. The
 * dialog's constructor calls it once, keeps the result in texts_ and builds its labels and buttons
 * from that. Missing version data does not stop the box: it shows zeros, and the release rule of
 * the row decides what stands in for a missing registry entry.
 */
#include "configurator/about/about.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <vector>

#include "platform/sysinfo/version_info.h"
#include "platform/ui/message_box.h"

namespace vor::about {
namespace {

using install::kFailedRegistryVersion;
using install::kNoRegistryVersion;
using install::ReleaseTextRule;

// Release texts read by the programs themselves: "NO_REGISTRY_VERSION" for a
// key or value that is missing.
constexpr ReleaseTextRule kOwnRule{};
// The file transfer programs' boxes: an empty text when the key is missing.
constexpr ReleaseTextRule kFileTransferRule{settings::KEY_READ, "", kNoRegistryVersion, kFailedRegistryVersion};
// Through the configuration data control: "FAILED_REGISTRY_VERSION" when the
// key is missing.
constexpr ReleaseTextRule kControlRule{settings::KEY_READ, kFailedRegistryVersion, kNoRegistryVersion,
                                       kFailedRegistryVersion};

// An empty caption or title means that the running program's own title is used. The first row also
// serves any program that is not listed, so its position matters. The final flag decides whether
// the box gets a system information button.
constexpr AboutRow kRows[] = {
    {AboutProgram::Configurator, "", "", "Malvor", "Malvor", kOwnRule, kSuiteName, false},
    {AboutProgram::Executive, "", "", "Ostran", "Ostran", kOwnRule, kSuiteName, false},
    {AboutProgram::UpgradeTool, "", "", "Malvor", "Malvor", kOwnRule, "Vor Database Migration Utility", true},
    {AboutProgram::FileTransferClient, "About Zep File Transfer", "Zep File Transfer", "FileTransfer", "FT",
     kFileTransferRule, kSuiteName, false},
    {AboutProgram::FileViewer, "About File Viewer", "File Viewer ", "FileTransfer", "FT", kFileTransferRule,
     kSuiteName, false},
    {AboutProgram::LinePrinterClient, "", "", "Quorrel", "LP", kControlRule, kSuiteName, false},
    {AboutProgram::Lyr2Station, "", "Lyr-2", "Lyr2", "Lyr2", kControlRule, kSuiteName, true},
    {AboutProgram::Lyr1Station, "", "Lyr-1", "Lyr1", "Lyr1", kControlRule, kSuiteName, true},
};

// The whole part must be digits: "48" gives 48, while an empty part, "4b" or a number too large
// gives 0.
unsigned long numberOf(std::string_view part) {
  unsigned long n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  return ec == std::errc() && end == part.data() + part.size() ? n : 0;
}

// Qt knows the program's path only once an application object exists; without one, the Linux link
// to the running executable is used.
std::string ownProgramPath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
  return "/proc/self/exe";
}

}  // namespace

// The reference points into the constant table, so it stays valid for the whole run.
const AboutRow& aboutRow(AboutProgram program) {
  for (const auto& row : kRows)
    if (row.program == program) return row;
  return kRows[0];
}

std::string VersionLabel(std::string_view fileVersion) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = fileVersion.find('.');
    parts.push_back(fileVersion.substr(0, dot));
    // Must leave before the line below: npos plus one wraps to 0, so nothing would be removed and
    // the loop would not end.
    if (dot == std::string_view::npos) break;
    fileVersion.remove_prefix(dot + 1);
  }
  auto part = [&](std::size_t i) { return i < parts.size() ? numberOf(parts[i]) : 0UL; };
  const unsigned long revision = parts.size() >= 4 ? part(3) : part(2);
  return fmt::format("Version {}.{}.{}", part(0), part(1), revision);
}

AboutTexts LoadAboutTexts(AboutProgram program, std::string_view programTitle, const std::string& programPath) {
  const AboutRow& row = aboutRow(program);
  AboutTexts t;
  t.caption = row.caption.empty() ? "About " + std::string(programTitle) : std::string(row.caption);
  t.title = row.title.empty() ? std::string(programTitle) : std::string(row.title);
  const auto read = sysinfo::readVersionInfo(programPath);
  // Points into read, which therefore has to live until the label is made. It is null when the
  // file cannot be read or has no FileVersion entry.
  const std::string* fileVersion = read.ok() ? read.info.value("FileVersion") : nullptr;
  t.version = VersionLabel(fileVersion ? *fileVersion : std::string_view());
  t.release = "Release: " + install::GetRegistryReleaseText(row.releaseKey, row.releaseValue, row.release);
  t.label1 = row.label1;
  t.label2 = kNotice;
  t.systemInformation = row.systemInformation;
  return t;
}

frmAbout::frmAbout(AboutProgram program, QWidget* parent, AboutOptions options) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  // Closing only hides the dialog; whoever created it still owns it and decides when it is
  // destroyed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  const std::string title = options.programTitle.empty() ? ui::appTitle() : options.programTitle;
  // Loaded before any widget is made, since the caption, the labels and the choice of buttons all
  // come from it.
  texts_ = LoadAboutTexts(program, title, options.programPath.empty() ? ownProgramPath() : options.programPath);
  setWindowTitle(QString::fromStdString(texts_.caption));
  // Set before the dialog is shown, because changing window flags on a visible widget hides it.
  if (options.topmost) setWindowFlag(Qt::WindowStaysOnTopHint, true);

  // Each label is a child of the dialog, which deletes it, and carries an object name by which it
  // can be found.
  auto label = [this](const char* name, const std::string& text) {
    auto* l = new QLabel(QString::fromStdString(text), this);
    l->setObjectName(QLatin1String(name));
    return l;
  };
  auto* lblTitle = label("lblTitle", texts_.title);
  QFont big = lblTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblTitle->setFont(big);
  auto* lblVersion = label("lblVersion", texts_.version);
  auto* lblProdVersion = label("lblProdVersion", texts_.release);
  auto* label1 = label("Label1", texts_.label1);
  auto* label2 = label("Label2", texts_.label2);

  auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cmdOK);
  // For the other programs the button does not exist at all, so a lookup of cmdSysInfo finds
  // nothing there.
  if (texts_.systemInformation) {
    auto* cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::showSystemInformation);
    buttons->addWidget(cmdSysInfo);
  }
  buttons->addStretch();

  auto* textColumn = new QVBoxLayout;
  for (QLabel* l : {lblTitle, lblVersion, lblProdVersion, label1, label2}) textColumn->addWidget(l);
  textColumn->addStretch();
  // Given the dialog as parent, this becomes its main layout; the two columns are then added to
  // it, and the text column takes the spare width.
  auto* row = new QHBoxLayout(this);
  row->addLayout(textColumn, 1);
  row->addLayout(buttons);
  setMinimumWidth(360);
}

// Gathers no system data: it shows a fixed notice with an OK button.
void frmAbout::showSystemInformation() {
  ui::showMessageBox(kSystemInformationUnavailable, ui::kOkOnly | ui::kIconInformation);
}

}  // namespace vor::about

// The suite's About box, frmAbout: the program's title, its build version
// (from the program's version record) and its release text (from the
// machine hive, where setup leaves one per program). Eight programs carry
// it; each is a row here, with its own title, release key and extras:
//
//   vor::about::frmAbout box(vor::about::AboutProgram::Configurator, mainWindow);
//   box.show();   // or exec() for a modal box
//
// Controls (object names): lblTitle, lblVersion, lblProdVersion, Label1,
// Label2, cmdOK (closes the box) and, for the display stations and the
// upgrade tool, cmdSysInfo.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

#include "configurator/common/install_settings.h"

class QLabel;
class QPushButton;

namespace vor::about {

enum class AboutProgram {
  Configurator,
  Executive,
  UpgradeTool,
  FileTransferClient,
  FileViewer,
  LinePrinterClient,
  Lyr2Station,
  Lyr1Station,
};

// How one program fills its box.
struct AboutRow {
  AboutProgram program;
  std::string_view caption;  // the window caption; empty: "About " & the program title
  std::string_view title;    // lblTitle; empty: the program title
  // The release text: value `releaseValue` of "...\Release Numbers\<releaseKey>",
  // read with `release` (the key is always opened for reading).
  std::string_view releaseKey;
  std::string_view releaseValue;
  install::ReleaseTextRule release;
  std::string_view label1;  // the suite's name, or the tool's
  bool systemInformation;   // a system information button
};

// The row of a program.
const AboutRow& aboutRow(AboutProgram program);

inline constexpr std::string_view kSuiteName = "Kestra Vor Emulation Suite";
inline constexpr std::string_view kNotice = "Brakmoor. All rights reserved.";
inline constexpr std::string_view kSystemInformationUnavailable = "System Information Is Unavailable At This Time";

// "Version " & major & "." & minor & "." & revision of a version text
// "a.b.c" (revision c) or "a.b.c.d" (revision d), each a plain decimal
// number; parts that are missing or not numbers count 0.
std::string VersionLabel(std::string_view fileVersion);

// What the box shows.
struct AboutTexts {
  std::string caption;
  std::string title;
  std::string version;  // lblVersion
  std::string release;  // lblProdVersion: "Release: " & the release text
  std::string label1;
  std::string label2;
  bool systemInformation = false;
};
// The texts of `program`'s box, for a program titled `programTitle` whose
// version record is read from `programPath`.
AboutTexts LoadAboutTexts(AboutProgram program, std::string_view programTitle, const std::string& programPath);

struct AboutOptions {
  // The program title; empty: vor::ui::appTitle().
  std::string programTitle;
  // Where the version record is read; empty: the running program.
  std::string programPath;
  // The box stays above other windows (a display station always on top).
  bool topmost = false;
};

class frmAbout : public QDialog {
 public:
  explicit frmAbout(AboutProgram program, QWidget* parent = nullptr, AboutOptions options = {});

  const AboutTexts& texts() const { return texts_; }

 private:
  void showSystemInformation();

  AboutTexts texts_;
};

}  // namespace vor::about

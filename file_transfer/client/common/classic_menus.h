// What the classic window's menus decide without the window: the controls
// the tool tip switch visits with the texts it gives back, the file View
// WinNt Selection shows for the page in use, and the help failure box.
// Qt-free; the window's handlers ask these and show what they answer.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vor::pemblow {

// The 22 controls of the tool tip switch, in the order it visits them, each
// with the tip it gets back when tips are switched on again.
struct SwitchedToolTip {
  std::string_view control;
  std::string_view restoreText;
};
inline constexpr std::string_view kFolderTip = "Select a Desired Folder by Selecting folder then clicking Open Open.";
inline constexpr std::string_view kFileTip = "Select a Desired File by Selecting folder then select a file with Open.";
inline constexpr std::array<SwitchedToolTip, 22> kSwitchedToolTips{{
    {"cbVolume", "Select Desired Volume or blank to continue."},
    {"cbFileName", "Select Desired (Filename.password)"},
    {"cbNTPath", kFolderTip},
    {"cbNTFile", "Select desired file name. WinNT folder selection used as default.."},
    {"cmdBrowseNTPath", kFolderTip},
    {"cmdBrowseNTFile", kFileTip},
    {"cmdCatalog", ""},
    {"cmdBrowseFile4", "Browse Catalog"},
    {"cmdSend", ""},
    {"cmdReceive", ""},
    {"cmdAbort", ""},
    {"cmdMediaStatus", ""},
    {"cmdOK", ""},
    {"cbNTPath1", kFolderTip},
    {"cbNTFile1", "Select Desired File Name"},
    {"cmdBrowseNTPath1", kFolderTip},
    {"cmdBrowseNTFile1", kFileTip},
    {"txtDeviceNumber", "Help button for format"},
    {"txtNumWords", "Help button for format"},
    {"cmdMemoryRead", "Activate Hoxley and Read Memory requested."},
    {"cmdView", "View directive file in the text editor."},
    {"cmdExec", "Activate Hoxley with requested directive file."},
}};

// A folder and a file name as one path: a "/" between them unless the
// folder is empty or already ends with one.
std::string JoinFolderAndFile(std::string_view folder, std::string_view file);

// The file View WinNt Selection shows on tab `tab`, or why it shows none
// (the text of the viewer box). `receiveName` is ReceiveNTFileName after
// the command has taken cbNTFile into it when it was empty.
struct WinNtSelection {
  std::string path;
  std::string refusal;
};
inline constexpr std::string_view kNoFileSelected = "No file selected for viewing.";
inline constexpr std::string_view kWrongTab = "Please select either File Trnsfer Options or Read Memory Tab.";
WinNtSelection ChooseWinNtSelection(int tab, std::string_view receiveName, std::string_view ntPath,
                                    std::string_view ntPath1, std::string_view ntFile1);

// The help document's failure box: its title for the shell's result, and
// its text for the document's path.
std::string HelpFailureTitle(int result);
std::string HelpFailureText(std::string_view document);

}  // namespace vor::pemblow

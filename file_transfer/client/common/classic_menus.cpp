/*
 * Builds the answers of the window's menu handlers from the arguments alone and keeps no state
 * between calls. In a WinNtSelection exactly one of path and refusal is filled, so a caller learns
 * the outcome from which one is empty.
 */
#include "file_transfer/client/common/classic_menus.h"

namespace vor::pemblow {

std::string JoinFolderAndFile(std::string_view folder, std::string_view file) {
  std::string path(folder);
  // A folder typed without its closing separator still names the folder.
  if (!path.empty() && path.back() != '/') path += '/';
  // An empty folder gives the file name alone; "/a" and "/a/" both join with "b" to "/a/b".
  return path + std::string(file);
}

WinNtSelection ChooseWinNtSelection(int tab, std::string_view receiveName, std::string_view ntPath,
                                    std::string_view ntPath1, std::string_view ntFile1) {
  switch (tab) {
    case 0:
      // The folder is not looked at before the name: a folder without a file counts as nothing
      // selected.
      if (receiveName.empty()) return {{}, std::string(kNoFileSelected)};
      return {JoinFolderAndFile(ntPath, receiveName), {}};
    case 3:
      if (ntFile1.empty()) return {{}, std::string(kNoFileSelected)};
      return {JoinFolderAndFile(ntPath1, ntFile1), {}};
    default:
      return {{}, std::string(kWrongTab)};
  }
}

std::string HelpFailureTitle(int result) { return "Help system return status: " + std::to_string(result); }

std::string HelpFailureText(std::string_view document) {
  return "On-line help is not available.\r\n"
         "A PDF viewer may not be installed OR\r\n"
         "the Vor file: " +
         std::string(document) +
         " is missing\r\n"
         "Please refer to printed user guide.\r\n"
         "\r\n"
         "Install a PDF viewer to access on-line help files.";
}

}  // namespace vor::pemblow

/*
 * Carries out the menu commands by pairing each action with its own failure reporting, so that a
 * caller gets a finished result or a message box rather than a raw error code. For an upgrade,
 * remembered per-user settings preset the file dialog, the chosen path is stored for next time,
 * and that path then goes to UpgradeDatabase. The help and registry commands put failures both in
 * the log held by the Harrox object and in a box.
 */
#include "tools/harrox/commands.h"

#include <fmt/format.h>

#include "configurator/common/install_settings.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::harrox {

namespace {

constexpr int kCommandBox = ui::kIconInformation | ui::kSetForeground;

// Reads under the same kProgramName that ChooseDatabaseFile writes under, so a stored choice is
// found again.
std::string setting(std::string_view section, std::string_view key, std::string_view defaultValue) {
  return settings::readUserSetting(kProgramName, section, key, defaultValue);
}

}  // namespace

std::string InitialFolder(std::string_view folder, std::string_view name, std::string_view installPath) {
  // Positions count from 1 and 0 means not found, so at - 1 is the length before the name. With
  // folder "C:\Vor\Bin\VorDB.mdb" and name "vordb.mdb", at is 12 and the first 11 characters,
  // "C:\Vor\Bin\", remain.
  if (const auto at = values::findPosition(folder, name, values::CompareMethod::Text); at > 0) return values::leadingChars(folder, at - 1);
  // Unlike the search above, this comparison is exact, letter case included.
  if (!installPath.empty() && folder == installPath) return std::string(installPath);
  return {};
}

std::string ChooseDatabaseFile(const Harrox& h, const FileChoice& choice) {
  const std::string folder = setting(choice.folderSection, "Folder", choice.folderDefault);
  const std::string name = setting(choice.nameSection, "Name", choice.nameDefault);
  ui::FileDialogRequest request;
  request.title = std::string(kSelectTitle);
  request.filter = std::string(kDatabaseFilter);
  request.filterIndex = 1;
  request.fileName = name;
  request.initDir = InitialFolder(folder, name, h.InstallPath);
  request.flags = ui::cdl::OFNExplorer;
  // Makes a cancel leave by exception from showOpen, so the writes below are skipped and the
  // remembered choice stays as it was.
  request.cancelError = true;
  const ui::FileDialogResult chosen = ui::showOpen(request);
  if (!choice.storeSection.empty()) {
    // "Folder" receives the whole path, file name included, which is why InitialFolder has to cut
    // the name off again.
    settings::writeUserSetting(kProgramName, choice.storeSection, "Folder", chosen.fileName);
    settings::writeUserSetting(kProgramName, choice.storeSection, "Name", chosen.fileTitle);
  }
  return chosen.fileName;
}

bool IsCancel(const std::exception& e) {
  // The pointer form of the cast gives null for other exception types, so those count as real
  // errors instead of throwing here.
  const auto* r = dynamic_cast<const values::RuntimeError*>(&e);
  return r && r->number() == values::err::DialogCancelled;
}

std::string ErrorBoxText(const ErrorInfo& info, bool withSource) {
  std::string text = fmt::format("{}-{}Err Number = {}{}", info.description, kCrLf, info.number, kCrLf);
  if (withSource) text += "Source=" + info.source;
  return text;
}

void ShowCatalogBrowseError(const std::exception& e) {
  ui::showMessageBox(ErrorBoxText(ErrorOf(e), true), kCommandBox, "Catalog Browse Error");
}

void BrowseAndUpgrade(Harrox& h) {
  h.MigrationErrorsReported = false;
  std::string path;
  // Only the choice is guarded: a cancel or an error returns before the upgrade starts, while an
  // exception out of UpgradeDatabase goes on to the caller.
  try {
    path = ChooseDatabaseFile(h, kBrowseChoice);
  } catch (const std::exception& e) {
    if (!IsCancel(e)) ShowCatalogBrowseError(e);
    return;
  }
  UpgradeDatabase(h, path);
}

void ShowHelpDocument(Harrox& h) {
  // Must come before the path is built, since the document is looked up under h.InstallPath.
  if (!RefreshInstallPath(h, "Using Database Migration Tool")) return;
  // The parts are joined with no separator added, so they must bring their own.
  const std::string document = h.InstallPath + std::string(install::kBinFolder) + std::string(kHelpDocument);
  const int result = launch::openDocument(document);
  if (!launch::shellOpenFailed(result)) return;
  h.logs->AppendUpgradeText(fmt::format("ShellExecute error = {}{}", result, kCrLf));
  // The numeric code is logged in every failure; this second line follows only for codes that have
  // a text.
  if (const std::string_view text = launch::shellErrorText(result); !text.empty())
    h.logs->AppendUpgradeText(fmt::format("ShellExecute error = {}{}", text, kCrLf));
  const std::string crlf(kCrLf);
  const std::string box = "On-line help is not available." + crlf + "A PDF viewer may not be installed OR" + crlf +
                          "the Vor file: " + document + " is missing" + crlf + "Please refer to printed user guide." +
                          crlf + crlf +
                          "A free PDF viewer can be installed from the system's packages." + crlf +
                          "Install a PDF viewer to access on-line help files.";
  ui::showMessageBox(box, kCommandBox, fmt::format("Help system return status:{}", result));
}

bool WriteRegistryWorkStationID(Harrox& h, const std::string& id) {
  // Stays empty on success; each failure below, thrown or returned, fills it so that one place
  // logs and shows it.
  std::string failure;
  try {
    bool opened = false;
    const settings::Result r =
        install::WriteRegistryString(install::kWorkStationIdKey, install::kWorkStationIdValue, id, &opened);
    // Tested before the result code, because opened tells whether r describes the opening of the
    // key or the writing of the value.
    if (!opened)
      failure = fmt::format("the key {} could not be opened: {}", install::kWorkStationIdKey, settings::resultText(r));
    else if (r != settings::kSuccess)
      failure = fmt::format("the value {} could not be written: {}", install::kWorkStationIdValue, settings::resultText(r));
  } catch (const std::exception& e) {
    failure = ErrorOf(e).description;
  }
  if (failure.empty()) return true;
  h.logs->AppendUpgradeText("***ERROR*** Failed to Set New Registry WorkstationID: " + failure + std::string(kCrLf));
  ui::showMessageBox("Failed to Set New Registry WorkstationID" + std::string(kCrLf) + failure, kCommandBox,
             install::kConfigurationMessageTitle);
  return false;
}

}  // namespace vor::harrox

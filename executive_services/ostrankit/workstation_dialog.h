// The workstation information dialog: who is logged on, in which domain and
// through which logon server, under the caption "Work Station
// Information-<computer>". Local accounts log on to the computer itself, so
// the computer's name is both the domain and the server here.
#pragma once

#include <QDialog>
#include <string>

namespace vor::ostrankit {

// What the dialog shows, or the Windows error number that stopped it from
// being found out.
struct WorkStationInfo {
  int error = 0;
  std::string userName;
  std::string logonDomain;
  std::string otherDomains;
  std::string logonServer;
};

// Windows error numbers a failed look-up gives.
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorInvalidLevel = 124;
inline constexpr int kErrorUserNotFound = 2221;  // NERR_UserNotFound: the user ID has no account

WorkStationInfo currentWorkStationInfo();

// The modal dialog; its fields are read-only line edits named txtUserName,
// txtLogonDomain and txtLogonServer, its button cmdOK.
class WorkStationInfoDialog : public QDialog {
 public:
  WorkStationInfoDialog(const WorkStationInfo& info, const std::string& computerName, QWidget* parent = nullptr);
};

// Shows the dialog for `info`, or, for errors 8, 87 and 124, a box titled
// "Error Getting WorkStation Information" naming the error; any other error
// shows nothing. Where no dialog can be shown (vor::ui::headless(), or a
// call from a thread other than the UI thread) the dialog is left out.
void showWorkStationInfo(const WorkStationInfo& info);

}  // namespace vor::ostrankit

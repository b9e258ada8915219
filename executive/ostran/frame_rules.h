// The executive frame's rules that need no window: where the saved
// placement puts the frame, the list's font size steps, the role text of
// the logged-on user, the status bar's click handling, the refresh period
// and start-up state menus, the help failure box, and the notice hook's
// choice of what to fetch. The frame (mdi_main.h) applies them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::ostran {

// ---- Placement ------------------------------------------------------------

// Twips, as the per-user settings store them.
struct FramePlacement {
  double top = 0;
  double left = 0;
  double width = 0;
  double height = 0;
  bool operator==(const FramePlacement&) const = default;
};

// The frame's placement from the texts saved under "MDIMain" (each read with
// the frame's current value as its default), on a screen of the given size:
// Top: a number below 0 or above the screen height becomes 10; not a number, 10.
// Left: a number below 0 becomes 10, above the screen width 0; not a number, 10.
// Width: a number from 0 to the screen width is kept; anything else is the
//   screen width less 2000. Height: likewise, the screen height less 100.
FramePlacement PlaceFrame(std::string_view top, std::string_view left, std::string_view width,
                          std::string_view height, double screenWidth, double screenHeight);

// A placement value as it is saved: the decimal text of a single-precision
// number, as the runtime prints it ("7200", "1234.5").
std::string PlacementText(double twips);

// ---- The emulation list's font size ----------------------------------------

// The size rounded to a whole number; below 20 it grows by 2, else becomes 20.
int IncreasedFontSize(double size);
// The size rounded to a whole number; above 8 it shrinks by 2, else becomes 8.
int DecreasedFontSize(double size);

// ---- Role of the logged-on user --------------------------------------------

inline constexpr std::string_view kRoleOperator = "Logged-on user is Operator";
inline constexpr std::string_view kRoleAdministrator = "Logged-on user is Administrator";
inline constexpr std::string_view kRoleEngineer = "Logged-on user is engineer";

struct Role {
  std::string text;
  bool engineer = false;  // UserIsEngineer becomes true
};

// The security library's two questions; a question that fails (throws)
// counts as "no".
struct RoleQuestions {
  std::function<bool()> isUserAdministrator;
  std::function<bool(const std::string& group)> isUserInGroup;
};

// An administrator is an engineer with the administrator's text; otherwise
// every non-empty group of `engineerGroups` is asked, and any membership
// makes the user an engineer. Without questions (no security library) the
// user is an operator.
Role DecideRole(const RoleQuestions& ask, const std::vector<std::string>& engineerGroups);

// ---- Status bar clicks -----------------------------------------------------

// Mouse buttons as the forms number them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

inline constexpr std::string_view kDatabasePrefix = "USERid database =";

class StatusBarClicks {
 public:
  // A press anywhere on the status bar: the left or right button is
  // recorded, others leave the record as it was.
  void mouseDown(int button);
  // A click on panel `panel` (1-3): for panel 1, whether it is cleared (the
  // recorded button was the left one) or shows the database path
  // (otherwise, also with nothing recorded); nothing for the others. The
  // record is forgotten after every panel click.
  enum class Panel1 { Clear, ShowPath };
  std::optional<Panel1> panelClick(int panel);

  int recordedButton() const { return button_; }

 private:
  int button_ = -1;
};

// ---- Refresh period and start-up state --------------------------------------

// The five refresh items of the frame's menu, in order, with their periods
// in seconds: "0", "60", "300", "600", "1800".
inline constexpr std::string_view kRefreshPeriods[] = {"0", "60", "300", "600", "1800"};

// The emulation list's saved "RefreshRate" (minutes): the period in seconds
// and the refresh item it checks ("0", "1", "5", "10", "30" check items 0-4;
// any other text checks none). A text that is no whole number takes the
// default of 30 minutes, with no item checked.
struct RefreshChoice {
  std::int32_t periodSeconds = 1800;
  std::optional<int> checkedItem;
};
RefreshChoice RefreshFromSetting(std::string_view refreshRate);

// "StartUpPos"/"State": true (start minimized) for 0 and for anything that
// is not a whole number, false (normal state) for any other number.
bool StartsMinimized(std::string_view state);

// ---- Help ---------------------------------------------------------------------

inline constexpr std::string_view kHelpDocument = "Bin/User_CH04_EXEC.pdf";
std::string HelpFailureTitle(int shellResult);
// The box's lines joined by CR LF.
std::string HelpFailureText(std::string_view documentPath);

}  // namespace vor::ostran

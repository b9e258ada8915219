/*
 * Holds the frame's decisions as plain functions of their arguments, so they run without a window.
 * Saved texts pass through two lenient number readers that turn a failure into an empty result,
 * and each rule then picks its own fallback. Only the status bar's click record keeps state, from
 * a button press to the next panel click.
 */
#include "executive/ostran/frame_rules.h"

#include <fmt/format.h>

#include <exception>

#include "platform/values/convert.h"
#include "platform/values/variant.h"

namespace vor::ostran {

namespace {

std::optional<double> number(std::string_view text) {
  try {
    const values::Variant v{std::string(text)};
    if (!values::isNumber(v)) return std::nullopt;
    return values::toDouble(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int32_t> wholeNumber(std::string_view text) {
  try {
    return values::toLong(values::Variant{std::string(text)});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ask(const std::function<bool()>& question) {
  if (!question) return false;
  try {
    return question();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

FramePlacement PlaceFrame(std::string_view top, std::string_view left, std::string_view width,
                          std::string_view height, double screenWidth, double screenHeight) {
  FramePlacement p;
  if (auto v = number(top)) {
    // Both limits belong to the valid range: on a screen 15000 high, 15000 is kept and 15001
    // becomes 10.
    p.top = (*v < 0 || *v > screenHeight) ? 10 : *v;
  } else {
    p.top = 10;
  }
  if (auto v = number(left)) {
    p.left = *v < 0 ? 10 : (*v > screenWidth ? 0 : *v);
  } else {
    p.left = 10;
  }
  auto v = number(width);
  // On a screen 28800 wide, a saved width of 30000 gives 26800, as does a text that is no number.
  p.width = (v && *v >= 0 && *v <= screenWidth) ? *v : screenWidth - 2000;
  v = number(height);
  p.height = (v && *v >= 0 && *v <= screenHeight) ? *v : screenHeight - 100;
  return p;
}

std::string PlacementText(double twips) { return values::toText(values::Variant{static_cast<float>(twips)}); }

int IncreasedFontSize(double size) {
  // Halves round to the even number before the step: 12.5 becomes 12 and grows to 14, 13.5 becomes
  // 14 and grows to 16.
  const int whole = static_cast<int>(values::roundHalfEven(size));
  return whole < 20 ? whole + 2 : 20;
}

int DecreasedFontSize(double size) {
  const int whole = static_cast<int>(values::roundHalfEven(size));
  return whole > 8 ? whole - 2 : 8;
}

Role DecideRole(const RoleQuestions& questions, const std::vector<std::string>& engineerGroups) {
  Role role{std::string(kRoleOperator), false};
  if (ask(questions.isUserAdministrator)) {
    role = {std::string(kRoleAdministrator), true};
    return role;
  }
  // The loop does not stop at the first membership, and a later "no" leaves the engineer role in
  // place.
  for (const std::string& group : engineerGroups) {
    if (group.empty() || !questions.isUserInGroup) continue;
    if (ask([&] { return questions.isUserInGroup(group); })) role = {std::string(kRoleEngineer), true};
  }
  return role;
}

void StatusBarClicks::mouseDown(int button) {
  if (button == kLeftButton || button == kRightButton) button_ = button;
}

std::optional<StatusBarClicks::Panel1> StatusBarClicks::panelClick(int panel) {
  std::optional<Panel1> result;
  if (panel == 1) result = button_ == kLeftButton ? Panel1::Clear : Panel1::ShowPath;
  // Clicks on the other panels forget the button too, so an old left press cannot clear panel 1
  // later.
  button_ = -1;
  return result;
}

RefreshChoice RefreshFromSetting(std::string_view refreshRate) {
  static constexpr std::string_view kMinutes[] = {"0", "1", "5", "10", "30"};
  RefreshChoice choice;
  // The bound, 35791394 minutes, keeps the product by 60 within 32 bits; a number beyond it leaves
  // the default of 1800 seconds.
  if (auto minutes = wholeNumber(refreshRate); minutes && *minutes <= 0x7fffffff / 60 && *minutes >= -(0x7fffffff / 60))
    choice.periodSeconds = *minutes * 60;
  for (int i = 0; i < 5; ++i)
    if (refreshRate == kMinutes[i]) choice.checkedItem = i;
  return choice;
}

bool StartsMinimized(std::string_view state) {
  const auto v = wholeNumber(state);
  return !v || *v == 0;
}

std::string HelpFailureTitle(int shellResult) { return fmt::format("Help system return status:{}", shellResult); }

std::string HelpFailureText(std::string_view documentPath) {
  const std::string lines[] = {
      "On-line help is not available.",
      "A PDF viewer may not be installed OR",
      fmt::format("the Vor file: {} is missing", documentPath),
      "Please refer to printed user guide.",
      "",
      "A free PDF viewer can be installed from the system's packages.",
      "Download and install the viewer to access on-line help files.",
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace vor::ostran

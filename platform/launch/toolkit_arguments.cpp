#include "platform/launch/toolkit_arguments.h"

#include <cstdlib>
#include <optional>

namespace vor::launch {
namespace {

enum class Takes {
  Nothing,         // a switch
  NextWhenThere,   // the argument after it; the option stays when it is the last
  NextOrNothing,   // the argument after it; the option alone when it is the last
};

struct Option {
  std::string_view name;  // with its one dash
  Takes takes;
  bool equalsForm = false;  // also "-name=value" in one argument
};

// The passes of the header, in order.
constexpr Option kPlatformPass[] = {
    {"-platform", Takes::NextOrNothing},        {"-platformpluginpath", Takes::NextOrNothing},
    {"-platformtheme", Takes::NextOrNothing},   {"-qwindowgeometry", Takes::NextOrNothing},
    {"-qwindowicon", Takes::NextOrNothing},     {"-qwindowtitle", Takes::NextOrNothing},
};
constexpr Option kXPlatformPass[] = {
    {"-geometry", Takes::NextOrNothing},
    {"-title", Takes::NextOrNothing},
    {"-icon", Takes::NextOrNothing},
};
constexpr Option kXPass[] = {
    {"-display", Takes::NextWhenThere}, {"-name", Takes::NextWhenThere}, {"-visual", Takes::NextWhenThere},
    {"-nograb", Takes::Nothing},        {"-dograb", Takes::Nothing},
};
constexpr Option kDebuggerPass[] = {{"-qmljsdebugger", Takes::NextWhenThere, true}};
constexpr Option kApplicationPass[] = {
    {"-style", Takes::NextWhenThere, true}, {"-session", Takes::NextWhenThere}, {"-plugin", Takes::NextOrNothing},
    {"-reverse", Takes::Nothing},           {"-testability", Takes::Nothing},
};
constexpr Option kWidgetsPass[] = {
    {"-stylesheet", Takes::NextWhenThere, true},
    {"-widgetcount", Takes::Nothing},
    {"-qdevel", Takes::Nothing},
};

constexpr std::string_view kXPlatform = "xcb";

// "--style" is "-style"; anything else as it is.
std::string_view oneDash(std::string_view argument) {
  if (argument.starts_with("--")) argument.remove_prefix(1);
  return argument;
}

// The platform a setting ("xcb", "xcb:option", "offscreen;xcb") names: the
// first of its list, without its options; the X platform for none.
std::string platformNamed(std::string_view setting, bool emptyIsDefault) {
  setting = setting.substr(0, setting.find(';'));
  setting = setting.substr(0, setting.find(':'));
  if (setting.empty() && emptyIsDefault) return std::string(kXPlatform);
  return std::string(setting);
}

template <std::size_t N>
const Option* find(const Option (&options)[N], std::string_view argument, bool& withValue) {
  const std::string_view spelt = oneDash(argument);
  for (const Option& o : options) {
    if (spelt == o.name) {
      withValue = false;
      return &o;
    }
    if (o.equalsForm && spelt.size() > o.name.size() && spelt.starts_with(o.name) && spelt[o.name.size()] == '=') {
      withValue = true;
      return &o;
    }
  }
  return nullptr;
}

// One pass over `list`: takes out every option `optionsOf` finds (asked
// afresh for each argument, as the platform pass's options depend on the
// platform so far) and calls `took` with each taken option and its value.
template <typename Find, typename Took>
void pass(std::vector<std::string>& list, Find optionsOf, Took took) {
  std::vector<std::string> left;
  for (std::size_t i = 0; i < list.size(); ++i) {
    bool withValue = false;
    const Option* o = optionsOf(list[i], withValue);
    if (o == nullptr) {
      left.push_back(std::move(list[i]));
      continue;
    }
    if (withValue || o->takes == Takes::Nothing) {
      took(*o, std::nullopt);
      continue;
    }
    if (i + 1 < list.size()) {
      took(*o, std::optional<std::string_view>(list[i + 1]));
      ++i;
      continue;
    }
    if (o->takes == Takes::NextWhenThere) left.push_back(std::move(list[i]));
  }
  list = std::move(left);
}

template <std::size_t N>
void simplePass(std::vector<std::string>& list, const Option (&options)[N]) {
  pass(
      list, [&](const std::string& a, bool& withValue) { return find(options, a, withValue); },
      [](const Option&, std::optional<std::string_view>) {});
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  return line;
}

std::vector<std::string> argumentsAfterName(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return arguments;
}

std::string_view ownPlatformSetting() {
  const char* setting = std::getenv("QT_QPA_PLATFORM");
  return setting ? setting : "";
}

}  // namespace

std::vector<std::string> argumentsLeftByToolkit(const std::vector<std::string>& arguments,
                                                std::string_view platformSetting, ToolkitApplication application) {
  std::vector<std::string> list = arguments;
  if (application == ToolkitApplication::Widgets) {
    std::string platform = platformNamed(platformSetting, true);
    pass(
        list,
        [&](const std::string& a, bool& withValue) {
          if (const Option* o = find(kPlatformPass, a, withValue)) return o;
          return platform == kXPlatform ? find(kXPlatformPass, a, withValue) : nullptr;
        },
        [&](const Option& o, std::optional<std::string_view> value) {
          if (o.name == "-platform" && value) platform = platformNamed(*value, false);
        });
    if (platform == kXPlatform) simplePass(list, kXPass);
  }
  simplePass(list, kDebuggerPass);
  if (application == ToolkitApplication::Widgets) {
    simplePass(list, kApplicationPass);
    simplePass(list, kWidgetsPass);
  }
  return list;
}

std::string commandLineText(const std::vector<std::string>& arguments, std::string_view platformSetting,
                            ToolkitApplication application) {
  return joined(argumentsLeftByToolkit(arguments, platformSetting, application));
}

std::vector<std::string> argumentsLeftByToolkit(int argc, const char* const* argv, ToolkitApplication application) {
  return argumentsLeftByToolkit(argumentsAfterName(argc, argv), ownPlatformSetting(), application);
}

std::string commandLineText(int argc, const char* const* argv, ToolkitApplication application) {
  return joined(argumentsLeftByToolkit(argc, argv, application));
}

}  // namespace vor::launch

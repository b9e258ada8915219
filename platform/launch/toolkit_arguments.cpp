#include "platform/launch/toolkit_arguments.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
    {"-qdebug", Takes::Nothing},
};

constexpr std::string_view kXPlatform = "xcb";

// "--style" is "-style"; anything else as it is.
std::string_view oneDash(std::string_view argument) {
  if (argument.starts_with("--")) argument.remove_prefix(1);
  return argument;
}

// The entries of a platform setting ("wayland;xcb:option=1"), each by its
// name (its first part before ':', in lower case, as the toolkit loads it);
// empty entries are skipped.
std::vector<std::string> platformEntries(std::string_view setting) {
  std::vector<std::string> names;
  while (!setting.empty()) {
    const std::size_t end = std::min(setting.find(';'), setting.size());
    std::string_view entry = setting.substr(0, end);
    setting.remove_prefix(std::min(end + 1, setting.size()));
    while (!entry.empty()) {
      const std::size_t colon = std::min(entry.find(':'), entry.size());
      const std::string_view part = entry.substr(0, colon);
      entry.remove_prefix(std::min(colon + 1, entry.size()));
      if (part.empty()) continue;
      std::string name(part);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      names.push_back(std::move(name));
      break;
    }
  }
  return names;
}

// The platform whose options the first pass takes: the setting's text as it
// begins, its first entry without its options, compared with case.
std::string firstPassPlatform(std::string_view setting) {
  setting = setting.substr(0, setting.find(';'));
  return std::string(setting.substr(0, setting.find(':')));
}

// Whether a local socket at `path` takes a connection.
bool socketAnswers(const std::string& path, bool abstract = false) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  path.copy(address.sun_path + offset, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return answers;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether this process reaches the Wayland display WAYLAND_DISPLAY names
// ("wayland-0" when unset), in XDG_RUNTIME_DIR unless given as a path.
bool waylandDisplayReachable() {
  std::string display = environment("WAYLAND_DISPLAY");
  if (display.empty()) display = "wayland-0";
  if (display.front() != '/') {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    display = runtime + "/" + display;
  }
  return socketAnswers(display);
}

bool regularFile(const std::string& path) {
  struct stat s{};
  return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Whether the toolkit finds the plugin of platform `name`: in the toolkit's
// own folder of platform plugins, or one QT_QPA_PLATFORM_PLUGIN_PATH or
// QT_PLUGIN_PATH names.
bool pluginInstalled(const std::string& name) {
  const std::string file = "libq" + (name == "wayland" ? std::string("wayland-generic") : name) + ".so";
  std::vector<std::string> folders = {VOR_TOOLKIT_PLATFORM_PLUGINS};
  if (const std::string own = environment("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.empty()) folders.push_back(own);
  const std::string paths = environment("QT_PLUGIN_PATH");
  for (std::size_t from = 0; from <= paths.size();) {
    const std::size_t end = std::min(paths.find(':', from), paths.size());
    if (end > from) folders.push_back(paths.substr(from, end - from) + "/platforms");
    from = end + 1;
  }
  for (const std::string& folder : folders)
    if (regularFile(folder + "/" + file)) return true;
  return false;
}

// Whether platform `name`, other than the X one, comes up in this process:
// its plugin is there and, for a Wayland one, its display answers.
bool otherPlatformComesUp(const std::string& name) {
  if (!pluginInstalled(name)) return false;
  if (name.starts_with("wayland")) return waylandDisplayReachable();
  return true;
}

// Whether the X platform's plugin takes its options (the X pass) under a
// setting: the toolkit tries the entries in their order until one comes up,
// and the X plugin takes its options as it is tried, whether or not its
// display then answers. So the pass runs when the X platform is tried before
// any other entry comes up. The last entry is taken as it is (a program
// whose platform does not come up does not start). The X platform for no
// setting.
bool xPlatformTried(std::string_view setting, bool emptyIsDefault) {
  const std::vector<std::string> entries = platformEntries(setting);
  if (entries.empty()) return emptyIsDefault;
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i] == kXPlatform) {
      if (pluginInstalled(entries[i])) return true;
    } else if (otherPlatformComesUp(entries[i])) {
      return false;
    }
  }
  return entries.back() == kXPlatform;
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
    // The first pass reads the setting's text as it stands; the X pass is
    // the X platform's plugin, as the toolkit tries it.
    std::string setting = platformSetting.empty() ? std::string(kXPlatform) : std::string(platformSetting);
    bool named = !platformSetting.empty();
    pass(
        list,
        [&](const std::string& a, bool& withValue) {
          if (const Option* o = find(kPlatformPass, a, withValue)) return o;
          return firstPassPlatform(setting) == kXPlatform ? find(kXPlatformPass, a, withValue) : nullptr;
        },
        [&](const Option& o, std::optional<std::string_view> value) {
          if (o.name == "-platform" && value) {
            setting = std::string(*value);
            named = true;
          }
        });
    if (xPlatformTried(setting, !named)) simplePass(list, kXPass);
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

// The one reader of a program's own arguments: what is left of a program's
// argument list once the toolkit's application object has taken its own
// options (-style Fusion, -geometry 500x400+0+0, ...), and the command line
// text the suite's programs read from it ("3:RO TYPER", whose emulator ID
// picks the program's row). The programs read their command line through
// it, and so does the executive when it tells which row a process that does
// not answer was started for, so both read one list the same way whatever
// options come before the row.
//
// The toolkit takes its options in several passes over the list, each
// taking the options it knows wherever they stand, with the value after
// them; a later pass sees only what the earlier ones left. An option is
// spelt with one dash or two ("-style", "--style"), compared with case; a
// few also take their value after "=" ("-style=Fusion"). Measured on the
// toolkit the suite builds on, for an application with widgets:
//   1. -platform, -platformpluginpath, -platformtheme, -qwindowgeometry,
//      -qwindowicon, -qwindowtitle, and when the platform setting begins
//      with the X platform ("xcb", "xcb;offscreen") -geometry, -title and
//      -icon: each with the argument after it, or alone when it is the
//      last. -platform changes the setting from there on.
//   2. When the toolkit tries the X platform (see below): -display, -name,
//      -visual with the argument after them (left when last), -nograb and
//      -dograb.
//   3. -qmljsdebugger with its value (also "=value"; left when last).
//   4. -style (also "=value") and -session (left when last), -plugin (alone
//      when last), -reverse, -testability.
//   5. -stylesheet (also "=value"; left when last), -widgetcount, -qdevel,
//      -qdebug.
// An application without a display (no widgets) takes only pass 3.
// Everything else stays, in its order ("--", "-", "-STYLE", "-session=x").
//
// A setting may list platforms ("wayland;xcb"): the toolkit tries them in
// their order (each by its name before any ':', in lower case) until one
// comes up, and the X platform takes its options as it is tried, whether or
// not its display then answers. The reader tells as this process sees the
// machine: a platform whose plugin the toolkit does not find is skipped, a
// Wayland one comes up when its display answers, any other installed one
// always; the last entry is taken as it is. A setting read from another
// process (the executive's look at a program it started) is read the same
// way, as though that process saw this one's displays: the reader cannot
// probe another process's, and a program the executive starts shares its
// session's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vor::launch {

enum class ToolkitApplication {
  Widgets,  // a window program: the application object with widgets
  Core,     // a program without a display
};

// The arguments a program started with `arguments` (the list after its
// name, as main gets it) is left with once the toolkit took its options.
// `platformSetting` is QT_QPA_PLATFORM of the program's environment as it
// started ("" when unset: the X platform), a list read as above.
std::vector<std::string> argumentsLeftByToolkit(const std::vector<std::string>& arguments,
                                                std::string_view platformSetting,
                                                ToolkitApplication application = ToolkitApplication::Widgets);

// The command line text a program reads: those arguments joined with
// blanks ("3:RO TYPER" whether the row came as one argument or as "3:RO"
// and "TYPER").
std::string commandLineText(const std::vector<std::string>& arguments, std::string_view platformSetting,
                            ToolkitApplication application = ToolkitApplication::Widgets);

// This process's command line text, from main's `argc` and `argv` as they
// came (before the toolkit's application object takes its options out of
// them) and this process's environment.
std::string commandLineText(int argc, const char* const* argv,
                            ToolkitApplication application = ToolkitApplication::Widgets);

// The same for a program's argument list taken whole (its name first), as
// a list; for programs that look at their arguments one by one.
std::vector<std::string> argumentsLeftByToolkit(int argc, const char* const* argv,
                                                ToolkitApplication application = ToolkitApplication::Widgets);

}  // namespace vor::launch

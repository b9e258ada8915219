// Names on the attached computer's file system (Ferrule) and NT file names
// allow different characters: a Ferrule name may hold "*" and "?", which NT
// names may not, and clients write "{" and "}" for them. These are the
// conversions the request handlers apply before a name reaches the node or
// the NT file system, with their warning and error lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vor::hoxley {

using LogLine = std::function<void(const std::string&)>;

// Converts one Ferrule field in place ("{" to "*", "}" to "?") and tests
// it: every character from blank to "_" passes; a name may not begin with
// "*". Each offending character gets its own line. `label` is "name",
// "password" or "volume". True when the field passed.
bool CheckZepField(std::string_view label, std::string& field, const LogLine& log);

// "*" to "{" and "?" to "}", with a warning line when anything changed.
void ConvertNTName(std::string& name, const LogLine& log);

// Removes a last ".TXT", ".LLD", ".MEM" or ".BIN" (any case).
void StripKnownExtension(std::string& name);

// A name made from fields the node or the attached computer gave: "/" and
// "\" become "_", so that it names one file and no folder. Empty when what
// is left is "." or "..", which name no file.
std::string SafeNameFromFields(std::string_view name);

}  // namespace vor::hoxley

// Who and where the suite runs: the computer's name, the logged-on user and
// the user's groups, as the programs show them in captions and dialogs and
// as the security checks ask for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vor::sysinfo {

// The host name (gethostname), as `hostname` prints it. Empty only when the
// system cannot tell.
std::string computerName();

// The logged-on user: the name of the real user ID in the password database.
// nullopt when the ID has no entry there (a container's bare numeric user).
std::optional<std::string> userName();

// Names of the groups `user` belongs to: the primary group of its password
// entry first, then the supplementary groups (getgrouplist), each once.
// Groups without a name in the group database appear as their number. Empty
// for a user the password database does not know.
std::vector<std::string> userGroups(const std::string& user);
// The groups of the logged-on user (of userName()).
std::vector<std::string> currentUserGroups();

// Every group of the machine's group database, in its order, each once.
std::vector<std::string> machineGroups();

}  // namespace vor::sysinfo

// The classic window's settings in the per-user store (application
// "Pemblow"): recent-entry lists, one section per combo box with the keys
// "ItemIndex0", "ItemIndex1", ... most recent first; the window position
// rule; and the list update that keeps a recent-entry list unique with its
// newest entry first. Qt-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vor::pemblow {

// At most this many entries of a list are kept.
inline constexpr int kRecentListLimit = 20;

// The entries of the section, in the order the store holds its keys (the
// order written); empty when the section is missing.
std::vector<std::string> LoadRecentList(std::string_view section);
// Replaces the section by the first kRecentListLimit entries; an empty list
// leaves no section. Returns the store's result of the first failing write
// (0 when all went in).
long SaveRecentList(std::string_view section, const std::vector<std::string>& entries);

// A saved window coordinate in twips, restored: kept when it lies from 0 to
// the screen's extent, else the window goes to 10.
double RestoredCoordinate(double saved, double screenExtent);

// The list update of a recent-entry combo box: `text` is upper-cased, empty
// entries are swept out (lists that keep their last empty entry when it is
// last pass `keepLastEmpty`), entries equal to it without regard to case
// are removed, and it is put first. An empty text changes nothing.
// Workstation paths pass `upperCase` false: they keep their case, which a
// case-sensitive file system needs, and still compare without it.
void UpdateRecentList(std::vector<std::string>& entries, std::string& text, bool keepLastEmpty,
                      bool upperCase = true);

}  // namespace vor::pemblow

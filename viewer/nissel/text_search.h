// Searching the viewer's text without reading it whole: a forward find over
// a TextModel that walks its pages, with the view's two options (whole word,
// match case), and the find box's kept search strings as the registry
// stores them (joined with ":", "DATA" for none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/nissel/text_model.h"

namespace vor::nissel {

// The view's find options.
inline constexpr int kFindWholeWord = 2;
inline constexpr int kFindMatchCase = 4;

// The position of the first match of `what` starting at or after `from` and
// ending at or before `limit` (the end of the text when beyond it), or -1.
// Without kFindMatchCase letters compare without regard to case (the
// Windows-1252 letters too); with kFindWholeWord a match must not have a
// letter, digit or underscore right before or after it.
std::int64_t findText(const TextModel& text, std::string_view what, std::uint64_t from, int options,
                      std::uint64_t limit = UINT64_MAX);

// The kept strings as stored: split at every ":" (an empty value gives
// none).
std::vector<std::string> splitFindList(std::string_view stored);
// Which of the split strings the box's list takes: with exactly one, that
// one unless it is "DATA"; otherwise the first `listSize` (never more than
// kMaxFindItems).
std::vector<std::string> findListToLoad(const std::vector<std::string>& items, std::int32_t listSize);
inline constexpr std::int32_t kMaxFindItems = 20;
// The list to store: "DATA" for an empty list, else its non-empty strings
// joined with ":".
std::string joinFindList(const std::vector<std::string>& list);

}  // namespace vor::nissel

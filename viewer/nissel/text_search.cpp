/*
 * Finds text by reading the model in overlapping chunks and running a Horspool search over each,
 * so one chunk at a time is in memory. Without match case the needle and each chunk go through the
 * same byte-to-byte fold, which keeps every offset valid. The other functions turn the find box's
 * strings into one stored value and back: split, cut to the list's size, and joined again.
 */
#include "viewer/nissel/text_search.h"

#include <algorithm>
#include <functional>

namespace vor::nissel {

namespace {

// Bytes read per step; a match may straddle two steps, so each step reads
// the needle's length (and the characters around it) beyond its own share.
constexpr std::uint64_t kStep = 1 << 20;

unsigned char fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Windows-1252: À..Þ without ×, and Š Œ Ž Ÿ.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  // These capitals lie 16 below their small letters, not 32: 0x8A + 16 = 0x9A. 0x9F fits neither
  // offset.
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

bool wordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A ||
         c == 0x9C || c == 0x9E || c == 0x9F;
}

// The fold of every byte, looked up rather than worked out per byte: a
// search without case folds every byte it reads.
struct FoldTable {
  unsigned char to[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) to[c] = fold(static_cast<unsigned char>(c));
  }
};

void foldAll(std::string& s) {
  static const FoldTable table;
  for (char& c : s) c = static_cast<char>(table.to[static_cast<unsigned char>(c)]);
}

}  // namespace

std::int64_t findText(const TextModel& text, std::string_view what, std::uint64_t from, int options,
                      std::uint64_t limit) {
  const std::uint64_t n = what.size();
  const std::uint64_t end = std::min(limit, text.length());
  if (n == 0 || from > end || end - from < n) return -1;
  const bool matchCase = options & kFindMatchCase;
  const bool wholeWord = options & kFindWholeWord;
  std::string needle(what);
  if (!matchCase) foldAll(needle);
  // The searcher keeps iterators into needle, so needle must be folded before this line and stay
  // unchanged while the loop runs.
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());

  for (std::uint64_t pos = from; pos + n <= end; pos += kStep) {
    // Candidates start in [pos, last]; one character either side for the
    // whole-word test.
    const std::uint64_t last = std::min(pos + kStep - 1, end - n);
    const std::uint64_t begin = pos > 0 ? pos - 1 : 0;
    // In a long text with from 0 and n 5, the first step takes starts 0 to 1048575 and reads up to
    // 1048581; the next begins at 1048576. A match across the border is thus seen whole, and by
    // one step only.
    const std::uint64_t stop = std::min(text.length(), last + n + 1);
    std::string buffer = text.text(begin, stop - begin);
    if (!matchCase) foldAll(buffer);
    auto it = buffer.begin() + static_cast<std::ptrdiff_t>(pos - begin);
    const auto searchEnd = buffer.begin() + static_cast<std::ptrdiff_t>(last + n - begin);
    while (true) {
      it = std::search(it, searchEnd, searcher);
      if (it == searchEnd) break;
      const auto at = static_cast<std::uint64_t>(it - buffer.begin()) + begin;
      const std::size_t i = static_cast<std::size_t>(it - buffer.begin());
      const bool startOk = at == 0 || !wordChar(static_cast<unsigned char>(buffer[i - 1]));
      // Tested against the text's length, not limit: a letter just past limit still rules out a
      // whole word.
      const bool endOk = at + n >= text.length() || !wordChar(static_cast<unsigned char>(buffer[i + n]));
      if (!wholeWord || (startOk && endOk)) return static_cast<std::int64_t>(at);
      // Moves on by one character, not n, so an overlapping match can still qualify.
      ++it;
    }
  }
  return -1;
}

std::vector<std::string> splitFindList(std::string_view stored) {
  std::vector<std::string> items;
  if (stored.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = stored.find(':', start);
    // Empty parts are kept: "a::b" gives "a", "" and "b".
    items.emplace_back(stored.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return items;
}

std::vector<std::string> findListToLoad(const std::vector<std::string>& items, std::int32_t listSize) {
  if (items.size() == 1) return items[0] == "DATA" ? std::vector<std::string>{} : items;
  // A negative size counts as 0, and 25 as 20.
  const auto n = static_cast<std::size_t>(std::clamp(listSize, 0, kMaxFindItems));
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(n, items.size()))};
}

std::string joinFindList(const std::vector<std::string>& list) {
  if (list.empty()) return "DATA";
  std::string s;
  bool first = true;
  for (const auto& item : list) {
    // Skipped before the separator is written, so "", "a", "b" gives "a:b" with no stray colon.
    if (item.empty()) continue;
    if (!first) s += ':';
    s += item;
    first = false;
  }
  return s;
}

}  // namespace vor::nissel

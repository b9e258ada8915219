/*
 * Holds a text as a list of pieces, each a byte range of either a file, read in pages on demand,
 * or a buffer that only grows and takes inserted text. Edits rearrange pieces and leave the file
 * alone. A file's bytes join the text only as indexMore counts their line feeds; each source's
 * index must cover a range before a piece is made from it. Line lookups combine per-piece running
 * sums with per-page counts, so at most a page or so is scanned. After a change to the pieces,
 * those sums must be brought up to date before the next lookup.
 */
#include "viewer/nissel/text_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vor::nissel {

namespace {

// Counts the line feeds of [s, e) and follows the length of the line that
// runs through them: `run` is the length of the line begun before s.
std::uint64_t scanLines(const char* s, const char* e, std::uint64_t& run, std::uint64_t& longest) {
  std::uint64_t feeds = 0;
  while (s < e) {
    const auto* q = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(e - s)));
    if (!q) {
      run += static_cast<std::uint64_t>(e - s);
      break;
    }
    run += static_cast<std::uint64_t>(q - s);
    // The CR of a CR LF is no character of the line.
    const std::uint64_t shown = run > 0 && (q > s ? q[-1] == '\r' : false) ? run - 1 : run;
    longest = std::max(longest, shown);
    run = 0;
    ++feeds;
    s = q + 1;
  }
  // An unfinished line counts as well, while run stays set so that the next chunk can carry on
  // with it.
  longest = std::max(longest, run);
  return feeds;
}

std::uint64_t countFeeds(const char* s, const char* e) {
  std::uint64_t n = 0;
  while (s < e) {
    const auto* q = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(e - s)));
    if (!q) break;
    ++n;
    s = q + 1;
  }
  return n;
}

}  // namespace

// Takes the bytes in order, without gaps, and records the running total whenever a page fills, so
// before[k] is the count ahead of page k. With pages of 4 bytes, adding "a\nb\nc" to an empty
// index records 2 after the fourth byte and nothing for the fifth.
void TextModel::LineFeedIndex::extend(const char* data, std::size_t n) {
  while (n > 0) {
    const std::uint64_t pageEnd = (bytes / kPageSize + 1) * kPageSize;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, pageEnd - bytes));
    total += countFeeds(data, data + take);
    bytes += take;
    data += take;
    n -= take;
    if (bytes % kPageSize == 0) before.push_back(total);
  }
}

TextModel::TextModel() = default;

TextModel::TextModel(std::string_view text) {
  if (text.empty()) return;
  insert(0, text);
  // Ends the typing run, so later text at the end gets a piece of its own instead of lengthening
  // this one.
  typingPiece_ = SIZE_MAX;
}

// Takes ownership of fd, which the destructor closes. No text is present until indexMore is
// called.
TextModel::TextModel(int fd, std::uint64_t fileEnd) : fd_(fd), fileEnd_(fileEnd) {}

TextModel::~TextModel() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives 0 for a failed fstat or a model without a file too, so 0 need not mean an empty file.
std::uint64_t TextModel::fileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The pointer holds only until a later call reuses the slot, so copy or scan before asking for
// more pages. The cache changes although the method is const, so concurrent readers need a lock.
const char* TextModel::page(std::uint64_t number) const {
  if (cache_.empty()) cache_.resize(kCachedPages);
  const std::uint64_t pageStart = number * kPageSize;
  // The bytes of the page that the file holds as far as it is known; a page
  // read while the file was shorter (a listing still being written) is read
  // again once more of it is wanted.
  const std::uint64_t wanted = std::min<std::uint64_t>(kPageSize, fileEnd_ > pageStart ? fileEnd_ - pageStart : 0);
  Page* slot = nullptr;
  for (auto& p : cache_) {
    if (p.number == number) {
      slot = &p;
      break;
    }
  }
  // Not cached: the slot with the lowest use stamp, the one unused for longest, is given up.
  if (!slot)
    slot = &*std::min_element(cache_.begin(), cache_.end(), [](const Page& a, const Page& b) { return a.used < b.used; });
  slot->used = ++useCount_;
  if (slot->number == number && slot->filled >= wanted) return slot->bytes.data();
  slot->number = number;
  slot->bytes.assign(kPageSize, '\0');
  slot->filled = 0;
  while (slot->filled < wanted) {
    const ssize_t r = ::pread(fd_, slot->bytes.data() + slot->filled, static_cast<std::size_t>(wanted - slot->filled),
                              static_cast<off_t>(pageStart + slot->filled));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the file shrank or failed: what is missing reads as NULs
    slot->filled += static_cast<std::uint64_t>(r);
  }
  return slot->bytes.data();
}

void TextModel::read(Source source, std::uint64_t pos, std::size_t n, char* out) const {
  if (source == Source::Added) {
    std::memcpy(out, added_.data() + pos, n);
    return;
  }
  while (n > 0) {
    const std::uint64_t number = pos / kPageSize;
    const std::size_t offset = static_cast<std::size_t>(pos % kPageSize);
    const std::size_t take = std::min<std::size_t>(n, kPageSize - offset);
    std::memcpy(out, page(number) + offset, take);
    out += take;
    pos += take;
    n -= take;
  }
}

// Adds the feeds of the partial page to the count stored for its start: with pages of 4 bytes,
// position 6 gives before[1] plus the feeds in bytes 4 and 5. The position must not exceed what
// the index covers.
std::uint64_t TextModel::lineFeedsBefore(Source source, std::uint64_t pos) const {
  const LineFeedIndex& index = indexOf(source);
  const std::uint64_t number = pos / kPageSize;
  const std::uint64_t from = number * kPageSize;
  std::uint64_t feeds = index.before[static_cast<std::size_t>(number)];
  // Besides saving a scan, this keeps a position at the very end of the indexed bytes from loading
  // a page that may hold nothing.
  if (pos == from) return feeds;
  if (source == Source::Added) return feeds + countFeeds(added_.data() + from, added_.data() + pos);
  const char* p = page(number);
  return feeds + countFeeds(p, p + (pos - from));
}

// n counts from 1; 0 would wrap around in n - 1. With before = {0, 2, 2, 5} and n = 3, the search
// lands on page 2 and looks for its first line feed.
std::uint64_t TextModel::nthLineFeed(Source source, std::uint64_t n) const {
  const LineFeedIndex& index = indexOf(source);
  // The last page with fewer than n line feeds before it holds the n-th.
  const auto it = std::upper_bound(index.before.begin(), index.before.end(), n - 1);
  const std::size_t number = static_cast<std::size_t>(it - index.before.begin()) - 1;
  std::uint64_t left = n - index.before[number];
  const std::uint64_t from = number * kPageSize;
  const std::uint64_t size = std::min<std::uint64_t>(kPageSize, index.bytes - from);
  const char* base = source == Source::Added ? added_.data() + from : page(number);
  const char* s = base;
  const char* e = base + size;
  while (s < e) {
    const auto* q = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(e - s)));
    if (!q) break;
    if (--left == 0) return from + static_cast<std::uint64_t>(q - base);
    s = q + 1;
  }
  return index.bytes;  // not reached for n within the index
}

TextModel::Piece TextModel::makePiece(Source source, std::uint64_t start, std::uint64_t length) const {
  return {source, start, length, lineFeedsBefore(source, start + length) - lineFeedsBefore(source, start)};
}

// A position on a boundary belongs to the later piece: for lengths 3 and 4, startOf_ is {0, 3, 7}
// and position 3 gives piece 1. The end of the text gives pieces_.size(), which callers must check
// before indexing.
std::size_t TextModel::pieceAt(std::uint64_t pos, std::uint64_t& pieceStart) const {
  if (pos >= length_) {
    pieceStart = length_;
    return pieces_.size();
  }
  const auto it = std::upper_bound(startOf_.begin(), startOf_.end(), pos);
  const std::size_t i = static_cast<std::size_t>(it - startOf_.begin()) - 1;
  pieceStart = startOf_[i];
  return i;
}

// Both sums have one entry more than there are pieces: a leading 0, and the total at the back.
void TextModel::recount() {
  startOf_.assign(1, 0);
  feedsBefore_.assign(1, 0);
  startOf_.reserve(pieces_.size() + 1);
  feedsBefore_.reserve(pieces_.size() + 1);
  for (const Piece& p : pieces_) {
    startOf_.push_back(startOf_.back() + p.length);
    feedsBefore_.push_back(feedsBefore_.back() + p.lineFeeds);
  }
  length_ = startOf_.back();
  lineFeeds_ = feedsBefore_.back();
}

// Measures s by itself, from a run of 0, and can only raise longestLine_; erasing does not lower
// it.
void TextModel::noteLongest(std::string_view s) {
  std::uint64_t run = 0;
  scanLines(s.data(), s.data() + s.size(), run, longestLine_);
}

// Lengthens the last piece when the new bytes follow it in the file, so an unedited file stays one
// piece however many steps index it. The sums are adjusted in place, sparing a full recount at
// each step.
void TextModel::appendFilePiece(std::uint64_t start, std::uint64_t length) {
  if (length == 0) return;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.source == Source::File && last.start + last.length == start) {
      const std::uint64_t feeds = lineFeedsBefore(Source::File, start + length) - lineFeedsBefore(Source::File, start);
      last.length += length;
      last.lineFeeds += feeds;
      startOf_.back() += length;
      feedsBefore_.back() += feeds;
      length_ += length;
      lineFeeds_ += feeds;
      return;
    }
  }
  pieces_.push_back(makePiece(Source::File, start, length));
  startOf_.push_back(startOf_.back() + length);
  feedsBefore_.push_back(feedsBefore_.back() + pieces_.back().lineFeeds);
  length_ = startOf_.back();
  lineFeeds_ = feedsBefore_.back();
}

bool TextModel::indexMore(std::uint64_t maxBytes) {
  if (fd_ < 0) return false;
  const std::uint64_t from = fileIndex_.bytes;
  if (from >= fileEnd_) return false;
  // Capping by the remainder before adding keeps a huge maxBytes from overflowing.
  const std::uint64_t to = from + std::min(maxBytes, fileEnd_ - from);
  std::uint64_t pos = from;
  while (pos < to) {
    const std::uint64_t number = pos / kPageSize;
    const std::size_t offset = static_cast<std::size_t>(pos % kPageSize);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize - offset, to - pos));
    const char* p = page(number) + offset;
    // lineRun_ outlives the loop and the call, so a line with 10 bytes on one page and 5 on the
    // next is measured as 15.
    scanLines(p, p + take, lineRun_, longestLine_);
    fileIndex_.extend(p, take);
    pos += take;
  }
  // Must come after the loop, since the piece's line feeds are looked up in the index just
  // extended.
  appendFilePiece(from, to - from);
  return fileIndex_.bytes < fileEnd_;
}

// Lines count from 0, and a number past the last line gives the last line's start.
std::uint64_t TextModel::lineStart(std::uint64_t line) const {
  line = std::min(line, lineFeeds_);
  if (line == 0) return 0;
  // The piece holding the line feed that ends line - 1.
  const auto it = std::lower_bound(feedsBefore_.begin() + 1, feedsBefore_.end(), line);
  const std::size_t i = static_cast<std::size_t>(it - (feedsBefore_.begin() + 1));
  const Piece& p = pieces_[i];
  const std::uint64_t n = lineFeedsBefore(p.source, p.start) + (line - feedsBefore_[i]);
  // Clamped: a file cut short behind the model no longer holds the line
  // feeds its index counted.
  const std::uint64_t feed = std::max(nthLineFeed(p.source, n), p.start);
  return std::min(length_, startOf_[i] + (feed - p.start) + 1);
}

std::uint64_t TextModel::lineEnd(std::uint64_t line) const {
  line = std::min(line, lineFeeds_);
  const std::uint64_t start = lineStart(line);
  std::uint64_t end = line >= lineFeeds_ ? length_ : std::max(start, lineStart(line + 1) - 1);
  if (end > start && line < lineFeeds_ && text(end - 1, 1) == "\r") --end;
  return end;
}

// A line feed belongs to the line it ends, as only feeds before pos are counted.
std::uint64_t TextModel::lineOf(std::uint64_t pos) const {
  std::uint64_t pieceStart = 0;
  const std::size_t i = pieceAt(pos, pieceStart);
  if (i == pieces_.size()) return lineFeeds_;
  const Piece& p = pieces_[i];
  return feedsBefore_[i] + lineFeedsBefore(p.source, p.start + (pos - pieceStart)) - lineFeedsBefore(p.source, p.start);
}

std::string TextModel::text(std::uint64_t pos, std::uint64_t count) const {
  std::string out;
  if (pos >= length_ || count == 0) return out;
  count = std::min(count, length_ - pos);
  out.resize(static_cast<std::size_t>(count));
  std::uint64_t pieceStart = 0;
  std::size_t i = pieceAt(pos, pieceStart);
  std::size_t done = 0;
  while (done < count && i < pieces_.size()) {
    const Piece& p = pieces_[i];
    // Nonzero only for the first piece; from then on pieceStart equals pos + done.
    const std::uint64_t offset = pos + done - pieceStart;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(p.length - offset, count - done));
    read(p.source, p.start + offset, take, out.data() + done);
    done += take;
    pieceStart += p.length;
    ++i;
  }
  return out;
}

std::string TextModel::lineText(std::uint64_t line, std::uint64_t limit) const {
  const std::uint64_t start = lineStart(line);
  const std::uint64_t end = lineEnd(line);
  return text(start, std::min(end - start, limit));
}

// s must not point into added_, since appending may move that buffer and s is read again
// afterwards.
void TextModel::insert(std::uint64_t pos, std::string_view s) {
  if (s.empty()) return;
  pos = std::min(pos, length_);
  noteLongest(s);
  if (typingPiece_ < pieces_.size()) {
    Piece& p = pieces_[typingPiece_];
    // Typing on lengthens the same piece, but only if it ends both at the buffer's end and at pos;
    // otherwise its range would take in bytes from elsewhere.
    if (p.source == Source::Added && p.start + p.length == added_.size() && startOf_[typingPiece_] + p.length == pos) {
      const std::uint64_t before = addedIndex_.total;
      added_.append(s);
      addedIndex_.extend(s.data(), s.size());
      p.length += s.size();
      p.lineFeeds += addedIndex_.total - before;
      recount();
      return;
    }
  }
  std::uint64_t pieceStart = 0;
  std::size_t i = pieceAt(pos, pieceStart);
  // Only a position strictly inside a piece splits it: inserting at 24 into a piece covering 20 to
  // 30 leaves parts of 4 and 6 bytes with the new piece between them.
  if (i < pieces_.size() && pieceStart < pos) {
    const Piece whole = pieces_[i];
    const std::uint64_t k = pos - pieceStart;
    pieces_[i] = makePiece(whole.source, whole.start, k);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   makePiece(whole.source, whole.start + k, whole.length - k));
    ++i;
  }
  const std::uint64_t start = added_.size();
  added_.append(s);
  addedIndex_.extend(s.data(), s.size());
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i), makePiece(Source::Added, start, s.size()));
  typingPiece_ = i;
  recount();
}

// Drops or trims pieces while the bytes stay in their source. Erasing 4 bytes at 3 from a single
// piece of 10 leaves two pieces of 3, the second starting 7 bytes into the old one.
void TextModel::erase(std::uint64_t pos, std::uint64_t count) {
  if (pos >= length_ || count == 0) return;
  count = std::min(count, length_ - pos);
  const std::uint64_t end = pos + count;
  std::vector<Piece> kept;
  kept.reserve(pieces_.size() + 1);
  std::uint64_t at = 0;
  for (const Piece& p : pieces_) {
    const std::uint64_t pEnd = at + p.length;
    if (pEnd <= pos || at >= end) {
      kept.push_back(p);
    } else {
      if (at < pos) kept.push_back(makePiece(p.source, p.start, pos - at));
      if (pEnd > end) kept.push_back(makePiece(p.source, p.start + (end - at), pEnd - end));
    }
    at = pEnd;
  }
  pieces_.swap(kept);
  // Piece numbers may have shifted, so the remembered one can no longer be relied on.
  typingPiece_ = SIZE_MAX;
  recount();
}

}  // namespace vor::nissel

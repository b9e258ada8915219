// The text behind the viewer's view: a document of 8-bit characters (the
// suite's documents and listings are Windows-1252 text) in which every byte
// is one character, so that a CR LF line end counts as two characters in
// every position the viewer's text box reports.
//
// A document read from a file is never held in memory: the file is read by
// pages of kPageSize bytes through a small cache, and an index keeps, for
// every page, how many line feeds come before it. Edits are kept as changes
// over the file (a piece table: runs of the file and of an append-only
// buffer of added text), so the file itself is never written and memory
// grows only with what was typed or pasted.
//
// The file part grows at the end as it is indexed: indexMore() takes the
// next bytes of the file (up to fileEnd(), which the owner moves on while a
// listing is still being written) into the document, so a document shows
// its first page once its first bytes are indexed, however long it is.
//
// Lines end after a line feed; a CR before it belongs to the line end.
// Line numbers and positions count from 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vor::nissel {

class TextModel {
 public:
  static constexpr std::uint64_t kPageSize = 64 * 1024;

  // An empty document.
  TextModel();
  // A document holding `text`.
  explicit TextModel(std::string_view text);
  // A document over an open file, which the model owns and closes. Nothing
  // of it is part of the document until it is indexed; `fileEnd` is how
  // far it may be read.
  TextModel(int fd, std::uint64_t fileEnd);
  ~TextModel();
  TextModel(const TextModel&) = delete;
  TextModel& operator=(const TextModel&) = delete;

  // Characters in the document.
  std::uint64_t length() const { return length_; }
  // Lines: one more than the line feeds.
  std::uint64_t lineCount() const { return lineFeeds_ + 1; }
  // The first position of line `line` (clamped to the last line).
  std::uint64_t lineStart(std::uint64_t line) const;
  // The position of the line's end, before its CR LF or LF.
  std::uint64_t lineEnd(std::uint64_t line) const;
  // The line holding position `pos` (a position on a line feed belongs to
  // the line it ends).
  std::uint64_t lineOf(std::uint64_t pos) const;
  // Up to `count` characters from `pos`.
  std::string text(std::uint64_t pos, std::uint64_t count) const;
  // The line's text without its end, at most `limit` characters of it.
  std::string lineText(std::uint64_t line, std::uint64_t limit = UINT64_MAX) const;
  // The longest line seen (indexed file lines and edited text), in
  // characters; a bound for a horizontal scroll range.
  std::uint64_t longestLine() const { return longestLine_; }

  // Edits; positions beyond the end are taken as the end.
  void insert(std::uint64_t pos, std::string_view s);
  void erase(std::uint64_t pos, std::uint64_t count);
  // Appends `s` at the end of the document.
  void append(std::string_view s) { insert(length_, s); }

  // The file part. fileEnd() is how far the file may be read; indexed()
  // how far it is part of the document.
  bool hasFile() const { return fd_ >= 0; }
  std::uint64_t fileEnd() const { return fileEnd_; }
  std::uint64_t indexed() const { return fileIndex_.bytes; }
  void setFileEnd(std::uint64_t end) { fileEnd_ = end > fileEnd_ ? end : fileEnd_; }
  // Takes up to `maxBytes` more of the file into the document (at its end).
  // True while more of the file than indexed is known to exist.
  bool indexMore(std::uint64_t maxBytes);
  bool fullyIndexed() const { return fileIndex_.bytes >= fileEnd_; }
  // The file's size now (0 without a file).
  std::uint64_t fileSize() const;

 private:
  enum class Source : std::uint8_t { File, Added };
  struct Piece {
    Source source;
    std::uint64_t start;  // in the source
    std::uint64_t length;
    std::uint64_t lineFeeds;
  };
  // Line feeds per page of a source: before[p] counts those in bytes
  // [0, p * kPageSize); `bytes` are covered.
  struct LineFeedIndex {
    std::vector<std::uint64_t> before{0};
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    // Takes `n` more bytes of the source (starting at `bytes`).
    void extend(const char* data, std::size_t n);
  };
  struct Page {
    std::uint64_t number = UINT64_MAX;
    std::uint64_t used = 0;    // last use, for eviction
    std::uint64_t filled = 0;  // bytes read from the file; the rest are NULs
    std::vector<char> bytes;
  };

  const char* page(std::uint64_t number) const;
  // Copies source bytes [pos, pos + n) into `out`.
  void read(Source source, std::uint64_t pos, std::size_t n, char* out) const;
  const LineFeedIndex& indexOf(Source source) const { return source == Source::File ? fileIndex_ : addedIndex_; }
  // Line feeds of a source before `pos`.
  std::uint64_t lineFeedsBefore(Source source, std::uint64_t pos) const;
  // The source position of the source's n-th line feed (from 1).
  std::uint64_t nthLineFeed(Source source, std::uint64_t n) const;
  Piece makePiece(Source source, std::uint64_t start, std::uint64_t length) const;
  // The piece holding `pos` and the position where it starts; the end
  // position gives the piece count.
  std::size_t pieceAt(std::uint64_t pos, std::uint64_t& pieceStart) const;
  void appendFilePiece(std::uint64_t start, std::uint64_t length);
  void recount();
  void noteLongest(std::string_view s);

  int fd_ = -1;
  std::uint64_t fileEnd_ = 0;
  LineFeedIndex fileIndex_;
  std::uint64_t lineRun_ = 0;  // characters since the last line feed while indexing
  std::string added_;
  LineFeedIndex addedIndex_;
  std::vector<Piece> pieces_;
  // Per piece: characters and line feeds before it (one more entry than
  // pieces, the totals last).
  std::vector<std::uint64_t> startOf_{0};
  std::vector<std::uint64_t> feedsBefore_{0};
  std::uint64_t length_ = 0;
  std::uint64_t lineFeeds_ = 0;
  std::uint64_t longestLine_ = 0;
  // The piece that typing extends: an added piece ending where the added
  // buffer ends.
  std::size_t typingPiece_ = SIZE_MAX;

  static constexpr std::size_t kCachedPages = 16;
  mutable std::vector<Page> cache_;
  mutable std::uint64_t useCount_ = 0;
};

}  // namespace vor::nissel

// The Lyr2 screen's selection (mouse and Shift+arrows, shown inverted on the
// persistent image), the copy buffer file "CpyCb.bin" that copy, cut and
// paste hand blocks through, and the mouse events.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "display_station/controls/zandorview/ly2_screen.h"
#include "platform/paths/paths.h"
#include "platform/values/errors.h"

namespace vor::zandorview {
namespace {

// One character byte and seven 16-bit fields make 15 bytes a cell. With the header's four 32-bit
// block bounds, that gives 16 + 3840 * 15 = 57,616 bytes, the kCopyBufferSize PasteBlock insists
// on.
constexpr std::size_t kCellBytes = 15;
constexpr std::size_t kHeaderBytes = 16;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;

// Shared by the controls of one process, so that two of them writing at once get different
// temporary names; the process id in the name separates processes.
std::atomic<unsigned> g_copyTempSerial{0};

// Stores the low `bytes` bytes of v, lowest first, whatever the machine's own byte order. A flag
// of -1 stored in two bytes becomes FF FF. The string must already reach past the last byte
// written.
void putLe(std::string& out, std::size_t at, std::int32_t v, int bytes) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t getLe32(const std::string& in, std::size_t at) {
  std::uint32_t u = 0;
  // The step through unsigned char matters: a byte of 80 hex or more in a signed char would be
  // sign-extended and set the bits of the bytes above it.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

std::int16_t getLe16(const std::string& in, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8));
}

// The runtime's error for a failed file call.
values::RuntimeError fileError(int err, const std::string& what) {
  // The error code comes in as a value because building the message or cleaning up can change
  // errno before it is used.
  const int number = err == ENOENT || err == ENOTDIR ? values::err::PathNotFound
                     : err == EACCES || err == EPERM || err == EROFS ? values::err::PermissionDenied
                     : err == ENOSPC || err == EDQUOT ? kDiskFull
                                                        : values::err::PathFileAccess;
  return values::RuntimeError(number, what + ": " + std::strerror(err));
}

// A pixel value as the whole pixel it falls in, held to [0, limit].
float holdPixel(float v, int limit) {
  // NaN and both infinities go to 0, not to the limit. NaN would pass through the clamp and make
  // the callers' conversion to int undefined. A fraction is kept; the callers floor after dividing
  // by the cell side.
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, 0.0f, static_cast<float>(limit));
}

}  // namespace

std::string Ly2Screen::copyBufferPath() const {
  const std::filesystem::path folder = copyFolder_.empty() ? paths::programFolder() : std::filesystem::path(copyFolder_);
  return (folder / kCopyBufferName).string();
}

// --- pixels and cells ------------------------------------------------------------------------------

void Ly2Screen::ScreenPositionFromPixel(float& X, float& Y) {
  trapped("Display.ScreenPositionFromPixel ", [&] {
    const int s = screenSize_;
    // The limit is the near edge of the last cell, which still floors to that cell: with side 14,
    // 14 * 79 = 1106 gives column 79. X = 30 gives column 2, so cellX_ becomes 28 plus the margin.
    // The caller's X and Y are changed to the held values.
    X = holdPixel(X, s * (kColumns - 1));
    Y = holdPixel(Y, s * (kLines - 1));
    cellX_ = static_cast<int>(std::floor(X / static_cast<float>(s))) * s + kMargin;
    cellY_ = static_cast<int>(std::floor(Y / static_cast<float>(s))) * s + kMargin;
    CursorFromPixel();
  });
}

void Ly2Screen::CursorFromPixel() {
  const double s = screenSize_;
  // Reverses the cell-to-pixel step: an offset of 28 without the margin, at side 14, is column 2.
  // The clamp keeps the cursor a valid cell index even if cellX_ or cellY_ is off the screen.
  cursorCol_ = std::clamp(static_cast<std::int32_t>(std::lround((cellX_ - kMargin) / s)), 0, kColumns - 1);
  cursorLine_ = std::clamp(static_cast<std::int32_t>(std::lround((cellY_ - kMargin) / s)), 0, kLines - 1);
}

void Ly2Screen::UserPut(std::int16_t& SChar, float& X, float& Y) {
  ScreenPositionFromPixel(X, Y);
  // The cursor's own members are passed, so a position that WriteChar writes back moves the
  // cursor.
  WriteChar(SChar, cursorCol_, cursorLine_);
}

// --- mouse --------------------------------------------------------------------------------------------

void Ly2Screen::ControlMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  // Must come first: it moves the cursor to the pressed cell, which startSelection takes as its
  // anchor. The handler at the end therefore receives the held coordinates.
  ScreenPositionFromPixel(X, Y);
  SizeCaret();
  keySelecting_ = false;
  // Has to precede startSelection, because clearing zeroes selRect_ and switches mouseSelecting_
  // off.
  if (selectionShown_) ClearSelectRect();
  if (engineerKB_) startSelection();
  onMouseDown(Button, Shift, X, Y);
}

void Ly2Screen::ControlMouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  // A drag is consumed here; onMouseMove hears only of moves made outside a selection.
  if (mouseSelecting_) return AdjustSelectBlock(X, Y);
  onMouseMove(Button, Shift, X, Y);
}

void Ly2Screen::ControlMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
  // Ends the drag but leaves the highlight and the block in place for a following copy or cut.
  mouseSelecting_ = false;
  onMouseUp(Button, Shift, X, Y);
}

// --- selection --------------------------------------------------------------------------------------------

void Ly2Screen::startSelection() {
  const int s = screenSize_;
  selAnchorX_ = cursorCol_ * s + kMargin;
  selAnchorY_ = cursorLine_ * s + kMargin;
  // The selection starts as the one whole anchor cell. Nothing is inverted yet; the highlight
  // appears once AdjustSelectBlock produces a different rectangle.
  selRect_ = {selAnchorX_, selAnchorX_ + s, selAnchorY_, selAnchorY_ + s};
  selStartCol_ = selEndCol_ = cursorCol_;
  selStartLine_ = selEndLine_ = cursorLine_;
  mouseSelecting_ = true;
}

void Ly2Screen::AdjustSelectBlock(float& X, float& Y) {
  const std::array<std::int32_t, 4> previous = selRect_;
  // Stays false if the trapped steps break off, so that the end cell and the highlight are not
  // updated from a half-computed rectangle.
  bool placed = false;
  trapped("Display.CopyScreenPositionFromPixel ", [&] {
    const int s = screenSize_;
    X = holdPixel(X, s * (kColumns - 1));
    Y = holdPixel(Y, s * (kLines - 1));
    const int px = static_cast<int>(std::floor(X / static_cast<float>(s))) * s + kMargin;
    const int py = static_cast<int>(std::floor(Y / static_cast<float>(s))) * s + kMargin;
    // The rectangle spans the anchor cell and the pointer's cell, both whole.
    if (static_cast<float>(selAnchorX_) > X) selRect_[0] = selAnchorX_ + s, selRect_[1] = px;
    else selRect_[0] = selAnchorX_, selRect_[1] = px + s;
    if (static_cast<float>(selAnchorY_) > Y) selRect_[2] = selAnchorY_ + s, selRect_[3] = py;
    else selRect_[2] = selAnchorY_, selRect_[3] = py + s;
    placed = true;
  });
  if (!placed) return;
  const double s = screenSize_;
  // The end is one past the pointer's cell when dragging forward and the cell itself when dragging
  // back: from column 5, a pointer in column 8 gives 9 and one in column 2 gives 2. selectedBlock
  // evens this out.
  selEndCol_ = static_cast<std::int32_t>(std::lround((selRect_[1] - kMargin) / s));
  selEndLine_ = static_cast<std::int32_t>(std::lround((selRect_[3] - kMargin) / s));
  ShowSelectionRect(previous);
}

void Ly2Screen::invertSelRect(const std::array<std::int32_t, 4>& shown) {
  image_.invertRect(shown[0], shown[1], shown[2], shown[3]);
}

void Ly2Screen::ShowSelectionRect(const std::array<std::int32_t, 4>& previous) {
  // Moves within the same cell usually end here, without a repaint.
  if (selRect_ == previous) return;
  // Inverting the same rectangle a second time restores the image, so the old highlight must come
  // off with exactly the bounds it was drawn with, before selShownRect_ changes.
  if (selectionShown_) invertSelRect(selShownRect_);
  // selRect_ runs from anchor to pointer and may run backwards; the image gets its sides in order.
  selShownRect_ = {std::min(selRect_[0], selRect_[1]), std::min(selRect_[2], selRect_[3]),
                   std::max(selRect_[0], selRect_[1]), std::max(selRect_[2], selRect_[3])};
  invertSelRect(selShownRect_);
  selectionShown_ = true;
  Refresh();
}

void Ly2Screen::ExtendSelectionByArrow(std::int16_t KeyCode) {
  // The first Shift+arrow anchors at the cursor before it moves; moving first would leave the
  // starting cell out.
  if (!keySelecting_) {
    startSelection();
    keySelecting_ = true;
  }
  MoveCursorByArrow(KeyCode);
  const int s = screenSize_;
  // Locals, because AdjustSelectBlock rewrites its arguments.
  float x = static_cast<float>(cursorCol_ * s + kMargin), y = static_cast<float>(cursorLine_ * s + kMargin);
  AdjustSelectBlock(x, y);
}

void Ly2Screen::ClearSelectRect() {
  if (!selectionShown_) return;
  invertSelRect(selShownRect_);
  selRect_ = {};
  selShownRect_ = {};
  // Also ends a running drag or key selection, so a caller that wants a new one starts it
  // afterwards.
  selectionShown_ = mouseSelecting_ = keySelecting_ = false;
  Refresh();
}

void Ly2Screen::SelectAll() {
  if (!engineerKB_) return;
  if (selectionShown_) ClearSelectRect();
  cursorCol_ = 0;
  cursorLine_ = 0;
  startSelection();
  // Far beyond the screen at either cell side; AdjustSelectBlock holds it to the last column and
  // line.
  float far = 20000.0f, farY = 20000.0f;
  AdjustSelectBlock(far, farY);
  cursorCol_ = kColumns - 1;
  cursorLine_ = kLines - 1;
  SizeCaret();
}

std::array<std::int32_t, 4> Ly2Screen::selectedBlock() const {
  // Turns a forward end back into the last selected cell: start 5 and end 9 give 8. A backward end
  // is already a cell, and the min and max below put the two in order.
  const std::int32_t endCol = selEndCol_ > selStartCol_ ? selEndCol_ - 1 : selEndCol_;
  const std::int32_t endLine = selEndLine_ > selStartLine_ ? selEndLine_ - 1 : selEndLine_;
  return {std::clamp(std::min(selStartCol_, endCol), 0, kColumns - 1),
          std::clamp(std::min(selStartLine_, endLine), 0, kLines - 1),
          std::clamp(std::max(selStartCol_, endCol), 0, kColumns - 1),
          std::clamp(std::max(selStartLine_, endLine), 0, kLines - 1)};
}

// --- copy buffer --------------------------------------------------------------------------------------------

void Ly2Screen::SaveSelectBlock(bool& Cut) {
  if (!selectionShown_) return;
  const auto [firstCol, firstLine, lastCol, lastLine] = selectedBlock();
  // Allocated at the first copy and kept, so cells outside the block still hold what earlier
  // copies or pastes left there, and they go into the file too.
  if (copyCells_.empty()) copyCells_.assign(kCells, Ly2Cell{0, 0, 0});
  for (int col = firstCol; col <= lastCol; ++col)
    for (int line = firstLine; line <= lastLine; ++line)
      copyCells_[static_cast<std::size_t>(cellIndex(col, line))] = cell(col, line);
  copyBlock_ = {firstCol, firstLine, lastCol, lastLine};
  // The file first: a cut that cannot be kept does not blank the cells.
  writeCopyBuffer();
  if (Cut) {
    // Cut cells take the keyboard's current attributes, not those they had.
    const Ly2Cell blank = MakeKBCell();
    for (int line = firstLine; line <= lastLine; ++line) {
      for (int col = firstCol; col <= lastCol; ++col)
        if (!cell(col, line).Protect) at(col, line) = blank;
      Writeline(line, firstCol);
    }
    // Cleared directly rather than through ClearSelectRect: the lines have just been redrawn, and
    // another inversion would mark the new cells.
    selectionShown_ = false;
    keySelecting_ = false;
  }
  Refresh();
}

// The whole buffer into a new file beside "CpyCb.bin", renamed over it, so
// that a station pasting meanwhile reads the old block or the new one,
// never half of each.
void Ly2Screen::writeCopyBuffer() {
  std::string bytes(kCopyBufferSize, '\0');
  for (int i = 0; i < 4; ++i) putLe(bytes, static_cast<std::size_t>(4 * i), copyBlock_[static_cast<std::size_t>(i)], 4);
  for (std::size_t i = 0; i < copyCells_.size(); ++i) {
    const Ly2Cell& c = copyCells_[i];
    const std::size_t at = kHeaderBytes + i * kCellBytes;
    bytes[at] = static_cast<char>(c.Char);
    // True is stored as -1, the runtime's Boolean; PasteBlock takes any non-zero value as true.
    const std::int32_t fields[] = {c.Font, c.Color, c.Protect ? -1 : 0, c.Blink ? -1 : 0,
                                   c.LowIntensity ? -1 : 0, c.Reverse ? -1 : 0, c.LargeChars ? -1 : 0};
    // The order fixes the offsets PasteBlock reads: Protect is field 2, so it lies at 1 + 2 * 2 =
    // 5.
    for (std::size_t f = 0; f < 7; ++f) putLe(bytes, at + 1 + 2 * f, fields[f], 2);
  }

  const std::filesystem::path target = copyBufferPath();
  // In the target's own folder, because a rename cannot cross file systems.
  const std::filesystem::path temp =
      target.parent_path() / ("." + std::string(kCopyBufferName) + "." + std::to_string(::getpid()) + "." +
                              std::to_string(++g_copyTempSerial));
  // O_EXCL makes an existing file of that name an error instead of writing into it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw fileError(errno, "Cannot write " + target.string());
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fileError(err, "Cannot write " + target.string());
  };
  // An existing buffer keeps its mode (the stations sharing it may run as
  // different users of one group).
  struct stat old {};
  // lstat looks at the name itself, so a symbolic link does not lend its target's mode.
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
    throw fail(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as a full disk; retrying it could loop without end.
    if (n <= 0) throw fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the buffer's name on an
  // incomplete file.
  if (::fsync(fd) != 0) throw fail(errno);
  // Does not use fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw fileError(err, "Cannot write " + target.string());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw fileError(err, "Cannot replace " + target.string());
  }
}

void Ly2Screen::PasteBlock() {
  // The highlight comes off before cells are redrawn, since the second inversion only restores
  // unchanged pixels.
  if (selectionShown_) ClearSelectRect();
  const std::string path = copyBufferPath();
  const char* prefix = "Display.PasteBlock ";

  // O_NONBLOCK keeps a pipe of this name from stalling the open until a writer appears; the file's
  // kind is then checked on the open descriptor, so the check and the read concern the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return logError(prefix, "No copy buffer to paste: " + path + " does not exist", values::err::FileNotFound);
    return logError(prefix, "Cannot read " + path + ": " + std::strerror(err), values::err::PathFileAccess);
  }
  std::string bytes;
  std::string problem;
  int number = values::err::PathFileAccess;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = std::string("cannot read it: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "it is not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) != kCopyBufferSize) {
    problem = "it is " + std::to_string(st.st_size) + " bytes long, not " + std::to_string(kCopyBufferSize);
    number = kInputPastEnd;
  } else {
    // Room for one byte too many, so that a file that grew after the size check shows up as a
    // wrong count.
    bytes.resize(kCopyBufferSize + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::string("cannot read it: ") + std::strerror(errno);
        break;
      }
      if (n == 0 || (got += static_cast<std::size_t>(n)) == bytes.size()) break;
    }
    if (problem.empty() && got != kCopyBufferSize) {
      problem = "it changed size while it was read";
      number = kInputPastEnd;
    }
  }
  ::close(fd);
  if (!problem.empty()) return logError(prefix, "Cannot paste " + path + ": " + problem, number);
  bytes.resize(kCopyBufferSize);

  const std::int32_t firstCol = getLe32(bytes, 0), firstLine = getLe32(bytes, 4);
  const std::int32_t lastCol = getLe32(bytes, 8), lastLine = getLe32(bytes, 12);
  if (!(0 <= firstCol && firstCol <= lastCol && lastCol < kColumns && 0 <= firstLine && firstLine <= lastLine &&
        lastLine < kLines))
    return logError(prefix,
                    "Cannot paste " + path + ": its block (columns " + std::to_string(firstCol) + "-" +
                        std::to_string(lastCol) + ", lines " + std::to_string(firstLine) + "-" +
                        std::to_string(lastLine) + ") does not lie on the screen",
                    values::err::InvalidProcedureCall);
  // Decoded into a local copy: a refused file leaves the copy buffer and the screen as they were.
  std::vector<Ly2Cell> cells(kCells);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t at = kHeaderBytes + i * kCellBytes;
    Ly2Cell& c = cells[i];
    c.Char = static_cast<std::uint8_t>(bytes[at]);
    c.Font = getLe16(bytes, at + 1);
    c.Color = getLe16(bytes, at + 3);
    c.Protect = getLe16(bytes, at + 5) != 0;
    c.Blink = getLe16(bytes, at + 7) != 0;
    c.LowIntensity = getLe16(bytes, at + 9) != 0;
    c.Reverse = getLe16(bytes, at + 11) != 0;
    c.LargeChars = getLe16(bytes, at + 13) != 0;
  }
  for (int col = firstCol; col <= lastCol; ++col)
    for (int line = firstLine; line <= lastLine; ++line) {
      const Ly2Cell& c = cells[static_cast<std::size_t>(cellIndex(col, line))];
      // Only the block's cells are checked, as the others are not pasted.
      if (c.Font < 1 || c.Font > 4 || c.Color < 0 || c.Color > 15)
        return logError(prefix,
                        "Cannot paste " + path + ": the cell of column " + std::to_string(col) + ", line " +
                            std::to_string(line) + " has font " + std::to_string(c.Font) + " and colour " +
                            std::to_string(c.Color),
                        values::err::InvalidProcedureCall);
    }
  copyCells_ = std::move(cells);
  copyBlock_ = {firstCol, firstLine, lastCol, lastLine};

  int target = cursorLine_;
  // The block is cut off at the screen's edges, not wrapped: ten columns pasted at column 75 fill
  // 75 to 79.
  for (int line = firstLine; line <= lastLine && target < kLines; ++line, ++target) {
    int targetCol = cursorCol_;
    for (int col = firstCol; col <= lastCol && targetCol < kColumns; ++col, ++targetCol) {
      // Both columns still advance past a protected cell, so the rest of the block keeps its
      // alignment.
      if (cell(targetCol, target).Protect) continue;
      Ly2Cell pasted = copyCells_[static_cast<std::size_t>(cellIndex(col, line))];
      // Text copied from protected cells arrives unprotected and stays editable.
      pasted.Protect = false;
      at(targetCol, target) = pasted;
    }
    Writeline(target, cursorCol_);
  }
  Refresh();
}

}  // namespace vor::zandorview

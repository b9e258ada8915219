/*
 * Builds the station's messages to its node in one reused buffer and hands them to the link. A
 * sending method writes a header, usually with the cursor taken from x and y, appends attribute
 * bytes and text read run by run through ReplyScreen, closes with ETX and calls sendMsg. The
 * writing helpers share index_, the next free byte, and cut_, which stops the body once something
 * did not fit; starting a message resets both. The public fields (registers, area, cursor, TXMask)
 * are read while the message is built, so they must be set before the send call.
 */
#include "display_station/common/ly2_reply.h"
#include "display_station/common/station_texts.h"

#include <algorithm>

#include <fmt/format.h>

namespace vor::station {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAttr = 0x19;
constexpr std::uint8_t kRepeat = 0x14;
constexpr std::uint8_t kCursor = 'y';
constexpr std::uint8_t kLarge = 0x20;
constexpr std::uint8_t kProtect = 0x40;
// A repeat group takes seven bytes in Compress, so packing a shorter repetition would make the
// text longer.
constexpr std::size_t kMinRepeat = 7;

// A number with a blank where its sign would be: a blank before one that is
// not negative.
std::string str(std::int32_t n) { return numberText(n); }

}  // namespace

// The screen is kept by reference and must outlive the builder. Buffer bytes 0 to 2 are not
// written by the methods here and stay 0, yet index_ and the length given to the link count them.
Ly2Reply::Ly2Reply(ReplyScreen& screen, Send send, Log log, std::function<void()> sent)
    : screen_(screen), send_(std::move(send)), log_(std::move(log)), sent_(std::move(sent)), buffer_(kBufferSize, 0) {}

// Restores the registers, cursor and area and clears the mask. ACK, the buffer, the message count
// and an open episode of refusals are left as they are.
void Ly2Reply::Initialize() {
  CHIReg = 128;
  FCReg = 0;
  x = y = 0;
  xStart = 0;
  xStop = 79;
  yStart = 0;
  yStop = 47;
  DGChannel = 0;
  TXMask = TXMSK();
}

std::array<std::uint8_t, 2> Ly2Reply::EncodeCursor(std::int32_t column, std::int32_t line) {
  return {static_cast<std::uint8_t>(0xE0 | (line >> 1)), static_cast<std::uint8_t>(column | ((line & 1) ? 0x80 : 0))};
}

void Ly2Reply::WrapPosition(std::int32_t& column, std::int32_t& line) const {
  const std::int32_t width = std::max<std::int32_t>(xStop + 1, 1);
  const std::int32_t height = std::max<std::int32_t>(yStop + 1, 1);
  if (column > xStop) {
    line += column / width;
    column %= width;
  }
  // Past yStop the position starts again at the top, so a loop that walks the screen needs its own
  // end test.
  if (line > yStop) line %= height;
}

// ---- writing ------------------------------------------------------------------------

void Ly2Reply::PutHeader() {
  // A cut in the previous message must not silence this one.
  cut_ = false;
  buffer_[3] = CHIReg;
  buffer_[4] = 1;
  buffer_[5] = DGChannel;
  buffer_[6] = kCursor;
  const auto a = EncodeCursor(x, y);
  buffer_[7] = a[0];
  buffer_[8] = a[1];
  index_ = 9;
}

// The extra byte is kept for the ETX. Once one piece is refused, later ones are too, even if
// shorter, so the body never continues after a gap.
bool Ly2Reply::fits(std::size_t n) {
  if (cut_) return false;
  if (static_cast<std::size_t>(index_) + n + 1 <= kBufferSize) return true;
  cut_ = true;
  return false;
}

void Ly2Reply::PutCursor(std::int32_t column, std::int32_t line) {
  if (!fits(2)) return;
  const auto a = EncodeCursor(column, line);
  buffer_[static_cast<std::size_t>(index_++)] = a[0];
  buffer_[static_cast<std::size_t>(index_++)] = a[1];
}

bool Ly2Reply::PutAttributes(std::uint8_t attributes) {
  if (!fits(2)) return false;
  buffer_[static_cast<std::size_t>(index_++)] = kAttr;
  buffer_[static_cast<std::size_t>(index_++)] = attributes;
  return true;
}

bool Ly2Reply::PutBytes(std::string_view bytes) {
  if (!fits(bytes.size())) return false;
  std::copy(bytes.begin(), bytes.end(), buffer_.begin() + index_);
  index_ = static_cast<std::int16_t>(index_ + static_cast<std::int16_t>(bytes.size()));
  return true;
}

// Needs no room test: fits left one byte free after every write. It must come last, as the log
// line gives the final length.
void Ly2Reply::PutETX() {
  buffer_[static_cast<std::size_t>(index_++)] = kEtx;
  if (cut_ && log_) log_(fmt::format("Reply longer than the send buffer, cut at {} bytes", index_));
}

std::string Ly2Reply::readRun(std::int32_t col, std::int32_t line, std::uint8_t& attributes, bool wrap) {
  std::string text = screen_.run(col, line, attributes, wrap);
  // A run is at least its first cell; an empty answer would never move on.
  if (text.empty()) text = " ";
  return text;
}

// ---- bodies --------------------------------------------------------------------------

void Ly2Reply::PutLineBody() {
  std::int32_t col = xStart, line = yStart;
  std::uint8_t a = 0;
  std::string text = readRun(col, line, a, false);
  std::int32_t count = static_cast<std::int32_t>(text.size());
  // When the attribute pair does not fit, its text is dropped too, so no text goes out under the
  // wrong attribute.
  if (PutAttributes(a)) PutBytes(text);
  // Init keeps the mask bits that the first run also has, and Apply then sets them in the later
  // runs. Mask 0x40 with a first attribute 0x41 stays 0x40, and a later 0x02 is sent as 0x42.
  TXMask.Init(a);
  while (!cut_ && count < xStop - xStart + 1) {
    col += static_cast<std::int32_t>(text.size());
    text = readRun(col, line, a, false);
    TXMask.Apply(a);
    if (PutAttributes(a)) PutBytes(text);
    count += static_cast<std::int32_t>(text.size());
  }
  PutETX();
}

void Ly2Reply::PutPageBody(bool compressed) {
  std::int32_t col = xStart, line = yStart;
  std::uint8_t a = 0;
  // The lambda sees a, col and line by reference, so they must already describe the run being put,
  // with the mask applied.
  auto put = [&](const std::string& text) {
    if (!PutAttributes(a)) return;
    if (!compressed) {
      PutBytes(text);
      return;
    }
    const auto packed = Compress(text, col, line);
    PutBytes(std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
  };
  std::string text = readRun(col, line, a, true);
  std::int32_t count = static_cast<std::int32_t>(text.size());
  put(text);
  TXMask.Init(a);
  // The walk ends after 3,840 cells or at the cut. With a new attribute in every cell a cell takes
  // three bytes, so 3,069 cells fill the buffer to 9,216 and the ETX makes 9,217.
  while (!cut_ && count < kScreenCells) {
    col += static_cast<std::int32_t>(text.size());
    WrapPosition(col, line);
    text = readRun(col, line, a, true);
    TXMask.Apply(a);
    put(text);
    count += static_cast<std::int32_t>(text.size());
  }
  PutETX();
}

std::vector<std::uint8_t> Ly2Reply::Compress(std::string_view text, std::int32_t column, std::int32_t line) const {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (text.size() - i >= kMinRepeat) {
    const char c = text[i];
    if (std::all_of(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(i + kMinRepeat),
                    [c](char d) { return d == c; })) {
      std::size_t n = kMinRepeat;
      while (i + n < text.size() && text[i + n] == c) ++n;
      std::int32_t endCol = column + static_cast<std::int32_t>(n) - 1, endLine = line;
      WrapPosition(endCol, endLine);
      const auto from = EncodeCursor(column, line);
      const auto to = EncodeCursor(endCol, endLine);
      out.insert(out.end(), {kRepeat, static_cast<std::uint8_t>(c), from[0], from[1], to[0], to[1], 0});
      i += n;
      column = endCol + 1;
      line = endLine;
    } else {
      out.push_back(static_cast<std::uint8_t>(c));
      ++i;
      ++column;
    }
    // Position and text must advance together, or the cursors of later groups would point at the
    // wrong cells.
    WrapPosition(column, line);
  }
  // Fewer than seven codes are left here, too few for a group.
  for (; i < text.size(); ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
  return out;
}

// ---- messages ------------------------------------------------------------------------

std::int32_t Ly2Reply::sendMsg() {
  // Kept apart from index_, which a refusal sets to 0, so that lastMessage can still show the
  // refused message.
  lastLength_ = index_;
  ++messages_;
  const std::int32_t status = send_ ? send_(buffer_, index_) : 0;
  if (status != 0) {
    index_ = 0;
    // A run of refusals with one status is one episode: its first refusal
    // is said at once (a node that stays linked and stops reading is seen
    // while it lasts), its count when it ends.
    if (refused_ != 0 && status != refusedStatus_) EndRefusals();
    if (refused_++ == 0) {
      refusedStatus_ = status;
      if (log_) log_("Send data return code =" + str(status));
    }
  } else {
    EndRefusals();
  }
  if (sent_) sent_();
  // The result is 0 for a refused message too; a refusal shows in the log and in refusedInEpisode.
  return 0;
}

void Ly2Reply::EndRefusals() {
  if (refused_ == 0) return;
  const std::uint64_t refused = refused_;
  refused_ = 0;
  // A lone refusal was said when it came.
  if (refused > 1 && log_)
    log_("Send data return code =" + str(refusedStatus_) + " (" + std::to_string(refused) + " replies refused)");
}

// A fixed message of nine bytes that carries the function code and no cursor, so it fills the
// buffer itself instead of calling PutHeader.
std::int32_t Ly2Reply::SendFCI() {
  cut_ = false;
  buffer_[3] = CHIReg;
  buffer_[4] = 1;
  buffer_[5] = DGChannel;
  buffer_[6] = kEsc;
  buffer_[7] = FCReg;
  buffer_[8] = kEtx;
  index_ = 9;
  return sendMsg();
}

std::int32_t Ly2Reply::SendXMITCursor() {
  PutHeader();
  PutETX();
  return sendMsg();
}

// Overwrites x and y with the caret's position, and they keep it afterwards.
std::int32_t Ly2Reply::SendCursor() {
  std::int32_t col = 0, line = 0;
  screen_.caret(col, line);
  x = static_cast<std::uint8_t>(col);
  y = static_cast<std::uint8_t>(line);
  return SendXMITCursor();
}

std::int32_t Ly2Reply::FromToolBar(std::string_view Command) {
  PutHeader();
  const std::string head{static_cast<char>(kEsc), static_cast<char>(FCReg), static_cast<char>(kAttr), 0x02};
  PutBytes(head);
  if (!PutBytes(Command)) {
    // The command did not fit whole, so as much of its start as there is room for is sent: 13
    // bytes are used, which leaves 9,203. The flag is cleared to let this write through and set
    // again so that PutETX logs the cut.
    cut_ = false;
    PutBytes(Command.substr(0, kBufferSize - static_cast<std::size_t>(index_) - 1));
    cut_ = true;
  }
  PutETX();
  return sendMsg();
}

std::int32_t Ly2Reply::Disp(std::string_view DispText) {
  // The code stays in FCReg after this message.
  FCReg = 10;
  PutHeader();
  PutBytes(std::string{static_cast<char>(kEsc), static_cast<char>(FCReg)});
  if (!PutBytes(DispText)) {
    cut_ = false;
    PutBytes(DispText.substr(0, kBufferSize - static_cast<std::size_t>(index_) - 1));
    cut_ = true;
  }
  PutETX();
  return sendMsg();
}

std::int32_t Ly2Reply::SendLine() {
  PutHeader();
  PutLineBody();
  return sendMsg();
}

std::int32_t Ly2Reply::SendFCLine() {
  PutHeader();
  PutBytes(std::string{static_cast<char>(kEsc), static_cast<char>(FCReg)});
  PutLineBody();
  return sendMsg();
}

std::int32_t Ly2Reply::SendPage() {
  PutHeader();
  PutPageBody(false);
  return sendMsg();
}

std::int32_t Ly2Reply::SendCompPict() {
  PutHeader();
  PutPageBody(true);
  return sendMsg();
}

// Sends the parts of the screen between start and end markers, both markers included. Markers in
// large-character runs do not count.
std::int32_t Ly2Reply::SendPartialPage() {
  // Find the first start marker outside large-character runs.
  std::int32_t count = 0, col = xStart, line = yStart;
  std::uint8_t a = 0;
  std::string text;
  std::size_t p = std::string::npos;
  for (;;) {
    // The whole screen holds no start marker: nothing is sent.
    if (count >= kScreenCells) return 0;
    text = readRun(col, line, a, false);
    if (!(a & kLarge)) p = text.find(static_cast<char>(kStartMarker));
    if (p != std::string::npos) break;
    count += static_cast<std::int32_t>(text.size());
    col += static_cast<std::int32_t>(text.size());
    WrapPosition(col, line);
  }
  // The header's cursor is the cell of the first start marker, so x and y are set before
  // PutHeader.
  x = static_cast<std::uint8_t>(col + static_cast<std::int32_t>(p));
  y = static_cast<std::uint8_t>(line);
  PutHeader();
  PutAttributes(a);
  TXMask.Init(a);
  PutBytes(std::string(1, static_cast<char>(kStartMarker)));
  col = count;
  line = yStart;
  WrapPosition(col, line);
  bool copying = true;
  std::uint8_t remembered = 0;
  std::size_t next = p + 1;
  for (;;) {
    const bool markers = !(a & kLarge);
    for (std::size_t i = next; i < text.size() && !cut_; ++i) {
      const auto c = static_cast<std::uint8_t>(text[i]);
      if (copying) {
        // The end marker stops the copying but is still sent by the PutBytes below.
        if (markers && c == kEndMarker) {
          copying = false;
          remembered = a;
        }
        PutBytes(std::string(1, static_cast<char>(c)));
      } else if (markers && c == kStartMarker) {
        copying = true;
        PutCursor(col, line);
        if (a != remembered) PutAttributes(a);
        PutBytes(std::string(1, static_cast<char>(c)));
      } else if (markers && c == kEndMarker) {
        // A second end marker with no start marker between ends the reply before the end of the
        // screen.
        PutETX();
        return sendMsg();
      }
    }
    count += static_cast<std::int32_t>(text.size());
    col += static_cast<std::int32_t>(text.size());
    WrapPosition(col, line);
    if (cut_ || count >= kScreenCells) break;
    text = readRun(col, line, a, false);
    next = 0;
    // Runs between two parts send nothing, so their attributes are left out as well.
    if (copying) {
      TXMask.Apply(a);
      PutAttributes(a);
    }
  }
  PutETX();
  return sendMsg();
}

// Moves col and line on to the first run without the protect bit, which may be the one they
// already point at. On true, text and a belong to that run.
bool Ly2Reply::FindUnprotectedRun(std::int32_t& col, std::int32_t& line, std::string& text, std::uint8_t& a) {
  const std::int32_t width = xStop + 1;
  const std::int32_t end = yStop * width + xStop;
  for (;;) {
    text = readRun(col, line, a, true);
    if (!(a & kProtect)) return true;
    const std::int32_t next = line * width + col + static_cast<std::int32_t>(text.size());
    if (next > end) return false;
    col += static_cast<std::int32_t>(text.size());
    WrapPosition(col, line);
  }
}

// Sends the unprotected runs, each later one found after a protected run having its own cursor. A
// screen without any sends nothing and leaves the mask as it was.
std::int32_t Ly2Reply::SendUnprotSym() {
  std::int32_t col = xStart, line = yStart;
  std::string text;
  std::uint8_t a = 0;
  if (!FindUnprotectedRun(col, line, text, a)) return 0;
  x = static_cast<std::uint8_t>(col);
  y = static_cast<std::uint8_t>(line);
  PutHeader();
  if (PutAttributes(a)) PutBytes(text);
  TXMask.Init(a);
  std::int32_t count = 0;
  while (!cut_ && count < kScreenCells) {
    col += static_cast<std::int32_t>(text.size());
    WrapPosition(col, line);
    text = readRun(col, line, a, false);
    // Tested before the mask is applied, since the mask may itself set the protect bit. Of a
    // protected run just the attribute and first character are sent.
    if (a & kProtect) {
      TXMask.Apply(a);
      if (PutAttributes(a)) PutBytes(text.substr(0, 1));
      count += static_cast<std::int32_t>(text.size());
      if (!FindUnprotectedRun(col, line, text, a)) break;
      PutCursor(col, line);
    }
    TXMask.Apply(a);
    if (PutAttributes(a)) PutBytes(text);
    count += static_cast<std::int32_t>(text.size());
  }
  PutETX();
  sendMsg();
  // The mask holds for one such reply; the next one starts without it.
  TXMask.Clear();
  return 0;
}

}  // namespace vor::station

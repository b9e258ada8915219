/*
 * Cuts a byte stream into lines for three outputs that each keep a different set of control
 * characters. receive drops the NULs, then calls walk until the read is used up, adding line ends
 * and dispatching after each call. walk gathers text locally, joins it to pending_ and moves it
 * out when a line ends or a prompt stands alone. pending_ and prompts_ last between reads, so the
 * reads must come in order.
 */
#include "typer/common/receive_filter.h"

#include <vector>

namespace vor::typer {
namespace {

constexpr std::uint8_t BEL = 0x07, BS = 0x08, TAB = 0x09, LF = 0x0A, VT = 0x0B, FF = 0x0C, CR = 0x0D, SO = 0x0E,
                       SI = 0x0F, ESC = 0x1B;

}  // namespace

void ReceiveFilter::receive(std::span<const std::uint8_t> bytes, const Dispatch& dispatch, const Bell& bell) {
  // NUL bytes vanish before the walk, so that an ESC takes the byte that
  // really follows it.
  std::vector<std::uint8_t> copied;
  copied.reserve(bytes.size());
  for (const std::uint8_t b : bytes)
    if (b != 0) copied.push_back(b);

  std::size_t pos = 0;
  bool done = false;
  while (!done) {
    bool lineEnd = false;
    ReceivedLine out;
    walk(copied, pos, out, done, lineEnd, bell);
    // walk zeroes prompts_ at a line end, so the second condition catches a run of bare prompts:
    // twelve leave the count at 12, the thirteenth makes it 13, gets CR LF and starts the count
    // again.
    if (lineEnd || prompts_ > kPromptsInARow) {
      if (prompts_ >= kPromptsInARow) prompts_ = 0;
      out.display += "\r\n";
      out.echo += "\r\n";
      // printerStores sends nothing for an empty text, so without the blank an empty line would
      // not reach the printer.
      if (out.printer.empty()) out.printer = " ";
    }
    if (!out.display.empty() || !out.printer.empty() || !out.echo.empty()) dispatch(out);
  }
}

void ReceiveFilter::walk(std::span<const std::uint8_t> bytes, std::size_t& pos, ReceivedLine& out, bool& done,
                         bool& lineEnd, const Bell& bell) {
  done = false;
  std::string display, printer, echo;
  // Past the bytes read the walk sees zero bytes, which it drops.
  auto next = [&]() -> std::uint8_t { return pos < bytes.size() ? bytes[pos++] : (++pos, 0); };
  auto full = [&] {
    // The carried part counts too, so a line spread over many reads cannot grow without bound.
    return pending_.echo.size() + echo.size() >= kPartialLimit || pending_.printer.size() + printer.size() >= kPartialLimit;
  };
  while (!lineEnd && !done) {
    std::uint8_t b = next();
    bool keep = true;
    if (b == ESC) {
      const std::uint8_t after = next();
      if (after == SO || after == SI)
        b = after;
      else
        keep = false;
    }
    // Set as soon as the last byte is taken; that byte is still handled below before the loop
    // ends.
    if (pos >= bytes.size()) done = true;
    if (!keep) continue;
    if (b >= 0x20 && b <= 0x7E) {
      display += static_cast<char>(b);
      printer += static_cast<char>(b);
      echo += static_cast<char>(b);
    } else {
      switch (b) {
        case BEL:
          if (bell) bell();
          break;
        case BS:
        case TAB:
          display += static_cast<char>(b);
          printer += static_cast<char>(b);
          echo += static_cast<char>(b);
          break;
        case VT:
          display += static_cast<char>(b);
          printer += static_cast<char>(b);
          break;
        case SO:
        case SI:
          display += static_cast<char>(b);
          break;
        case CR:
          lineEnd = true;
          break;
        case FF:
          if (formFeedToPrinter_) printer += static_cast<char>(b);
          lineEnd = true;
          break;
        default:  // LF and everything else
          break;
      }
    }
    if (full()) lineEnd = true;
  }

  pending_.display += display;
  pending_.printer += printer;
  pending_.echo += echo;
  // Checked after the loop, not at each byte: 200 characters and a CR in one read make one line,
  // its display cut to 132. Normally 132 characters are enough to end a line; with cutOnlyLonger_
  // it takes 133.
  if (pending_.display.size() > (cutOnlyLonger_ ? kDisplayWidth : kDisplayWidth - 1)) {
    pending_.display.resize(kDisplayWidth);
    lineEnd = true;
  }
  // Only the whole partial line counts as a prompt, and only where a read or a line stops; "
  // INPER" with more text after it in the same read is plain text.
  if (promptRule_ && pending_.display == kPrompt) {
    ++prompts_;
    out = std::move(pending_);
    pending_ = {};
  }
  if (lineEnd) {
    prompts_ = 0;
    // A prompt that a line end follows at once is shown with that end.
    out.display += pending_.display;
    out.printer += pending_.printer;
    out.echo += pending_.echo;
    pending_ = {};
  }
}

std::vector<std::string> printerStores(const std::string& text) {
  if (text.empty()) return {};
  // "abc\f" gives "abc" and "\f"; a lone "\f" gives just itself.
  if (text.back() != '\f') return {text};
  std::vector<std::string> stores;
  if (text.size() > 1) stores.push_back(text.substr(0, text.size() - 1));
  stores.emplace_back("\f");
  return stores;
}

}  // namespace vor::typer

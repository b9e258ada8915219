// The typer's receive stream: the bytes a node sends for a printing terminal,
// cleaned and cut into lines for the three outputs (the paper window, the
// echo file and the echo printer). Qt-free; one filter per typer window, fed
// every read in order, keeps a partial line from one read to the next.
//
//   ReceiveFilter filter;
//   filter.setFormFeedToPrinter(ffBehavior != 0);
//   filter.receive(bytesRead, [&](const ReceivedLine& line) { ... }, [&] { ringBell(); });
//
// What each stream keeps: printable ASCII goes to all three; BS and TAB to
// all three; VT to the display and the printer; SO and SI (also after an
// ESC) to the display alone; FF to the printer when its form-feed switch is
// on. CR and FF end the line; LF is ignored; BEL rings the bell; every other
// byte (NUL, the other controls, DEL and bytes above 0x7E) is dropped, and
// an ESC is dropped together with the byte after it.
//
// A line is handed out when it ends, when the display text exceeds 131
// characters (the display keeps the first 132, the echo and printer texts
// keep everything), when the echo or printer text reaches 64 KiB, and when
// the display text is exactly the prompt " INPER": a prompt is shown without
// a line end, up to twelve in a row, and the thirteenth ends the line. An
// ended line's display and echo texts end in CR LF and an empty printer text
// becomes one blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vor::typer {

struct ReceivedLine {
  std::string display;
  std::string printer;
  std::string echo;
  friend bool operator==(const ReceivedLine&, const ReceivedLine&) = default;
};

class ReceiveFilter {
 public:
  static constexpr std::size_t kDisplayWidth = 132;
  static constexpr std::size_t kPartialLimit = 64 * 1024;
  static constexpr int kPromptsInARow = 12;
  static constexpr std::string_view kPrompt = " INPER";

  using Dispatch = std::function<void(const ReceivedLine& line)>;
  using Bell = std::function<void()>;

  void setFormFeedToPrinter(bool on) { formFeedToPrinter_ = on; }
  bool formFeedToPrinter() const { return formFeedToPrinter_; }
  // Without the prompt rule " INPER" is text like any other; with the cut
  // only for longer lines a line of exactly the width waits for its end.
  void setPromptRule(bool on) { promptRule_ = on; }
  void setCutOnlyLonger(bool on) { cutOnlyLonger_ = on; }

  // One read's bytes, of any value and length: NUL bytes vanish, then the
  // rest is walked; `dispatch` gets each line handed out (never one whose
  // three texts are all empty), `bell` each BEL.
  void receive(std::span<const std::uint8_t> bytes, const Dispatch& dispatch, const Bell& bell = {});

  // The partial line carried into the next read.
  const ReceivedLine& pending() const { return pending_; }
  int prompts() const { return prompts_; }

 private:
  // FilterArrayToString: walks from `pos` until the line ends or the bytes
  // are used up; hands out into `out` when a line ends or a prompt forms.
  void walk(std::span<const std::uint8_t> bytes, std::size_t& pos, ReceivedLine& out, bool& done, bool& lineEnd,
            const Bell& bell);

  bool formFeedToPrinter_ = false;
  bool promptRule_ = true;
  bool cutOnlyLonger_ = false;
  ReceivedLine pending_;
  int prompts_ = 0;
};

// How the typer hands a printer line to the print server: a text ending in
// FF goes as the text without it and then a lone FF; an empty text not at all.
std::vector<std::string> printerStores(const std::string& text);

}  // namespace vor::typer
